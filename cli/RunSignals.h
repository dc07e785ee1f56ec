// Ctrl-C and the other signals that would end sealdoc-cli during a run. The first Ctrl-C lets
// the files in progress finish; a second one, or any other of those signals, removes what the
// files in progress and the report left and ends the process at once, with 128 + the signal's
// number.
#pragma once

namespace sealdoc {
class TOutputLocks;
class TReportFile;
} // namespace sealdoc

namespace sealdoc::cli {

// From here on those signals are taken by a watching thread, on no other.
void StartSignalWatch();

// Whether Ctrl-C asked the run to stop after the files in progress.
bool CancelRequested();

// Shares the run's output locks, or its report file, with the watching thread, which abandons
// them when it ends the run at once, for as long as the object lives.
class TSharedWithWatch {
public:
    explicit TSharedWithWatch(TOutputLocks& locks);
    explicit TSharedWithWatch(TReportFile& report);
    ~TSharedWithWatch();
    TSharedWithWatch(const TSharedWithWatch&) = delete;
    TSharedWithWatch& operator=(const TSharedWithWatch&) = delete;

private:
    bool FLocks = false;
};

} // namespace sealdoc::cli
