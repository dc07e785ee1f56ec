// The per-user store of the desktop program's choices: string values, kept in the user's
// configuration folder (sealdoc/sealdoc.conf; see SettingsLocation.h). The two remembered
// passwords live in the system's secret store, the settings file holding only a marker in
// their place; where no secret service answers, or it refuses, they are kept in protected form
// instead, under a key file beside the settings file.
#pragma once

#include "platform/PasswordProtection.h"
#include "platform/SecretStore.h"

#include <QString>
#include <QStringList>

namespace sealdoc {

class TSettingsStore {
public:
    // Looks at the settings folder, file and key file first: one that is a link or another
    // account's is not trusted, and the store then reads nothing and writes nothing; one of
    // the user's that others could write is made private, and its remembered passwords are
    // not taken (another account may have chosen them). Either is said once (TakeNotices).
    TSettingsStore();

    // Stores `text` under `name`. A store that cannot be written is ignored: nothing is
    // reported.
    void Write(const QString& name, const QString& text);
    // The stored text; empty when the value or the store is missing.
    QString Read(const QString& name) const;

    // The remembered passwords. A password goes to the secret store first; only once the store
    // has confirmed it does the settings value become the marker. When the store is absent,
    // locked or refuses, the settings value is the protected form. An empty password is no
    // value, and leaves nothing in the secret store either.
    void WritePassword(const QString& name, const QString& password);
    // Read back in clear. A marker is read from the secret store; a protected value is decrypted;
    // a value in neither form (stored by hand or by an earlier version) reads as it stands
    // (PlainValue). Any of them is moved into the secret store by the next WritePassword. A value
    // that cannot be read now (damaged, its key lost, or a marker whose store does not answer,
    // refuses or has lost it) says so (Unreadable) instead of reading as an empty password, as
    // does a value in settings that others could change, which is cleared.
    TUnprotected ReadPassword(const QString& name) const;

    // Whether the remembered passwords go to the secret store; false while they are kept in
    // protected form because no secret service answered or it refused. Asks the store once when
    // no password has been written or read from it yet.
    bool UsesSecretStore() const;

    // The settings value that stands for a password kept in the secret store, under the
    // entry name SecretLabel gives.
    static constexpr const char* SecretStoreMarker = "docseal-secret-store:2";
    // What earlier versions stored instead: the password is in the store under the service
    // "sealdoc" and the value's name. It moves to its named entry when it is next read.
    static constexpr const char* EarlierSecretStoreMarker = "docseal-secret-store:1";
    static bool IsSecretStoreMarker(const QString& value) {
        return value == QLatin1String(SecretStoreMarker) ||
               value == QLatin1String(EarlierSecretStoreMarker);
    }
    // The name a keyring viewer shows for the entry of a value: "sealdoc user password",
    // "sealdoc owner password".
    static QString SecretLabel(const QString& name);

    // What the look at the settings found, one sentence each; empty once taken.
    QStringList TakeNotices();
    // False when the settings are another account's or a link, and so not used.
    bool Trusted() const { return FTrusted; }

    // Where the values live.
    QString FileName() const;
    const TPasswordProtection& Protection() const { return FProtection; }

private:
    bool FTrusted = true;
    bool FPasswordsTrusted = true;
    QStringList FNotices;
    TPasswordProtection FProtection;
    // Reading a password asks the store, which remembers whether it answered.
    mutable TSecretStore FSecrets;
};

} // namespace sealdoc
