// The add-folder dialog: a box to type or paste a folder's path, a folder tree, the
// "Include Subfolders" switch, and the worker that
// takes the folder's PDF files into the main window's list. Created at start and hidden
// between uses; the folder used last and the switch are also remembered between runs of the
// program (the main window keeps them with its choices).
#pragma once

#include <QDialog>
#include <QFileIconProvider>
#include <QString>

class QCheckBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace sealdoc {

class TBackgroundWorker;
class TForm1;
struct TWorkCompletion;

class TFormAddFolder : public QDialog {
    Q_OBJECT

public:
    explicit TFormAddFolder(TForm1& mainForm);
    ~TFormAddFolder() override;

    QLabel* Label1;
    QLineEdit* EditFolder; // the chosen folder's path; typed, pasted or set from the tree
    QTreeView* ShellTreeView1;
    QFileSystemModel* FolderModel;
    QCheckBox* CheckBoxSubFolders;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnClose;
    TBackgroundWorker* BackgroundWorkerAddDir;

    // The folder the path box names; empty when it names no folder.
    QString SelectedFolder() const;
    void SelectFolder(const QString& path);

    void BitBtnOKClick();
    void BitBtnCloseClick();
    void EditFolderChange();
    void ShellTreeView1Change();
    void BackgroundWorkerAddDirWork(TBackgroundWorker& worker);
    void BackgroundWorkerAddDirWorkComplete(const TWorkCompletion& completion);

protected:
    void showEvent(QShowEvent* event) override;

private:
    TForm1& FMainForm;
    // The style's folder and drive pictures, also where no icon theme is installed.
    QFileIconProvider FIcons;
};

} // namespace sealdoc
