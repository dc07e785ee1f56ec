/*
 * Lets "-" stand for standard input and output by going through files in one temporary folder.
 * TakeStdin copies all of standard input to in/stdin.pdf, OutputFolder gives out/ for the results,
 * and SendToStdout copies a finished file to standard output. Each makes the shared folder through
 * Home on first use and caches its path, and the destructor removes the whole folder. Shown and
 * ShownResult replace those inner paths with "-" in texts for the user. Failures set the problem
 * argument and return an empty path.
 */
#include "StdStreams.h"

#include "CliSupport.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <filesystem>

namespace sealdoc::cli {

namespace {

namespace fs = std::filesystem;

// Copies everything from one descriptor to another; the errno of the first failure, or 0.
int Copy(int from, int to) {
    // A 64 KiB buffer on the stack for each copy.
    char buffer[1 << 16];
    for (;;) {
        const std::int64_t n = ReadDescriptor(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        for (std::int64_t done = 0; done < n;) {
            const std::int64_t w =
                WriteDescriptor(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write of zero bytes counts as EIO, so the loop cannot spin without progress.
            if (w <= 0) return w < 0 ? errno : EIO;
            done += w;
        }
    }
}

} // namespace

TStdStreams::~TStdStreams() {
    // Nothing was made while FHome is empty. remove_all's errors go into the error_code, so the
    // destructor does not throw.
    if (FHome.empty()) return;
    std::error_code ignored;
    fs::remove_all(FsPath(FHome), ignored);
}

const std::string& TStdStreams::Home(std::optional<std::string>& problem) {
    if (!FHome.empty()) return FHome;
    // The folder is its owner's only: the document stays private.
    FHome = MakeTemporaryFolder("sealdoc-cli.");
    // On failure FHome stays empty, so a later call tries again.
    if (FHome.empty()) problem = "a temporary folder could not be made: " + LowerReason(errno);
    return FHome;
}

std::string TStdStreams::TakeStdin(std::optional<std::string>& problem) {
    // Standard input is read only once; later calls return the same file.
    if (!FStdinFile.empty()) return FStdinFile;
    const std::string& home = Home(problem);
    if (home.empty()) return {};
    const std::string folder = home + PathSeparator + "in";
    const std::string path = folder + PathSeparator + "stdin.pdf";
    if (const int error = MakePrivateFolder(folder); error != 0) {
        problem = "standard input could not be stored: " + LowerReason(error);
        return {};
    }
    const int fd = CreateExclusive(path);
    if (fd < 0) {
        problem = "standard input could not be stored: " + LowerReason(errno);
        return {};
    }
    UseBinaryMode(StdinDescriptor);
    const int error = Copy(StdinDescriptor, fd);
    // A failed close also counts as a failure, reported as EIO when the copy itself succeeded.
    const bool closed = CloseDescriptor(fd) == 0;
    if (error != 0 || !closed) {
        problem = "standard input could not be read: " + LowerReason(error != 0 ? error : EIO);
        return {};
    }
    // Recorded only after a complete copy, so Shown starts replacing this path only then.
    FStdinFile = path;
    return FStdinFile;
}

std::string TStdStreams::OutputFolder(std::optional<std::string>& problem) {
    if (!FOutputFolder.empty()) return FOutputFolder;
    const std::string& home = Home(problem);
    if (home.empty()) return {};
    const std::string folder = home + PathSeparator + "out";
    if (const int error = MakePrivateFolder(folder); error != 0) {
        problem = "a temporary folder could not be made: " + LowerReason(error);
        return {};
    }
    FOutputFolder = folder;
    return FOutputFolder;
}

bool TStdStreams::SendToStdout(const std::string& path) {
    const int fd = OpenForReading(path, false);
    if (fd < 0) {
        PrintError("the encrypted file could not be read back: " + LowerReason(errno));
        return false;
    }
    UseBinaryMode(StdoutDescriptor);
    const int error = Copy(fd, StdoutDescriptor);
    CloseDescriptor(fd);
    if (error != 0) PrintError("standard output could not be written: " + LowerReason(error));
    return error == 0;
}

std::string TStdStreams::Shown(std::string text) const {
    if (!FStdinFile.empty()) {
        // Every occurrence is replaced, not only the first.
        for (std::size_t at; (at = text.find(FStdinFile)) != std::string::npos;)
            text.replace(at, FStdinFile.size(), "-");
    }
    if (!FOutputFolder.empty()) {
        // An output path runs from the folder to the closing quote or the end of the text.
        const std::string start = FOutputFolder + PathSeparator;
        for (std::size_t at; (at = text.find(start)) != std::string::npos;) {
            const std::size_t end = text.find('"', at);
            // The "-" put in does not contain start, so each pass removes one occurrence and the
            // loop ends.
            text.replace(at, (end == std::string::npos ? text.size() : end) - at, "-");
        }
    }
    return text;
}

// Every text field of the result goes through Shown, and warnings and repairs go through it line
// by line.
TFileResult ShownResult(TFileResult result, const TStdStreams& streams) {
    result.Source = streams.Shown(std::move(result.Source));
    result.Output = streams.Shown(std::move(result.Output));
    result.Reason = streams.Shown(std::move(result.Reason));
    for (std::string& line : result.Warnings) line = streams.Shown(std::move(line));
    for (std::string& line : result.Repairs) line = streams.Shown(std::move(line));
    return result;
}

} // namespace sealdoc::cli
