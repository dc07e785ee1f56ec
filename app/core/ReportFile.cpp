#include "core/ReportFile.h"

#include "core/OutputName.h"
#include "core/PathIdentity.h"
#include "core/RunPlan.h"
#include "util/UserText.h"

#include "VellixSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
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
        const ssize_t n = ::write(fd, rest.data(), rest.size());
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status {};
    std::string head(HeaderWindow, '\0');
    ssize_t read = -1;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        read = ::read(fd, head.data(), head.size());
    ::close(fd);
    if (read <= 0) return false;
    head.resize(static_cast<std::size_t>(read));
    return head.find("%PDF-") != std::string::npos;
}

} // namespace

std::optional<std::string> TReportFile::Open(const std::string& path) {
    // Looked at as the system opens it: names under /proc and /dev/fd lead to open files
    // that have no path of their own (a pipe).
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    const bool descriptorName =
        path.starts_with("/dev/std") || path.starts_with("/dev/fd/") || path.starts_with("/proc/");
    if (exists && (descriptorName || !S_ISREG(target.st_mode))) {
        for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
            struct stat standard {};
            if (::fstat(fd, &standard) == 0 && standard.st_dev == target.st_dev &&
                standard.st_ino == target.st_ino) {
                FKind = fd == STDOUT_FILENO ? TKind::StandardOutput : TKind::StandardError;
                return std::nullopt;
            }
        }
    }
    if (exists && (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode))) {
        FKind = TKind::Device;
        FTarget = path;
        if (::access(path.c_str(), W_OK) != 0) return std::string(std::strerror(errno));
        return std::nullopt;
    }
    if (exists && !S_ISREG(target.st_mode))
        return std::string("it is not a regular file, a character device or a pipe");
    FKind = TKind::File;
    FTarget = vellix::FollowFileLinks(path);
    const std::string folder = SourceFolderOf(FTarget);
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return std::string(std::strerror(errno));
    if (!S_ISDIR(status.st_mode)) return std::string(std::strerror(ENOTDIR));
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
}

std::string TReportFile::Folder() const {
    return FKind == TKind::File ? SourceFolderOf(FTarget) : "";
}

std::optional<std::string> TReportFile::Commit(const std::string& text) {
    if (FKind == TKind::StandardError) return WriteAll(STDERR_FILENO, text);
    if (FKind == TKind::Device) {
        const int fd = ::open(FTarget.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return std::string(std::strerror(errno));
        std::optional<std::string> why = WriteAll(fd, text);
        if (::close(fd) != 0 && !why) why = std::strerror(errno);
        return why;
    }
    if (std::optional<std::string> why = MakeTemporary()) return why;
    if (std::optional<std::string> why = WriteAll(FFd, text)) return Failure(*why);
    // The temporary stays locked through its rename, so that no other run takes it for one
    // left by a killed writer.
    const int holder = ::fcntl(FFd, F_DUPFD_CLOEXEC, 0);
    const int fd = std::exchange(FFd, holder);
    if (::close(fd) != 0) return Failure(std::strerror(errno));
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
    if (!FTemporary.empty()) ::unlink(FTemporary.c_str());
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
        ::close(FFd);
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
    if (fs::is_directory(fs::path(report), error)) return shown + " is a folder";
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
    const std::size_t slash = report.rfind('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    std::error_code error;
    fs::create_directories(fs::path(report.substr(0, slash)), error);
    if (error) return LowerReason(error.value());
    return std::nullopt;
}

} // namespace sealdoc
