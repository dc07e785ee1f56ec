#include "app/platform/Shell.h"

#include <QDesktopServices>

namespace sealdoc {

bool ShellOpen(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool ShellOpenUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace sealdoc
