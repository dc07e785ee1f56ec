#include "StdStreams.h"

#include "CliSupport.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace sealdoc::cli {

namespace {

namespace fs = std::filesystem;

// Copies everything from one descriptor to another; the errno of the first failure, or 0.
int Copy(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return w < 0 ? errno : EIO;
            done += w;
        }
    }
}

} // namespace

TStdStreams::~TStdStreams() {
    if (FHome.empty()) return;
    std::error_code ignored;
    fs::remove_all(fs::path(FHome), ignored);
}

const std::string& TStdStreams::Home(std::optional<std::string>& problem) {
    if (!FHome.empty()) return FHome;
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/sealdoc-cli.XXXXXX";
    // mkdtemp makes the folder readable by its owner only: the document stays private.
    if (::mkdtemp(pattern.data()) == nullptr)
        problem = "a temporary folder could not be made: " + LowerReason(errno);
    else
        FHome = std::move(pattern);
    return FHome;
}

std::string TStdStreams::TakeStdin(std::optional<std::string>& problem) {
    if (!FStdinFile.empty()) return FStdinFile;
    const std::string& home = Home(problem);
    if (home.empty()) return {};
    const std::string folder = home + "/in";
    const std::string path = folder + "/stdin.pdf";
    if (::mkdir(folder.c_str(), 0700) != 0) {
        problem = "standard input could not be stored: " + LowerReason(errno);
        return {};
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        problem = "standard input could not be stored: " + LowerReason(errno);
        return {};
    }
    const int error = Copy(STDIN_FILENO, fd);
    const bool closed = ::close(fd) == 0;
    if (error != 0 || !closed) {
        problem = "standard input could not be read: " + LowerReason(error != 0 ? error : EIO);
        return {};
    }
    FStdinFile = path;
    return FStdinFile;
}

std::string TStdStreams::OutputFolder(std::optional<std::string>& problem) {
    if (!FOutputFolder.empty()) return FOutputFolder;
    const std::string& home = Home(problem);
    if (home.empty()) return {};
    const std::string folder = home + "/out";
    if (::mkdir(folder.c_str(), 0700) != 0) {
        problem = "a temporary folder could not be made: " + LowerReason(errno);
        return {};
    }
    FOutputFolder = folder;
    return FOutputFolder;
}

bool TStdStreams::SendToStdout(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        PrintError("the encrypted file could not be read back: " + LowerReason(errno));
        return false;
    }
    const int error = Copy(fd, STDOUT_FILENO);
    ::close(fd);
    if (error != 0) PrintError("standard output could not be written: " + LowerReason(error));
    return error == 0;
}

std::string TStdStreams::Shown(std::string text) const {
    if (!FStdinFile.empty()) {
        for (std::size_t at; (at = text.find(FStdinFile)) != std::string::npos;)
            text.replace(at, FStdinFile.size(), "-");
    }
    if (!FOutputFolder.empty()) {
        // An output path runs from the folder to the closing quote or the end of the text.
        const std::string start = FOutputFolder + "/";
        for (std::size_t at; (at = text.find(start)) != std::string::npos;) {
            const std::size_t end = text.find('"', at);
            text.replace(at, (end == std::string::npos ? text.size() : end) - at, "-");
        }
    }
    return text;
}

TFileResult ShownResult(TFileResult result, const TStdStreams& streams) {
    result.Source = streams.Shown(std::move(result.Source));
    result.Output = streams.Shown(std::move(result.Output));
    result.Reason = streams.Shown(std::move(result.Reason));
    for (std::string& line : result.Warnings) line = streams.Shown(std::move(line));
    for (std::string& line : result.Repairs) line = streams.Shown(std::move(line));
    return result;
}

} // namespace sealdoc::cli
