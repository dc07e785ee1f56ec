// The background worker: runs a piece of work on a thread of its own and reports its end on
// the GUI thread. The work polls a cancellation request and acknowledges it; everything it
// does with the window is handed to the GUI thread with Synchronize, which waits for it.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace sealdoc {

// How a work ended.
struct TWorkCompletion {
    bool Cancelled = false; // the work acknowledged a cancellation request
    QString Error;          // the message of an error that escaped the work, or empty
};

class TBackgroundWorker : public QObject {
    Q_OBJECT

public:
    using TWorkHandler = std::function<void(TBackgroundWorker& worker)>;
    using TWorkCompleteHandler = std::function<void(const TWorkCompletion& completion)>;

    // Runs on the worker's thread.
    TWorkHandler OnWork;
    // Runs on the GUI thread once the work has ended.
    TWorkCompleteHandler OnWorkComplete;

    explicit TBackgroundWorker(QObject* parent = nullptr);
    // A work still running is asked to cancel and waited for; its completion is not reported.
    ~TBackgroundWorker() override;

    // GUI thread. Starts OnWork on a new thread; false, and nothing happens, when busy.
    bool RunWorkerAsync();
    // True from RunWorkerAsync until the end of the work is reported; false again within
    // OnWorkComplete, which may start the next work.
    bool IsBusy() const { return FBusy.load(); }

    // Asks the work to stop: only sets the flag that CancellationPending reads.
    void CancelAsync() { FCancellationPending.store(true); }
    bool CancellationPending() const { return FCancellationPending.load(); }
    // Called by the work when it stops because of a pending cancellation: the completion then
    // reports Cancelled.
    void AcceptCancellation() { FCancelled.store(true); }

    // GUI thread. Waits until the work has ended, carrying out meanwhile the calls that this
    // worker hands to the GUI thread and nothing else, then reports the completion.
    void WaitFor();

    // From the work: runs `call` on the GUI thread and returns when it is done. An error
    // raised by the call is raised again here. On the GUI thread itself it runs at once.
    void Synchronize(const std::function<void()>& call);

private:
    struct THandedCall {
        const std::function<void()>* Call = nullptr;
        std::exception_ptr Error;
        bool Done = false;
    };

    void Execute();
    void DispatchHandedCalls();
    void Complete(bool report);

    std::thread FThread;
    std::atomic<bool> FBusy{false};
    std::atomic<bool> FCancellationPending{false};
    std::atomic<bool> FCancelled{false};

    std::mutex FMutex; // guards the fields below
    std::condition_variable FChanged;
    std::deque<THandedCall*> FHandedCalls;
    bool FFinished = false;
    QString FError;
};

} // namespace sealdoc
