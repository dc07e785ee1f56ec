#include "app/ui/UnitHelp.h"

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
    if (!QFileInfo(file).isReadable()) return false;
    TextBrowserHelp->setSource(QUrl::fromLocalFile(file));
    show();
    raise();
    activateWindow();
    return true;
}

} // namespace sealdoc
