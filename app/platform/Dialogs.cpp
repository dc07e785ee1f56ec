#include "platform/Dialogs.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QWidget>

namespace sealdoc {

namespace {

TDialogAnswers& Answers() {
    static TDialogAnswers answers;
    return answers;
}

QMessageBox::Icon BoxIcon(TMessageIcon icon) {
    switch (icon) {
    case TMessageIcon::Warning:
        return QMessageBox::Warning;
    case TMessageIcon::Information:
        return QMessageBox::Information;
    case TMessageIcon::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// The lines a message box shows before the rest goes under "Show Details...".
constexpr qsizetype MessageLinesShown = 16;

} // namespace

void SetDialogAnswers(TDialogAnswers answers) {
    Answers() = std::move(answers);
}

QMessageBox::StandardButton ShowMessage(QWidget* parent, TMessageIcon icon, const QString& caption,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) {
    if (defaultButton == QMessageBox::NoButton && buttons.testFlag(QMessageBox::Yes))
        defaultButton = QMessageBox::Yes;
    if (Answers().Message) return Answers().Message(icon, caption, text, defaultButton);
    QMessageBox box(BoxIcon(icon), caption, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton ShowMessageWithCheck(QWidget* parent, TMessageIcon icon,
                                                 const QString& caption, const QString& text,
                                                 const QString& checkCaption, bool& checked) {
    if (Answers().Message) {
        const QMessageBox::StandardButton answer =
            Answers().Message(icon, caption, text, QMessageBox::NoButton);
        if (Answers().Check) checked = Answers().Check(checkCaption, checked);
        return answer;
    }
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok, parent);
    const QStringList lines = text.split('\n');
    if (lines.size() > MessageLinesShown) {
        box.setText(lines.mid(0, MessageLinesShown).join('\n') + QStringLiteral("\n..."));
        box.setDetailedText(text);
    }
    auto* check = new QCheckBox(checkCaption, &box);
    check->setChecked(checked);
    box.setCheckBox(check);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    checked = check->isChecked();
    return answer;
}

QStringList ChooseFilesToOpen(QWidget* parent, const QString& filter) {
    if (Answers().FilesToOpen) return Answers().FilesToOpen(filter);
    return QFileDialog::getOpenFileNames(parent, QStringLiteral("Open"), QString(), filter);
}

QString ChooseFolder(QWidget* parent, const QString& title) {
    if (Answers().Folder) return Answers().Folder(title);
    return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
}

} // namespace sealdoc
