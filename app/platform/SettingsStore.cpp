#include "app/platform/SettingsStore.h"

#include "app/platform/PrivateFiles.h"

#include <QFileInfo>
#include <QSettings>

namespace sealdoc {

namespace {

// The organisation and application parts of the key path "Software\DOCSEAL".
constexpr const char* KeyOrganisation = "Software";
constexpr const char* KeyApplication = "DOCSEAL";

QSettings OpenKey() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, KeyOrganisation,
                     KeyApplication);
}

QString KeyFileBeside(const QString& settingsFile) {
    const QFileInfo info(settingsFile);
    return info.absolutePath() + "/" + info.completeBaseName() + ".key";
}

} // namespace

TSettingsStore::TSettingsStore() : FProtection(KeyFileBeside(OpenKey().fileName())) {}

void TSettingsStore::Write(const QString& name, const QString& text) {
    QSettings key = OpenKey();
    // The store is made private to the user before the first value goes in; its later saves
    // keep the file's permissions.
    MakePrivateFile(key.fileName());
    key.setValue(name, text);
    key.sync();
}

QString TSettingsStore::Read(const QString& name) const {
    return OpenKey().value(name).toString();
}

void TSettingsStore::WritePassword(const QString& name, const QString& password) {
    Write(name, FProtection.Protect(password));
}

TUnprotected TSettingsStore::ReadPassword(const QString& name) const {
    return FProtection.Unprotect(Read(name));
}

QString TSettingsStore::FileName() const {
    return OpenKey().fileName();
}

} // namespace sealdoc
