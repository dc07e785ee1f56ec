#include "platform/SettingsStore.h"

#include "platform/PrivateFiles.h"
#include "platform/SettingsLocation.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <utility>

namespace sealdoc {

namespace {

// The service under which earlier versions kept the passwords, each under its value's name;
// it is also the store's own service, asked whether the store answers.
constexpr const char* SecretService = "sealdoc";

QSettings OpenKey() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, SettingsOrganisation,
                     SettingsApplication);
}

QString KeyFileBeside(const QString& settingsFile) {
    const QFileInfo info(settingsFile);
    return info.absolutePath() + "/" + info.completeBaseName() + ".key";
}

// The settings file's name, once the files of earlier versions are in place.
QString SettingsFileMoved() {
    const QString file = OpenKey().fileName();
    MoveEarlierSettings(file);
    return file;
}

} // namespace

TSettingsStore::TSettingsStore()
    : FProtection(KeyFileBeside(SettingsFileMoved())), FSecrets(SecretService) {
    const QString file = OpenKey().fileName();
    const QString keyFile = KeyFileBeside(file);
    for (const QString& path : {QFileInfo(file).absolutePath(), file, keyFile}) {
        switch (CheckPrivate(path)) {
        case TPrivacy::Private:
            break;
        case TPrivacy::Tightened:
            FPasswordsTrusted = false;
            // A key others could have written protects nothing: a new one is made.
            if (path == keyFile) QFile::remove(keyFile);
            FNotices << QString("%1 could be changed by other accounts; it is now private to "
                                "you. The remembered passwords were not taken from it: type "
                                "them again.")
                            .arg(path);
            break;
        case TPrivacy::Foreign:
            FTrusted = FPasswordsTrusted = false;
            FNotices << QString("%1 is a link or belongs to another account, so the settings "
                                "are not read or saved there. Remove it to have your choices "
                                "remembered again.")
                            .arg(path);
            break;
        }
    }
}

QStringList TSettingsStore::TakeNotices() {
    return std::exchange(FNotices, {});
}

void TSettingsStore::Write(const QString& name, const QString& text) {
    if (!FTrusted) return;
    QSettings key = OpenKey();
    // The store is made private to the user before the first value goes in; its later saves
    // keep the file's permissions.
    MakePrivateFile(key.fileName());
    key.setValue(name, text);
    key.sync();
}

QString TSettingsStore::Read(const QString& name) const {
    if (!FTrusted) return {};
    return OpenKey().value(name).toString();
}

QString TSettingsStore::SecretLabel(const QString& name) {
    if (name == QLatin1String("userpass")) return QStringLiteral("sealdoc user password");
    if (name == QLatin1String("ownerpass")) return QStringLiteral("sealdoc owner password");
    return QStringLiteral("sealdoc ") + name;
}

void TSettingsStore::WritePassword(const QString& name, const QString& password) {
    const QString marker = QLatin1String(SecretStoreMarker);
    const QString stored = Read(name);
    const bool earlier = stored == QLatin1String(EarlierSecretStoreMarker);
    if (password.isEmpty()) {
        Write(name, QString());
        // No secret left behind; one the store keeps is harmless.
        FSecrets.Remove(name, SecretLabel(name));
        if (earlier) FSecrets.Remove(name);
        return;
    }
    // The settings value changes only after the store confirmed the password, so that a store
    // that fails half-way never leaves a marker for a password it does not hold. Once the
    // value is the marker, a change is one request to the store and nothing else.
    if (FSecrets.Write(name, password, SecretLabel(name)) == TSecretStatus::Ok) {
        if (stored != marker) Write(name, marker);
        if (earlier) FSecrets.Remove(name);
        return;
    }
    Write(name, FProtection.Protect(password));
}

TUnprotected TSettingsStore::ReadPassword(const QString& name) const {
    const QString stored = Read(name);
    if (stored.isEmpty()) return {};
    // A value others could have written is never taken as the password, now or later.
    if (!FPasswordsTrusted) {
        QSettings key = OpenKey();
        key.setValue(name, QString());
        key.sync();
        return {TUnprotectStatus::Unreadable, QString()};
    }
    if (!IsSecretStoreMarker(stored)) return FProtection.Unprotect(stored);
    const bool earlier = stored == QLatin1String(EarlierSecretStoreMarker);
    TSecretRead read = earlier ? FSecrets.Read(name) : FSecrets.Read(name, SecretLabel(name));
    if (read.Status == TSecretStatus::Ok && !read.Secret.isEmpty()) {
        // A password of an earlier version moves to its named entry (the old one goes once
        // the new one is confirmed).
        if (earlier && FSecrets.Write(name, read.Secret, SecretLabel(name)) == TSecretStatus::Ok) {
            QSettings key = OpenKey();
            key.setValue(name, QLatin1String(SecretStoreMarker));
            key.sync();
            FSecrets.Remove(name);
        }
        return {TUnprotectStatus::Ok, std::move(read.Secret)};
    }
    // A locked Secret Service answers "nothing" once its unlock prompt was dismissed; asking
    // again whenever the window is activated would prompt again each time.
    if (read.Status == TSecretStatus::Missing) FSecrets.StopAsking();
    return {TUnprotectStatus::Unreadable, QString()};
}

bool TSettingsStore::UsesSecretStore() const {
    return FSecrets.Answers();
}

QString TSettingsStore::FileName() const {
    return OpenKey().fileName();
}

} // namespace sealdoc
