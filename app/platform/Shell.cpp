#include "platform/Shell.h"

#include <QDesktopServices>

namespace sealdoc {

bool ShellOpen(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool ShellOpenUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

QString ShellOpenMissing() {
    // The desktop's "open" action goes through xdg-open (Debian package xdg-utils).
    return QStringLiteral("No program to open it was found: the desktop launcher xdg-open "
                          "(package xdg-utils) is missing or has no program for it.");
}

} // namespace sealdoc
