#include "ui/UnitSettings.h"

#include "platform/Dialogs.h"
#include "platform/SettingsStore.h"
#include "ui/CoreBridge.h"
#include "ui/WindowChoices.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace sealdoc {

TFormSettings::TFormSettings(TSettingsStore& registry, TWindowChoices& choices, QWidget* parent)
    : QDialog(parent), FRegistry(registry), FChoices(choices) {
    setObjectName("FormSettings");
    setWindowTitle("Settings");
    setModal(true);

    // Each switch reads as what it does when ticked.
    CheckBoxEnPrompt = new QCheckBox(
        "Tell me about files that are not added (already encrypted or unreadable)", this);
    CheckBoxEnPrompt->setObjectName("CheckBoxEnPrompt");
    CheckBoxEnPrompt->setChecked(true);
    CheckBoxPassChar = new QCheckBox("Hide the password characters", this);
    CheckBoxPassChar->setObjectName("CheckBoxPassChar");
    CheckBoxPassChar->setChecked(true);
    // "&&" shows as one ampersand.
    CheckBoxMeta =
        new QCheckBox("Name sealdoc as the Creator && Producer of encrypted files", this);
    CheckBoxMeta->setObjectName("CheckBoxMeta");
    CheckBoxMeta->setChecked(true);
    CheckBoxOneFolder = new QCheckBox("Put all results in one folder", this);
    CheckBoxOneFolder->setObjectName("CheckBoxOneFolder");
    CheckBoxOneFolder->setToolTip("Off: files added with Add Folder keep their subfolders below "
                                  "the output folder");
    CheckBoxRemember = new QCheckBox("Remember passwords", this);
    CheckBoxRemember->setObjectName("CheckBoxRemember");
    CheckBoxRemember->setChecked(true);
    CheckBoxReplace = new QCheckBox("Replace existing files in the output folder", this);
    CheckBoxReplace->setObjectName("CheckBoxReplace");
    CheckBoxReplace->setToolTip("Off: a file whose output name is taken is refused, and the "
                                "existing file stays");
    CheckBoxReplace->setChecked(true);

    GroupBoxFileName = new QGroupBox("Customize output file name", this);
    EditPrefix = new QLineEdit(GroupBoxFileName);
    EditPrefix->setObjectName("EditPrefix");
    EditSuffix = new QLineEdit(GroupBoxFileName);
    EditSuffix->setObjectName("EditSuffix");
    LabelNote =
        new QLabel(QString::fromUtf8("Note: Making \u2018Prefix\u2019 & \u2018suffix\u2019 value "
                                     "blank may overwrite original pdf document if "
                                     "\u2018output is same folder as source\u2019 selected "
                                     "for output path."),
                   GroupBoxFileName);
    LabelNote->setWordWrap(true);
    QFont italic = LabelNote->font();
    italic.setItalic(true);
    LabelNote->setFont(italic);

    auto* names = new QGridLayout(GroupBoxFileName);
    names->addWidget(new QLabel("Prefix:", GroupBoxFileName), 0, 0);
    names->addWidget(new QLabel("Suffix:", GroupBoxFileName), 0, 2);
    names->addWidget(EditPrefix, 1, 0);
    auto* fileName = new QLabel("+ File Name +", GroupBoxFileName);
    fileName->setAlignment(Qt::AlignCenter);
    names->addWidget(fileName, 1, 1);
    names->addWidget(EditSuffix, 1, 2);
    names->addWidget(LabelNote, 2, 0, 1, 3);

    BitBtnOK = new QPushButton("OK", this);
    BitBtnOK->setObjectName("BitBtnOK");
    BitBtnOK->setDefault(true);
    BitBtnCancel = new QPushButton("Cancel", this);
    BitBtnCancel->setObjectName("BitBtnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtnOK);
    buttons->addWidget(BitBtnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CheckBoxEnPrompt);
    layout->addWidget(CheckBoxPassChar);
    layout->addWidget(CheckBoxMeta);
    layout->addWidget(CheckBoxOneFolder);
    layout->addWidget(CheckBoxRemember);
    layout->addWidget(CheckBoxReplace);
    layout->addWidget(GroupBoxFileName);
    LabelSecretStore = new QLabel("The system's secret store did not answer, or refused (a "
                                  "locked keyring): remembered passwords are kept encrypted in "
                                  "the settings folder, with the key that protects them beside "
                                  "the settings file.",
                                  this);
    LabelSecretStore->setObjectName("LabelSecretStore");
    LabelSecretStore->setWordWrap(true);
    LabelSecretStore->hide();
    layout->addWidget(LabelSecretStore);
    layout->addLayout(buttons);
    // A fixed dialog frame.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    CheckBoxEnPrompt->setMinimumWidth(440);

    // The controls edit the choices as they change; the store is written by "OK" only.
    connect(CheckBoxEnPrompt, &QCheckBox::toggled, this,
            [this](bool checked) { FChoices.SilenceRefusals = !checked; });
    connect(CheckBoxPassChar, &QCheckBox::toggled, this,
            [this](bool checked) { FChoices.MaskPasswords = checked; });
    connect(CheckBoxMeta, &QCheckBox::toggled, this,
            [this](bool checked) { FChoices.KeepMetadata = !checked; });
    connect(CheckBoxOneFolder, &QCheckBox::toggled, this,
            [this](bool checked) { FChoices.OneFolder = checked; });
    connect(CheckBoxRemember, &QCheckBox::toggled, this, [this](bool checked) {
        FChoices.RememberPasswords = checked;
        LabelSecretStore->setVisible(checked && !FUsesSecretStore);
    });
    connect(CheckBoxReplace, &QCheckBox::toggled, this,
            [this](bool checked) { FChoices.ReplaceExisting = checked; });
    connect(EditPrefix, &QLineEdit::textChanged, this,
            [this](const QString& text) { FChoices.Prefix = text; });
    connect(EditSuffix, &QLineEdit::textChanged, this,
            [this](const QString& text) { FChoices.Suffix = text; });
    ShowOptions();

    connect(BitBtnOK, &QPushButton::clicked, this, &TFormSettings::BitBtnOKClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &TFormSettings::BitBtnCancelClick);
}

void TFormSettings::LoadOptions() {
    LoadChoices(FRegistry, FChoices, TChoiceGroup::SettingsDialog);
    ShowOptions();
}

void TFormSettings::ShowOptions() {
    // A copy: each control's change writes its own option back as it is shown.
    const TWindowChoices shown = FChoices;
    CheckBoxEnPrompt->setChecked(!shown.SilenceRefusals);
    CheckBoxPassChar->setChecked(shown.MaskPasswords);
    CheckBoxMeta->setChecked(!shown.KeepMetadata);
    CheckBoxOneFolder->setChecked(shown.OneFolder);
    CheckBoxRemember->setChecked(shown.RememberPasswords);
    CheckBoxReplace->setChecked(shown.ReplaceExisting);
    EditPrefix->setText(shown.Prefix);
    EditSuffix->setText(shown.Suffix);
}

void TFormSettings::showEvent(QShowEvent* event) {
    LoadOptions();
    QDialog::showEvent(event);
    // Asking the secret store waits for its answer in an event loop of its own. It asks once
    // the dialog's own loop runs, so that nothing that loop handles (a click on "OK", say) is
    // handled before the dialog is fully shown.
    QTimer::singleShot(0, this, [this] {
        FUsesSecretStore = FRegistry.UsesSecretStore();
        LabelSecretStore->setVisible(FChoices.RememberPasswords && !FUsesSecretStore);
    });
}

void TFormSettings::BitBtnOKClick() {
    SaveChoices(FRegistry, FChoices, TChoiceGroup::SettingsDialog);
    // Passwords no longer remembered are removed from the store at once; remembered again,
    // the ones in the boxes are stored.
    for (const TChoice password : {TChoice::UserPassword, TChoice::OwnerPassword}) {
        const QString name = QString::fromLatin1(ChoiceKeyOf(password).Name);
        if (FChoices.RememberPasswords)
            SaveChoice(FRegistry, FChoices, password);
        else if (!FRegistry.Read(name).isEmpty())
            FRegistry.WritePassword(name, QString());
    }
    if (OnPasswordMaskingChanged) OnPasswordMaskingChanged();
    if (FChoices.Output == TOutputPlace::SourceFolder && TrimmedText(FChoices.Prefix).isEmpty() &&
        TrimmedText(FChoices.Suffix).isEmpty()) {
        ShowMessage(this, TMessageIcon::Warning, "Warning",
                    "The prefix and the suffix are both empty and the output goes to each source "
                    "file's own folder, so every encrypted file will replace its source file.");
    }
    accept();
}

void TFormSettings::BitBtnCancelClick() {
    reject();
}

void TFormSettings::reject() {
    // What was changed is undone: the options are as stored.
    LoadOptions();
    QDialog::reject();
}

} // namespace sealdoc
