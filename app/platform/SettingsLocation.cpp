#include "platform/SettingsLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>

namespace sealdoc {

namespace {

std::mutex GNoticeMutex;
QString GNotice;

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

bool Exists(const QString& path) {
    struct stat info {};
    return ::lstat(Native(path).constData(), &info) == 0;
}

// Renames one file into place unless something already has the new name; false when it
// could not be moved (the file then stays where it was).
bool MoveFile(const QString& from, const QString& to) {
    if (!Exists(from) || Exists(to)) return true;
    return std::rename(Native(from).constData(), Native(to).constData()) == 0;
}

} // namespace

QString MoveEarlierSettings(const QString& settingsFile) {
    const QFileInfo current(settingsFile);
    // The configuration folder holds both the current folder and the earlier one.
    const QString base = current.absoluteDir().absolutePath() + "/..";
    const QString oldFile = QDir::cleanPath(base + "/Software/DOCSEAL.conf");
    const QString oldKey = QDir::cleanPath(base + "/Software/DOCSEAL.key");
    if (Exists(settingsFile) || !Exists(oldFile)) return {};
    const QString folder = current.absolutePath();
    // The folder holds the key of the protected passwords: it is the user's alone.
    if (::mkdir(Native(folder).constData(), 0700) != 0 && errno != EEXIST) return {};
    const QString newKey = folder + "/" + current.completeBaseName() + ".key";
    // The key first: a settings file in the new place means everything has been moved.
    if (!MoveFile(oldKey, newKey) || !MoveFile(oldFile, settingsFile)) return {};
    const QString notice =
        QString("The settings were moved from %1 to %2.")
            .arg(QDir::toNativeSeparators(oldFile), QDir::toNativeSeparators(settingsFile));
    std::lock_guard lock(GNoticeMutex);
    GNotice = notice;
    return notice;
}

QString TakeSettingsMoveNotice() {
    std::lock_guard lock(GNoticeMutex);
    QString notice;
    notice.swap(GNotice);
    return notice;
}

} // namespace sealdoc
