// The user guide in a window of the program's own, so that Help works also where no web
// browser or desktop launcher is installed.
#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace sealdoc {

class TFormHelp : public QDialog {
    Q_OBJECT

public:
    explicit TFormHelp(QWidget* parent);

    QTextBrowser* TextBrowserHelp;

    // Shows the guide `file` (an HTML page) from its top; false when it cannot be read.
    bool ShowGuide(const QString& file);
};

} // namespace sealdoc
