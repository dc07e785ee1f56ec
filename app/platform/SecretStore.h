// The system's secret store, reached through QtKeychain: the Secret Service (GNOME Keyring and
// others) or KWallet on Linux, the Credential Manager on Windows, the Keychain on macOS. It keeps
// text secrets under a service name and a key; each of these stores belongs to one user, so the
// key alone tells one user's values apart.
//
// QtKeychain answers asynchronously. Every call here runs its request to the end in a local
// event loop that takes no user input, bounded by a timeout, so that a store that never answers
// (a service that hangs, an unlock prompt nobody answers) holds the caller up once, for at most
// that long. A store that failed, refused or did not answer in time is not asked again by the
// same object: a refusal costs one request instead of one per keystroke, and a locked store
// does not prompt the user again and again. A request that makes the store ask the user to
// unlock it (a locked keyring of the Secret Service) waits for the user's answer instead, up to
// UnlockTimeout. A request given up on runs to its end on its own;
// until it has, no new request is started, because QtKeychain runs requests one after another
// and a new one would only wait behind it. If it then succeeds, its object asks again.
//
// Requests are made on the application's main thread; elsewhere, or without an application
// object, every request fails at once.
#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace QKeychain {
class Job;
}

namespace sealdoc {

enum class TSecretStatus {
    Ok,      // written, read or removed
    Missing, // the store answered that it holds nothing under the key
    Failed,  // no store answered in time, or it refused (locked, access denied)
};

struct TSecretRead {
    TSecretStatus Status = TSecretStatus::Failed;
    QString Secret; // empty unless Status is Ok
};

class TSecretStore {
public:
    static constexpr std::chrono::milliseconds DefaultTimeout{3000};
    // How long a request waits while the store asks the user to unlock it.
    static constexpr std::chrono::milliseconds UnlockTimeout{120000};

    explicit TSecretStore(QString service, std::chrono::milliseconds timeout = DefaultTimeout);

    // Ok once the store confirmed that it keeps `secret` under `key`. An entry lives under a
    // service, which keyring viewers show as its name: this store's own unless one is given.
    TSecretStatus Write(const QString& key, const QString& secret, const QString& service = {});
    TSecretRead Read(const QString& key, const QString& service = {});
    // Ok when the key is gone, also when it was never there (Missing never comes back).
    TSecretStatus Remove(const QString& key, const QString& service = {});

    // Whether the store answers. Before any request it asks the store for a key that is never
    // written, which answers without prompting even when the store is locked; after that, the
    // outcome of the last request.
    bool Answers();

    // From now on this object fails every request at once: for a store that answered, but
    // whose answers cannot be relied on (a value it should hold and says it does not).
    void StopAsking();

    const QString& Service() const { return FService; }

    // Whether the store is locked now, so that a request would ask the user to unlock it (and
    // is waited for up to UnlockTimeout).
    bool Locked() { return AskLockState() == TLockState::Locked; }

private:
    enum class TContact { Untried, Answered, Stopped };
    enum class TLockState { Unlocked, Locked };
    struct TOutcome;

    TOutcome Ask(QKeychain::Job* job);
    // Whether the Secret Service's default collection is locked, so that a request makes it
    // ask the user to unlock it; nothing when the service is there but does not say within
    // the timeout (this object then stops asking until it does).
    std::optional<TLockState> AskLockState();

    QString FService;
    std::chrono::milliseconds FTimeout;
    // Shared with requests given up on, which record how they ended when they do.
    std::shared_ptr<TContact> FContact;
};

} // namespace sealdoc
