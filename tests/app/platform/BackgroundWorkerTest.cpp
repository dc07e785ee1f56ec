// The background worker: work on a thread of its own, completion on the GUI thread with the
// cancelled flag, cancellation only by request and acknowledgement, calls handed to the GUI
// thread, and waiting that carries out only the worker's own calls.
#include "platform/BackgroundWorker.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <stdexcept>

using sealdoc::TBackgroundWorker;
using sealdoc::TWorkCompletion;

// Each slot makes its own worker, and the QTRY_ checks run the event loop while they poll, so the
// completion and the handed calls that the work posts reach this thread.
class TestBackgroundWorker : public QObject {
    Q_OBJECT

private slots:
    void workRunsOnItsOwnThreadAndCompletesOnTheGuiThread() {
        TBackgroundWorker worker;
        QThread* workThread = nullptr;
        QThread* guiThreadOfCall = nullptr;
        // Keeps the work on its thread until the test has checked IsBusy and the refused second
        // start.
        std::atomic<bool> release{false};
        worker.OnWork = [&](TBackgroundWorker& self) {
            workThread = QThread::currentThread();
            // Synchronize runs the lambda on the thread of the application object, and the test
            // waits at the QTRY_VERIFY below for it to run before setting the release flag.
            self.Synchronize([&] { guiThreadOfCall = QThread::currentThread(); });
            while (!release.load()) QThread::msleep(1);
        };
        int completions = 0;
        TWorkCompletion completion;
        worker.OnWorkComplete = [&](const TWorkCompletion& done) {
            QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
            // IsBusy already reads false inside the completion, so a completion handler may call
            // RunWorkerAsync again.
            QVERIFY(!worker.IsBusy()); // the completion may start the next work
            completion = done;
            ++completions;
        };
        QVERIFY(worker.RunWorkerAsync());
        QVERIFY(worker.IsBusy());
        // A second start while the first work runs is refused with false.
        QVERIFY(!worker.RunWorkerAsync()); // one work at a time
        QTRY_VERIFY(guiThreadOfCall != nullptr);
        release = true;
        QTRY_COMPARE(completions, 1);
        QVERIFY(!worker.IsBusy());
        QVERIFY(workThread != QCoreApplication::instance()->thread());
        QCOMPARE(guiThreadOfCall, QCoreApplication::instance()->thread());
        QVERIFY(!completion.Cancelled);
        QVERIFY(completion.Error.isEmpty());
    }

    void cancellationIsARequestTheWorkAcknowledges_data() {
        QTest::addColumn<bool>("acknowledge");
        QTest::newRow("acknowledged") << true;
        QTest::newRow("finished regardless") << false;
    }
    void cancellationIsARequestTheWorkAcknowledges() {
        QFETCH(bool, acknowledge);
        TBackgroundWorker worker;
        std::atomic<bool> started{false};
        worker.OnWork = [&](TBackgroundWorker& self) {
            started = true;
            while (!self.CancellationPending()) QThread::msleep(1);
            if (acknowledge) self.AcceptCancellation();
        };
        // Starts opposite to the expected value, so the comparison below passes only if the
        // completion really set it.
        bool cancelled = !acknowledge;
        bool completed = false;
        worker.OnWorkComplete = [&](const TWorkCompletion& done) {
            cancelled = done.Cancelled;
            completed = true;
        };
        QVERIFY(worker.RunWorkerAsync());
        QTRY_VERIFY(started.load());
        QVERIFY(!worker.CancellationPending());
        worker.CancelAsync();
        // CancelAsync returns at once, and the worker stays busy until the work itself returns.
        QVERIFY(worker.IsBusy()); // the request only sets the flag
        QTRY_VERIFY(completed);
        QCOMPARE(cancelled, acknowledge);

        // A new work starts without the old request.
        worker.OnWork = [](TBackgroundWorker& self) {
            // The new work reads the flag at its start, so RunWorkerAsync must clear the earlier
            // request.
            if (self.CancellationPending()) throw std::logic_error("stale cancellation");
        };
        completed = false;
        QVERIFY(worker.RunWorkerAsync());
        QTRY_VERIFY(completed);
        QVERIFY(!cancelled);
    }

    void waitingCarriesOutOnlyTheWorkersOwnCalls() {
        TBackgroundWorker worker;
        int handed = 0;
        worker.OnWork = [&](TBackgroundWorker& self) {
            for (int i = 0; i < 3; ++i) self.Synchronize([&] { ++handed; });
            while (!self.CancellationPending()) QThread::msleep(1);
            self.AcceptCancellation();
        };
        int completions = 0;
        bool cancelled = false;
        worker.OnWorkComplete = [&](const TWorkCompletion& done) {
            ++completions;
            cancelled = done.Cancelled;
        };
        bool foreignRan = false;
        QVERIFY(worker.RunWorkerAsync());
        // A zero-delay timer queued before waiting: WaitFor must not run it, so foreignRan stays
        // false until the event loop runs again.
        QTimer::singleShot(0, [&] { foreignRan = true; });
        // The cancel comes before WaitFor, because the work only ends when it sees the request.
        // WaitFor then runs the three handed calls and the completion.
        worker.CancelAsync();
        worker.WaitFor();
        QCOMPARE(handed, 3);
        QCOMPARE(completions, 1);
        QVERIFY(cancelled);
        QVERIFY(!foreignRan);
        QVERIFY(!worker.IsBusy());
        // The completion that the work posted is not reported a second time.
        QTRY_VERIFY(foreignRan);
        QCoreApplication::processEvents();
        QCOMPARE(completions, 1);
    }

    void errorEscapingTheWorkIsReportedWithItsMessage() {
        TBackgroundWorker worker;
        worker.OnWork = [](TBackgroundWorker& self) {
            // The exception is thrown on the GUI thread inside the handed call. The completion
            // reports it as Error with its message and with Cancelled false.
            self.Synchronize([] { throw std::runtime_error("handed call failed"); });
        };
        QString error;
        bool completed = false;
        worker.OnWorkComplete = [&](const TWorkCompletion& done) {
            error = done.Error;
            completed = true;
            QVERIFY(!done.Cancelled);
        };
        QVERIFY(worker.RunWorkerAsync());
        QTRY_VERIFY(completed);
        QCOMPARE(error, QString("handed call failed"));
    }

    void destroyingABusyWorkerStopsItsWork() {
        std::atomic<bool> stopped{false};
        bool completed = false;
        {
            TBackgroundWorker worker;
            worker.OnWork = [&](TBackgroundWorker& self) {
                while (!self.CancellationPending()) self.Synchronize([] {});
                stopped = true;
            };
            worker.OnWorkComplete = [&](const TWorkCompletion&) { completed = true; };
            QVERIFY(worker.RunWorkerAsync());
            // Lets the event loop serve handed calls for a while, so the work is running when the
            // block ends.
            QTest::qWait(10);
        }
        // Destruction returned only after the work saw the request and ended, and no completion
        // was reported.
        QVERIFY(stopped.load());
        QVERIFY(!completed);
    }
};

// This main uses no widgets. The thread of the QCoreApplication it creates is the GUI thread the
// checks compare against.
QTEST_GUILESS_MAIN(TestBackgroundWorker)
#include "BackgroundWorkerTest.moc"
