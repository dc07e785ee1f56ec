// The About box: a borderless window with the version, the maker's web site and support
// address as links, and an "OK" button.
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

    QLabel* LabelVersion;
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

} // namespace sealdoc
