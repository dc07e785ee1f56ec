#include "ui/UnitHelp.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace sealdoc {

TFormHelp::TFormHelp(QWidget* parent) : QDialog(parent) {
    setObjectName("FormHelp");
    setWindowTitle("Help");
    resize(640, 560);
    TextBrowserHelp = new QTextBrowser(this);
    TextBrowserHelp->setObjectName("TextBrowserHelp");
    // Links within the guide move in this window; web and mail links go to the desktop.
    TextBrowserHelp->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TextBrowserHelp);
}

bool TFormHelp::ShowGuide(const QString& file) {
    const QFileInfo given(file);
    const QString guide =
        FirstReadableFile(UserGuideCandidates(given.absolutePath(), given.fileName()));
    if (guide.isEmpty()) return false;
    TextBrowserHelp->setSource(QUrl::fromLocalFile(guide));
    show();
    raise();
    activateWindow();
    return true;
}

QStringList UserGuideCandidates(const QString& programDir, const QString& fileName) {
    // SEALDOC_GUIDE_FROM_PROGRAM: the documentation folder relative to the program's folder,
    // computed by the build from its install folders.
    const QDir dir(programDir);
    const QString installed = QStringLiteral(SEALDOC_GUIDE_FROM_PROGRAM "/") + fileName;
    return {QDir::cleanPath(dir.filePath(fileName)), QDir::cleanPath(dir.filePath(installed))};
}

QString FirstReadableFile(const QStringList& candidates) {
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isReadable()) return candidate;
    }
    return {};
}

} // namespace sealdoc
