#include "RunSignals.h"

#include "CliSupport.h"
#include "core/OutputLocks.h"
#include "core/ReportFile.h"
#include "platform/FileSystem.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string_view>
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <thread>
#include <unistd.h>
#endif

namespace sealdoc::cli {

namespace {

// Set by the first Ctrl-C; the engine stops before the next file.
std::atomic<bool> GCancelRequested{false};

// What a run ended at once must undo, as far as it exists yet: the temporaries and lock files
// of the outputs in progress, and the report's temporary file.
struct TEndAtOnce {
    std::mutex Mutex;
    TOutputLocks* Locks = nullptr;
    TReportFile* Report = nullptr;
};

TEndAtOnce& EndAtOnce() {
    static TEndAtOnce state;
    return state;
}

void Say(std::string_view text) {
    while (!text.empty()) {
        const std::int64_t n = WriteDescriptor(StderrDescriptor, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Ends the run at once: what the files in progress and the report left goes first.
[[noreturn]] void EndAtOnceWith(int signal) {
    // Said first, so that the process ends right after the cleanup: a save that starts
    // between the two would leave its temporary file.
    Say("\nsealdoc-cli: stopped at once; the files in progress were not written\n");
    TEndAtOnce& state = EndAtOnce();
    std::lock_guard lock(state.Mutex);
    if (state.Locks != nullptr) state.Locks->Abandon();
    if (state.Report != nullptr) state.Report->Abandon();
    std::_Exit(ExitSignalBase + signal);
}

void SayStopping() {
    Say("\nsealdoc-cli: stopping after the files in progress (Ctrl-C again to stop at "
        "once)\n");
}

#ifdef _WIN32

// Windows calls the console's handler on a thread of its own: Ctrl-C and Ctrl-Break as
// SIGINT, closing the console, logging off and shutting down as SIGTERM, in the exit status.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (interrupt && !GCancelRequested.exchange(true)) {
        SayStopping();
        return TRUE;
    }
    EndAtOnceWith(interrupt ? SIGINT : SIGTERM);
}

} // namespace

void StartSignalWatch() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

#else

// The signals are blocked on every thread and taken here, on a thread of their own, so that
// the cleanup runs as ordinary code and not inside a signal handler.
[[noreturn]] void WatchSignals(sigset_t signals) {
    for (;;) {
        int signal = 0;
        if (::sigwait(&signals, &signal) != 0) continue;
        if (signal == SIGINT && !GCancelRequested.exchange(true)) {
            SayStopping();
            continue;
        }
        EndAtOnceWith(signal);
    }
}

// The signals whose default action ends the process, but for those a fault raises (which
// the crashing thread must take itself: what a crash leaves, a later run removes) and SIGPIPE.
sigset_t EndingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                             SIGPROF, SIGXCPU, SIGPOLL, SIGPWR, SIGSTKFLT, SIGPIPE})
        sigaddset(&signals, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&signals, signal);
    return signals;
}

pthread_t GWatcher;
std::atomic<bool> GWatching{false};

// A write to a closed pipe raises SIGPIPE on the thread that wrote; it is handed to the
// watching thread, which ends the run as for any other of its signals.
extern "C" void ForwardToWatcher(int signal) {
    if (GWatching.load()) ::pthread_kill(GWatcher, signal);
}

} // namespace

// Threads started later inherit the blocked set; SIGPIPE, which every thread forwards, is the
// one left unblocked.
void StartSignalWatch() {
    const sigset_t signals = EndingSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread watcher([signals] { WatchSignals(signals); });
    GWatcher = watcher.native_handle();
    GWatching.store(true);
    watcher.detach();
    struct sigaction forward {};
    forward.sa_handler = ForwardToWatcher;
    sigemptyset(&forward.sa_mask);
    forward.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &forward, nullptr);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

#endif

bool CancelRequested() {
    return GCancelRequested.load();
}

TSharedWithWatch::TSharedWithWatch(TOutputLocks& locks) : FLocks(true) {
    std::lock_guard lock(EndAtOnce().Mutex);
    EndAtOnce().Locks = &locks;
}

TSharedWithWatch::TSharedWithWatch(TReportFile& report) {
    std::lock_guard lock(EndAtOnce().Mutex);
    EndAtOnce().Report = &report;
}

TSharedWithWatch::~TSharedWithWatch() {
    std::lock_guard lock(EndAtOnce().Mutex);
    if (FLocks)
        EndAtOnce().Locks = nullptr;
    else
        EndAtOnce().Report = nullptr;
}

} // namespace sealdoc::cli
