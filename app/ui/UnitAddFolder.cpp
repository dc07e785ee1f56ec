#include "ui/UnitAddFolder.h"

#include "core/FileIntake.h"
#include "platform/BackgroundWorker.h"
#include "platform/Dialogs.h"
#include "ui/CoreBridge.h"
#include "ui/UnitMain.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeView>
#include <QVBoxLayout>

namespace sealdoc {

TFormAddFolder::TFormAddFolder(TForm1& mainForm) : QDialog(&mainForm), FMainForm(mainForm) {
    setObjectName("FormAddFolder");
    setWindowTitle("Browse For Folder");
    setModal(true);
    resize(380, 420);

    Label1 = new QLabel("Browse for folder:", this);

    EditFolder = new QLineEdit(this);
    EditFolder->setObjectName("EditFolder");
    EditFolder->setPlaceholderText("Type or paste a folder's path");
    EditFolder->setClearButtonEnabled(true);

    // The whole file system, folders only (no hidden ones), with folder pictures.
    FolderModel = new QFileSystemModel(this);
    FolderModel->setIconProvider(&FIcons);
    FolderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    FolderModel->setRootPath(QDir::rootPath());
    ShellTreeView1 = new QTreeView(this);
    ShellTreeView1->setObjectName("ShellTreeView1");
    ShellTreeView1->setModel(FolderModel);
    for (int column = 1; column < FolderModel->columnCount(); ++column)
        ShellTreeView1->hideColumn(column);
    ShellTreeView1->header()->hide();
    ShellTreeView1->setRootIndex(FolderModel->index(QDir::rootPath()));
    connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TFormAddFolder::ShellTreeView1Change);
    connect(EditFolder, &QLineEdit::textChanged, this, &TFormAddFolder::EditFolderChange);
    // The tree fills in as the file system is read: the chosen folder is selected once its
    // node exists.
    connect(FolderModel, &QFileSystemModel::directoryLoaded, this,
            &TFormAddFolder::EditFolderChange);
    SelectFolder(QDir::homePath());

    CheckBoxSubFolders = new QCheckBox("Include Subfolders", this);
    CheckBoxSubFolders->setObjectName("CheckBoxSubFolders");

    BitBtnOK = new QPushButton("OK", this);
    BitBtnOK->setDefault(true);
    BitBtnClose = new QPushButton("Cancel", this);
    BitBtnClose->setObjectName("BitBtnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CheckBoxSubFolders);
    buttons->addStretch();
    buttons->addWidget(BitBtnOK);
    buttons->addWidget(BitBtnClose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(EditFolder);
    layout->addWidget(ShellTreeView1, 1);
    layout->addLayout(buttons);

    BackgroundWorkerAddDir = new TBackgroundWorker(this);
    BackgroundWorkerAddDir->OnWork = [this](TBackgroundWorker& worker) {
        BackgroundWorkerAddDirWork(worker);
    };
    BackgroundWorkerAddDir->OnWorkComplete = [this](const TWorkCompletion& completion) {
        BackgroundWorkerAddDirWorkComplete(completion);
    };

    connect(BitBtnOK, &QPushButton::clicked, this, &TFormAddFolder::BitBtnOKClick);
    connect(BitBtnClose, &QPushButton::clicked, this, &TFormAddFolder::BitBtnCloseClick);
}

TFormAddFolder::~TFormAddFolder() {
    // The work uses the main window: it is stopped before anything it uses goes away.
    delete BackgroundWorkerAddDir;
    BackgroundWorkerAddDir = nullptr;
}

QString TFormAddFolder::SelectedFolder() const {
    const QString typed = EditFolder->text().trimmed();
    if (typed.isEmpty() || !QFileInfo(typed).isDir()) return {};
    return QDir::cleanPath(QDir::fromNativeSeparators(typed));
}

void TFormAddFolder::SelectFolder(const QString& path) {
    EditFolder->setText(QDir::toNativeSeparators(path));
}

void TFormAddFolder::EditFolderChange() {
    // The tree follows a path that names a folder; other text leaves it where it is.
    const QString folder = SelectedFolder();
    if (folder.isEmpty()) return;
    const QModelIndex index = FolderModel->index(folder);
    if (!index.isValid()) return;
    const QSignalBlocker quiet(ShellTreeView1->selectionModel());
    ShellTreeView1->setCurrentIndex(index);
    ShellTreeView1->scrollTo(index);
}

void TFormAddFolder::ShellTreeView1Change() {
    const QString path = FolderModel->filePath(ShellTreeView1->currentIndex());
    if (path.isEmpty()) return;
    const QSignalBlocker quiet(EditFolder);
    EditFolder->setText(QDir::toNativeSeparators(path));
}

void TFormAddFolder::BitBtnOKClick() {
    QCoreApplication::processEvents();
    if (SelectedFolder().isEmpty()) {
        ShowMessage(this, TMessageIcon::Warning, "Warning",
                    QString("\"%1\" is no folder. Type the path of a folder or choose one in the "
                            "tree.")
                        .arg(EditFolder->text().trimmed()));
        EditFolder->setFocus();
        return;
    }
    accept();
    FMainForm.FolderChosen(SelectedFolder());
    if (FMainForm.WorkerBusy()) return;
    FMainForm.ShowBusy("loader");
    BackgroundWorkerAddDir->RunWorkerAsync();
}

void TFormAddFolder::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // It opens at the folder used last, selected in the tree.
    EditFolderChange();
    EditFolder->setFocus();
    EditFolder->selectAll();
}

void TFormAddFolder::BitBtnCloseClick() {
    reject();
}

void TFormAddFolder::BackgroundWorkerAddDirWork(TBackgroundWorker& worker) {
    QString folder;
    bool recursive = false;
    worker.Synchronize([&] {
        folder = SelectedFolder();
        recursive = CheckBoxSubFolders->isChecked();
    });
    // A node without a file-system path gives nothing to add.
    if (!folder.isEmpty()) {
        const TFolderListing listing = ListFolder(ToCorePath(folder), recursive);
        for (const std::string& problem : listing.Problems)
            worker.Synchronize([&] { FMainForm.GatherRefusal(FromCoreText(problem)); });
        QStringList candidates;
        candidates.reserve(static_cast<qsizetype>(listing.Files.size()));
        // A file found in a subfolder keeps that subfolder below the output folder.
        QHash<QString, QString> keptFolders;
        const QDir top(folder);
        for (const std::string& file : listing.Files) {
            const QString path = FromCorePath(file);
            candidates.append(path);
            const QString below = top.relativeFilePath(QFileInfo(path).path());
            if (below != "." && !below.startsWith("..")) keptFolders.insert(path, below);
        }
        worker.Synchronize([&] { FMainForm.SetIntakeKeptFolders(std::move(keptFolders)); });
        FMainForm.AddCandidates(worker, candidates);
        worker.Synchronize([&] { FMainForm.SetIntakeKeptFolders({}); });
    }
    worker.Synchronize([&] { FMainForm.SetStatusText("Status: Ready."); });
}

void TFormAddFolder::BackgroundWorkerAddDirWorkComplete(const TWorkCompletion& completion) {
    FMainForm.HideBusy();
    if (completion.Cancelled || FMainForm.ClosePending()) {
        FMainForm.Terminate();
        return;
    }
    if (!completion.Error.isEmpty())
        ShowMessage(&FMainForm, TMessageIcon::Warning, "Warning", completion.Error);
    FMainForm.ShowRefusals();
}

} // namespace sealdoc
