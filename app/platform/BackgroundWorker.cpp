#include "platform/BackgroundWorker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace sealdoc {

namespace {

bool OnGuiThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application == nullptr || QThread::currentThread() == application->thread();
}

} // namespace

TBackgroundWorker::TBackgroundWorker(QObject* parent) : QObject(parent) {}

TBackgroundWorker::~TBackgroundWorker() {
    if (!FThread.joinable()) return;
    CancelAsync();
    for (;;) {
        DispatchHandedCalls();
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [this] { return FFinished || !FHandedCalls.empty(); });
        if (FFinished && FHandedCalls.empty()) break;
    }
    Complete(false);
}

bool TBackgroundWorker::RunWorkerAsync() {
    if (FBusy.load()) return false;
    if (FThread.joinable()) FThread.join(); // a work whose completion was not reported yet
    FBusy.store(true);
    FCancellationPending.store(false);
    FCancelled.store(false);
    {
        std::lock_guard lock(FMutex);
        FFinished = false;
        FError.clear();
    }
    FThread = std::thread([this] { Execute(); });
    return true;
}

void TBackgroundWorker::Execute() {
    QString error;
    try {
        if (OnWork) OnWork(*this);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        if (error.isEmpty()) error = QStringLiteral("An unknown error occurred.");
    } catch (...) {
        error = QStringLiteral("An unknown error occurred.");
    }
    {
        std::lock_guard lock(FMutex);
        FError = error;
        FFinished = true;
    }
    FChanged.notify_all();
    QMetaObject::invokeMethod(
        this, [this] { Complete(true); }, Qt::QueuedConnection);
}

void TBackgroundWorker::Complete(bool report) {
    {
        std::lock_guard lock(FMutex);
        // Already reported (by WaitFor), or a later work that has not ended yet.
        if (!FFinished || !FThread.joinable()) return;
    }
    FThread.join();
    TWorkCompletion completion;
    completion.Cancelled = FCancelled.load();
    {
        std::lock_guard lock(FMutex);
        completion.Error = FError;
    }
    FBusy.store(false);
    if (report && OnWorkComplete) OnWorkComplete(completion);
}

void TBackgroundWorker::WaitFor() {
    if (!FThread.joinable()) return;
    for (;;) {
        DispatchHandedCalls();
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [this] { return FFinished || !FHandedCalls.empty(); });
        if (FFinished && FHandedCalls.empty()) break;
    }
    Complete(true);
}

void TBackgroundWorker::Synchronize(const std::function<void()>& call) {
    if (OnGuiThread()) {
        call();
        return;
    }
    THandedCall handed;
    handed.Call = &call;
    {
        std::lock_guard lock(FMutex);
        FHandedCalls.push_back(&handed);
    }
    FChanged.notify_all();
    QMetaObject::invokeMethod(
        this, [this] { DispatchHandedCalls(); }, Qt::QueuedConnection);
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&handed] { return handed.Done; });
    if (handed.Error) std::rethrow_exception(handed.Error);
}

void TBackgroundWorker::DispatchHandedCalls() {
    for (;;) {
        THandedCall* handed = nullptr;
        {
            std::lock_guard lock(FMutex);
            if (FHandedCalls.empty()) return;
            handed = FHandedCalls.front();
            FHandedCalls.pop_front();
        }
        std::exception_ptr error;
        try {
            (*handed->Call)();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(FMutex);
            handed->Error = error;
            handed->Done = true;
        }
        FChanged.notify_all();
    }
}

} // namespace sealdoc
