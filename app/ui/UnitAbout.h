// The About box: a borderless window with the design's version text and the program's version,
// the maker's web site and support address as links, and an "OK" button.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace sealdoc {

class TFormAbout : public QDialog {
    Q_OBJECT

public:
    static constexpr int Width = 424;
    static constexpr int Height = 223;

    explicit TFormAbout(QWidget* parent);

    QLabel* LabelProgramVersion; // the program's name and version (ProgramTitle)
    QLabel* LabelWebsite;
    QLabel* LabelSupport;
    QPushButton* BitBtnOK;

    void LabelWebsiteClick();
    void LabelSupportClick();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The maker's addresses: the web site (also in the Producer of encrypted documents) and the
// support mail address.
QString MakerWebSite();
QString MakerSupportAddress();

// The version of the program, the same as sealdoc-cli's and the Debian package's (the
// project's version in the top CMakeLists.txt), for example "1.1.0".
QString ProgramVersion();
// The program's name and version as the window title and the About box show them,
// "sealdoc 1.1.0".
QString ProgramTitle();
// The program's name, the caption of its messages.
QString ProgramName();

} // namespace sealdoc
