#include "ui/UnitAbout.h"

#include "core/BatchJob.h"
#include "platform/Shell.h"
#include "ui/Artwork.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

namespace sealdoc {

namespace {

QLabel* LinkLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setText("<a href=\"#\" style=\"color:#1a56b0;\">" + text.toHtmlEscaped() + "</a>");
    label->setTextFormat(Qt::RichText);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

} // namespace

QString MakerWebSite() {
    return QString::fromStdString(MakerWebAddress());
}

QString MakerSupportAddress() {
    return QStringLiteral(SEALDOC_MAKER_SUPPORT_ADDRESS);
}

QString ProgramVersion() {
    return QStringLiteral(SEALDOC_VERSION);
}

QString ProgramName() {
    return QStringLiteral("sealdoc");
}

QString ProgramTitle() {
    return ProgramName() + ' ' + ProgramVersion();
}

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("FormAbout");
    setWindowTitle("About sealdoc");
    setModal(true);
    setFixedSize(Width, Height);

    LabelProgramVersion = new QLabel(ProgramTitle(), this);
    LabelProgramVersion->setGeometry(94, 76, 300, 18);
    LabelProgramVersion->setStyleSheet("color: #dce6f5;");

    auto* website = new QLabel("Website: ", this);
    website->setGeometry(24, 120, 80, 20);
    LabelWebsite = LinkLabel(MakerWebSite(), this);
    LabelWebsite->setGeometry(104, 120, 300, 20);
    auto* support = new QLabel("Support:", this);
    support->setGeometry(24, 146, 80, 20);
    LabelSupport = LinkLabel(MakerSupportAddress(), this);
    LabelSupport->setGeometry(104, 146, 300, 20);

    BitBtnOK = new QPushButton("OK", this);
    BitBtnOK->setDefault(true);
    BitBtnOK->setGeometry(Width - 100, Height - 40, 84, 28);

    connect(LabelWebsite, &QLabel::linkActivated, this, [this] { LabelWebsiteClick(); });
    connect(LabelSupport, &QLabel::linkActivated, this, [this] { LabelSupportClick(); });
    connect(BitBtnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TFormAbout::LabelWebsiteClick() {
    ShellOpenUrl(QUrl(MakerWebSite()));
}

void TFormAbout::LabelSupportClick() {
    ShellOpenUrl(QUrl("mailto:" + MakerSupportAddress()));
}

void TFormAbout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, TArtwork::AboutBackground(width(), height()));
}

} // namespace sealdoc
