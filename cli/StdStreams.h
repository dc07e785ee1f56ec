// "-" as a file for sealdoc-cli encrypt: a PDF read from standard input and an encrypted
// file written to standard output. The engine works on named files, so both pass through a
// private temporary folder, removed when the object ends.
#pragma once

#include "core/BatchJob.h"

#include <optional>
#include <string>

namespace sealdoc::cli {

class TStdStreams {
public:
    TStdStreams() = default;
    ~TStdStreams();
    TStdStreams(const TStdStreams&) = delete;
    TStdStreams& operator=(const TStdStreams&) = delete;

    // Copies standard input into a private file and returns its path, or why it failed.
    std::string TakeStdin(std::optional<std::string>& problem);
    // A private empty folder for the one output written to standard output, or why it
    // cannot be made.
    std::string OutputFolder(std::optional<std::string>& problem);
    // Copies the file to standard output; false when it could not be read or written.
    bool SendToStdout(const std::string& path);
    // The text with the private paths shown as "-", as the user named them.
    std::string Shown(std::string text) const;

private:
    // The private folder itself, made once; empty when it could not be made.
    const std::string& Home(std::optional<std::string>& problem);

    std::string FHome;
    std::string FStdinFile;
    std::string FOutputFolder;
};

// The result as the user named its files: the private files of "-" shown as "-".
TFileResult ShownResult(TFileResult result, const TStdStreams& streams);

} // namespace sealdoc::cli
