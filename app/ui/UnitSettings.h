// The settings dialog: the options for rejected files, password masking, Creator and Producer
// stamping, one output folder for everything, remembered passwords, and the prefix and suffix
// of output names. Its controls edit the options of the window's choices as they change, which
// the rest of the program reads; "OK" stores them and "Cancel" (or Escape) loads them again. The
// dialog is created at start and hidden between uses.
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sealdoc {

class TSettingsStore;
struct TWindowChoices;

class TFormSettings : public QDialog {
    Q_OBJECT

public:
    TFormSettings(TSettingsStore& registry, TWindowChoices& choices, QWidget* parent);

    QCheckBox* CheckBoxEnPrompt;
    QCheckBox* CheckBoxPassChar;
    QCheckBox* CheckBoxMeta;
    QCheckBox* CheckBoxOneFolder; // files from folders go into the output folder itself
    QCheckBox* CheckBoxRemember;  // the passwords are stored between runs
    QCheckBox* CheckBoxReplace;   // files under the outputs' names are replaced
    QGroupBox* GroupBoxFileName;
    QLineEdit* EditPrefix;
    QLineEdit* EditSuffix;
    QLabel* LabelNote;
    // Shown only while the remembered passwords are kept in the settings folder because no
    // secret service answered.
    QLabel* LabelSecretStore;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnCancel;

    // What "OK" asks of the main window: to apply the password masking at once.
    std::function<void()> OnPasswordMaskingChanged;

    // Reads the options from the store into the choices and shows them.
    void LoadOptions();
    // Shows the options as the choices hold them.
    void ShowOptions();

    void BitBtnOKClick();
    void BitBtnCancelClick();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TSettingsStore& FRegistry;
    TWindowChoices& FChoices;
    bool FUsesSecretStore = true; // as the store last answered
};

} // namespace sealdoc
