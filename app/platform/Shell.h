// The shell's "open" action: a file or folder opens in the program the user's desktop
// associates with it, a web or mail address in the browser or mail program.
#pragma once

#include <QString>
#include <QUrl>

namespace sealdoc {

// False when nothing could be started for it; the started program reports its own problems.
bool ShellOpen(const QString& path);
bool ShellOpenUrl(const QUrl& url);

// What the system lacks when ShellOpen could start nothing, as a sentence for the status bar.
QString ShellOpenMissing();

} // namespace sealdoc
