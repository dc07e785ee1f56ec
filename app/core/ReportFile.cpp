#include "core/ReportFile.h"

#include "core/OutputName.h"
#include "core/PathIdentity.h"
#include "core/RunPlan.h"
#include "platform/FileSystem.h"
#include "util/UserText.h"

#include "VellixSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace sealdoc {

namespace fs = std::filesystem;

namespace {

// The system's sentence for an error number, starting with a small letter to follow a colon.
std::string LowerReason(int error) {
    std::string reason = std::strerror(error);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
}

std::optional<std::string> WriteAll(int fd, std::string_view rest) {
    while (!rest.empty()) {
        const std::int64_t n = WriteDescriptor(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::string(std::strerror(n < 0 ? errno : EIO));
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

// Whether a file exists and begins like a PDF document: a report never replaces one.
bool IsPdfDocument(const std::string& path) {
    // How far into a file the PDF header is looked for; readers allow some bytes before it.
    constexpr std::size_t HeaderWindow = 1024;
    const int fd = OpenForReading(path, true);
    if (fd < 0) return false;
    std::string head(HeaderWindow, '\0');
    std::int64_t read = -1;
    if (DescriptorFactsOf(fd).Kind == TPathKind::Regular)
        read = ReadDescriptor(fd, head.data(), head.size());
    CloseDescriptor(fd);
    if (read <= 0) return false;
    head.resize(static_cast<std::size_t>(read));
    return head.find("%PDF-") != std::string::npos;
}

} // namespace

std::optional<std::string> TReportFile::Open(const std::string& path) {
    // Looked at as the system opens it: names under /proc and /dev/fd lead to open files
    // that have no path of their own (a pipe).
    const TPathFacts target = PathFactsOf(path);
    const bool exists = target.Kind != TPathKind::Missing;
    const bool descriptorName =
        path.starts_with("/dev/std") || path.starts_with("/dev/fd/") || path.starts_with("/proc/");
    if (exists && (descriptorName || target.Kind != TPathKind::Regular)) {
        for (const int fd : {StdoutDescriptor, StderrDescriptor}) {
            // Windows' devices have no identity (0): a console is not the file "NUL".
            const TPathFacts standard = DescriptorFactsOf(fd);
            if (standard.Kind != TPathKind::Missing && standard.Inode != 0 &&
                SameFile(standard, target)) {
                FKind = fd == StdoutDescriptor ? TKind::StandardOutput : TKind::StandardError;
                return std::nullopt;
            }
        }
    }
    if (target.Kind == TPathKind::Device) {
        FKind = TKind::Device;
        FTarget = path;
        if (const int error = WriteAccessError(path); error != 0)
            return std::string(std::strerror(error));
        return std::nullopt;
    }
    if (exists && target.Kind != TPathKind::Regular)
        return std::string("it is not a regular file, a character device or a pipe");
    FKind = TKind::File;
    FTarget = vellix::FollowFileLinks(path);
    const std::string folder = SourceFolderOf(FTarget);
    const TPathFacts status = PathFactsOf(folder);
    if (status.Kind == TPathKind::Missing) return std::string(std::strerror(status.Error));
    if (status.Kind != TPathKind::Folder) return std::string(std::strerror(ENOTDIR));
    if (const int error = WriteAccessError(folder, true); error != 0)
        return std::string(std::strerror(error));
    return std::nullopt;
}

std::string TReportFile::Folder() const {
    return FKind == TKind::File ? SourceFolderOf(FTarget) : "";
}

std::optional<std::string> TReportFile::Commit(const std::string& text) {
    if (FKind == TKind::StandardError) return WriteAll(StderrDescriptor, text);
    if (FKind == TKind::Device) {
        const int fd = OpenForWriting(FTarget);
        if (fd < 0) return std::string(std::strerror(errno));
        std::optional<std::string> why = WriteAll(fd, text);
        if (CloseDescriptor(fd) != 0 && !why) why = std::strerror(errno);
        return why;
    }
    if (std::optional<std::string> why = MakeTemporary()) return why;
    if (std::optional<std::string> why = WriteAll(FFd, text)) return Failure(*why);
    // The temporary stays locked through its rename, so that no other run takes it for one
    // left by a killed writer.
    const int holder = DuplicateDescriptor(FFd);
    const int fd = std::exchange(FFd, holder);
    if (CloseDescriptor(fd) != 0) return Failure(std::strerror(errno));
    std::string temporary;
    {
        std::lock_guard lock(FTemporaryMutex);
        temporary = FTemporary;
    }
    if (const int error = vellix::PublishFile(temporary, FTarget); error != 0)
        return Failure(std::strerror(error));
    SetTemporary("");
    Forget();
    return std::nullopt;
}

void TReportFile::Abandon() {
    std::lock_guard lock(FTemporaryMutex);
    if (!FTemporary.empty()) RemovePathFile(FTemporary);
}

// A hidden temporary beside the report, made and named as the library makes those of the
// documents it saves. A report is an ordinary file: readable as the file-creation mask allows.
std::optional<std::string> TReportFile::MakeTemporary() {
    vellix::TVellixTemporaryFile made = vellix::CreateHiddenTemporary(FTarget, 0666);
    if (made.Fd < 0) return std::string(std::strerror(made.Error));
    FFd = made.Fd;
    SetTemporary(std::move(made.Name));
    return std::nullopt;
}

std::string TReportFile::Failure(std::string why) {
    Forget();
    return why;
}

void TReportFile::Forget() {
    if (FFd >= 0) {
        Abandon();
        CloseDescriptor(FFd);
    }
    FFd = -1;
    SetTemporary("");
}

void TReportFile::SetTemporary(std::string temporary) {
    std::lock_guard lock(FTemporaryMutex);
    FTemporary = std::move(temporary);
}

std::optional<std::string> ReportClash(const std::string& report, const TRunPlan& plan) {
    const std::string shown = "the report file " + Quoted(report);
    std::error_code error;
    if (fs::is_directory(FsPath(report), error)) return shown + " is a folder";
    TPathIdentities identities;
    const std::string key = identities.IdentityOf(report);
    for (std::size_t i = 0; i < plan.Sources.size(); ++i) {
        if (identities.IdentityOf(plan.Sources[i]) == key)
            return shown + " is a source of the run; was a PDF file named after --report?";
        if (identities.IdentityOf(plan.Outputs[i]) == key)
            return shown + " is the output of " + Quoted(plan.Sources[i]) +
                   "; choose another name for the report";
    }
    if (IsPdfDocument(report))
        return shown + " is a PDF document; was a PDF file named after --report?";
    return std::nullopt;
}

std::optional<std::string> MakeReportFolder(const std::string& report) {
    const std::size_t slash = LastSeparator(report);
    if (slash == std::string::npos || slash < RootLength(report)) return std::nullopt;
    std::error_code error;
    fs::create_directories(FsPath(report.substr(0, slash)), error);
    if (error) return LowerReason(error.value());
    return std::nullopt;
}

} // namespace sealdoc
