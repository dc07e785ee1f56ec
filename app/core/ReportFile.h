// The file a run's report is written to. A regular file (or a new name) is written like every
// output: into a hidden temporary beside it, made only when the report is written and renamed
// over the report's name once complete, so nothing is left behind when the report is not
// finished. A link is followed and the file it leads to replaced. A character device or a
// pipe (/dev/null, a FIFO) is written into, and a name for the program's own standard output
// or error (/dev/stdout, /dev/fd/2) writes to it; anything else is refused.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sealdoc {

struct TRunPlan;

class TReportFile {
public:
    enum class TKind { File, Device, StandardOutput, StandardError };

    TReportFile() = default;
    ~TReportFile() { Forget(); }
    TReportFile(const TReportFile&) = delete;
    TReportFile& operator=(const TReportFile&) = delete;

    // Why the report cannot be written there, or nothing. Looked at before any work, so that
    // a wrong path stops the run early.
    std::optional<std::string> Open(const std::string& path);

    TKind Kind() const { return FKind; }
    // The folder a temporary of the report would be made in, for a report kept in a file.
    std::string Folder() const;

    // Writes the whole text and puts it in place; why it failed, or nothing.
    std::optional<std::string> Commit(const std::string& text);

    // Removes the temporary being written, if any: for a run ended at once, from any thread.
    void Abandon();

private:
    std::optional<std::string> MakeTemporary();
    std::string Failure(std::string why);
    void Forget();
    void SetTemporary(std::string temporary);

    std::string FTarget;
    TKind FKind = TKind::File;
    std::mutex FTemporaryMutex; // guards FTemporary against Abandon
    std::string FTemporary;
    int FFd = -1;
};

// Why a report path would destroy a file of the run or be lost under one: it is a folder, a
// source or an output of the plan, or another PDF document (a glob after the report option).
// The sentence names the report; nothing when the path can take the report.
std::optional<std::string> ReportClash(const std::string& report, const TRunPlan& plan);

// Makes the folder a report is written into, with its parents; the system's reason when it
// cannot be made.
std::optional<std::string> MakeReportFolder(const std::string& report);

} // namespace sealdoc
