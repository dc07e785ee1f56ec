#include "platform/SecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#if QT_CONFIG(dbus)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <optional>

namespace sealdoc {

namespace {

// A key that is never written: reading it tells whether the store answers.
constexpr const char* ProbeKey = "availability-probe";

// Requests given up on that have not ended yet, in the whole process.
std::atomic<int> UnansweredRequests{0};

bool Answered(QKeychain::Error error) {
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

} // namespace

struct TSecretStore::TOutcome {
    bool Ended = false; // false: not asked, or no answer in time
    QKeychain::Error Error = QKeychain::OtherError;
    QString Secret;
};

TSecretStore::TSecretStore(QString service, std::chrono::milliseconds timeout)
    : FService(std::move(service)), FTimeout(timeout),
      FContact(std::make_shared<TContact>(TContact::Untried)) {}

TSecretStore::TOutcome TSecretStore::Ask(QKeychain::Job* job) {
    TOutcome outcome;
    const QCoreApplication* application = QCoreApplication::instance();
    if (*FContact == TContact::Stopped || UnansweredRequests.load() > 0 || !application ||
        QThread::currentThread() != application->thread()) {
        delete job; // never started
        return outcome;
    }

    // An unlock prompt is the user's to answer, at the user's pace: a request to a locked
    // store waits for it. A service that does not even say whether it is locked would not
    // answer the request either; it is treated as a request that got no answer.
    const std::optional<TLockState> lock = AskLockState();
    if (!lock) {
        delete job;
        return outcome;
    }

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Connected through the loop, so that a job that ends after the call returned finds no
    // receiver left here.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        outcome.Ended = true;
        outcome.Error = done->error();
        if (const auto* read = qobject_cast<const QKeychain::ReadPasswordJob*>(done))
            outcome.Secret = read->textData();
        loop.quit();
    });
    deadline.start(*lock == TLockState::Locked ? UnlockTimeout : FTimeout);
    job->start(); // the job deletes itself once it has ended
    // Typing and clicks wait until the request has ended; everything else goes on.
    loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (outcome.Ended) {
        *FContact = Answered(outcome.Error) ? TContact::Answered : TContact::Stopped;
        return outcome;
    }
    // No answer in time: the job cannot be cancelled, so it is left to end on its own. Until it
    // has, no request is started; how it ends decides whether this object asks again.
    *FContact = TContact::Stopped;
    ++UnansweredRequests;
    QObject::connect(
        job, &QKeychain::Job::finished, job, [contact = FContact](QKeychain::Job* done) {
            --UnansweredRequests;
            *contact = Answered(done->error()) ? TContact::Answered : TContact::Stopped;
        });
    return outcome;
}

std::optional<TSecretStore::TLockState> TSecretStore::AskLockState() {
#if QT_CONFIG(dbus)
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return TLockState::Unlocked;
    // The default collection, by its alias path: no answer (no Secret Service, another
    // store such as KWallet) means no unlock prompt to wait for.
    QDBusMessage query = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    query.setArguments(
        {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(query));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    deadline.start(FTimeout);
    if (!watcher->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (watcher->isFinished()) {
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        delete watcher;
        return reply.isValid() && reply.value().variant().toBool() ? TLockState::Locked
                                                                   : TLockState::Unlocked;
    }
    // Like a request given up on: nothing is asked until the service answers this.
    *FContact = TContact::Stopped;
    ++UnansweredRequests;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [contact = FContact](QDBusPendingCallWatcher* done) {
                         --UnansweredRequests;
                         *contact = done->isError() && done->error().type() == QDBusError::NoReply
                                        ? TContact::Stopped
                                        : TContact::Answered;
                         done->deleteLater();
                     });
    return std::nullopt;
#else
    return TLockState::Unlocked;
#endif
}

TSecretStatus TSecretStore::Write(const QString& key, const QString& secret,
                                  const QString& service) {
    auto* job = new QKeychain::WritePasswordJob(service.isEmpty() ? FService : service);
    job->setKey(key);
    job->setTextData(secret);
    const TOutcome outcome = Ask(job);
    return outcome.Ended && outcome.Error == QKeychain::NoError ? TSecretStatus::Ok
                                                                : TSecretStatus::Failed;
}

TSecretRead TSecretStore::Read(const QString& key, const QString& service) {
    auto* job = new QKeychain::ReadPasswordJob(service.isEmpty() ? FService : service);
    job->setKey(key);
    TOutcome outcome = Ask(job);
    if (!outcome.Ended) return {};
    if (outcome.Error == QKeychain::NoError) return {TSecretStatus::Ok, std::move(outcome.Secret)};
    if (outcome.Error == QKeychain::EntryNotFound) return {TSecretStatus::Missing, QString()};
    return {};
}

TSecretStatus TSecretStore::Remove(const QString& key, const QString& service) {
    auto* job = new QKeychain::DeletePasswordJob(service.isEmpty() ? FService : service);
    job->setKey(key);
    const TOutcome outcome = Ask(job);
    return outcome.Ended && Answered(outcome.Error) ? TSecretStatus::Ok : TSecretStatus::Failed;
}

bool TSecretStore::Answers() {
    if (*FContact == TContact::Untried) Read(ProbeKey);
    return *FContact == TContact::Answered;
}

void TSecretStore::StopAsking() {
    *FContact = TContact::Stopped;
}

} // namespace sealdoc
