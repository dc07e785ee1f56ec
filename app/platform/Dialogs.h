// The operating system's dialogs as the desktop program uses them: message boxes, the
// multi-select file dialog and the folder browser. A test can answer them in place of a person.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace sealdoc {

enum class TMessageIcon { Warning, Information, Confirmation };

// A modal message box; the button pressed (Ok, or Yes or No for a confirmation). Enter
// presses `defaultButton`; without one, Yes where the box has it.
QMessageBox::StandardButton
ShowMessage(QWidget* parent, TMessageIcon icon, const QString& caption, const QString& text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// A warning or note with a check box under its text (such as "Don't show these warnings");
// `checked` gives the box's state as it opens and takes its state as it closes. A long text
// shows its first lines and the whole text under "Show Details...".
QMessageBox::StandardButton ShowMessageWithCheck(QWidget* parent, TMessageIcon icon,
                                                 const QString& caption, const QString& text,
                                                 const QString& checkCaption, bool& checked);

// The open-file dialog with several files selectable; the chosen files' full paths in the
// dialog's order, none when it was cancelled. `filter` is "Description (*.ext)".
QStringList ChooseFilesToOpen(QWidget* parent, const QString& filter);

// The folder browser, with a button for creating a folder and no folder preselected; the
// chosen folder's path, or empty when it was cancelled.
QString ChooseFolder(QWidget* parent, const QString& title);

// Answers given in place of a person, for tests. An empty function leaves that dialog to the
// person. A message's answer also learns which button Enter would press.
struct TDialogAnswers {
    std::function<QMessageBox::StandardButton(TMessageIcon icon, const QString& caption,
                                              const QString& text,
                                              QMessageBox::StandardButton defaultButton)>
        Message;
    std::function<QStringList(const QString& filter)> FilesToOpen;
    std::function<QString(const QString& title)> Folder;
    // The state a message's check box is left in; without it the box keeps its state.
    std::function<bool(const QString& checkCaption, bool checked)> Check;
};
void SetDialogAnswers(TDialogAnswers answers);

} // namespace sealdoc
