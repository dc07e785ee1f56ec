// The user guide in a window of the program's own, so that Help works also where no web
// browser or desktop launcher is installed.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QTextBrowser;

namespace sealdoc {

class TFormHelp : public QDialog {
    Q_OBJECT

public:
    explicit TFormHelp(QWidget* parent);

    QTextBrowser* TextBrowserHelp;

    // Shows the guide `file` (an HTML page beside the program) from its top; where that file
    // is missing, the page of the same name in the installed documentation folder (see
    // UserGuideCandidates). False when neither can be read.
    bool ShowGuide(const QString& file);
};

// Where the guide `fileName` of a program in folder `programDir` may lie, in the order they
// are tried: beside the program (the build tree: build/bin/help.html), then in the installed
// documentation folder, found from the program's folder as the install layout puts it
// (<bindir>/../share/doc/sealdoc), so it follows the install prefix.
QStringList UserGuideCandidates(const QString& programDir, const QString& fileName);

// The first of `candidates` that is a readable file; empty when none is.
QString FirstReadableFile(const QStringList& candidates);

} // namespace sealdoc
