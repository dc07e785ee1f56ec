// The settings dialog: the options for rejected files, password masking, Creator and Producer
// stamping, and the prefix and suffix of output names. Its controls are the live settings the
// rest of the program reads; the dialog is created at start and hidden between uses.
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

class TFormSettings : public QDialog {
    Q_OBJECT

public:
    TFormSettings(TSettingsStore& registry, QWidget* parent);

    QCheckBox* CheckBoxEnPrompt;
    QCheckBox* CheckBoxPassChar;
    QCheckBox* CheckBoxMeta;
    QGroupBox* GroupBoxFileName;
    QLineEdit* EditPrefix;
    QLineEdit* EditSuffix;
    QLabel* LabelNote;
    // Shown only while the remembered passwords are kept in the settings folder because no
    // secret service answered.
    QLabel* LabelSecretStore;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnCancel;

    // What "OK" asks of the main window: to apply the password masking at once, and whether
    // the outputs go to the source documents' own folders.
    std::function<void()> OnPasswordMaskingChanged;
    std::function<bool()> SourceFolderChosen;

    // Reads the five options from the store into the controls.
    void LoadOptions();

    void BitBtnOKClick();
    void BitBtnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TSettingsStore& FRegistry;
};

} // namespace sealdoc
