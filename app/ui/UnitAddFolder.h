// The add-folder dialog: a folder tree, the "Inlcude Subfolders" switch, and the worker that
// takes the folder's PDF files into the main window's list. Created at start and hidden
// between uses, so the selection and the switch keep their state.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QFileSystemModel;
class QLabel;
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
    QTreeView* ShellTreeView1;
    QFileSystemModel* FolderModel;
    QCheckBox* CheckBoxSubFolders;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnClose;
    TBackgroundWorker* BackgroundWorkerAddDir;

    // The file-system path of the folder selected in the tree; empty when none is.
    QString SelectedFolder() const;
    void SelectFolder(const QString& path);

    void BitBtnOKClick();
    void BitBtnCloseClick();
    void BackgroundWorkerAddDirWork(TBackgroundWorker& worker);
    void BackgroundWorkerAddDirWorkComplete(const TWorkCompletion& completion);

private:
    TForm1& FMainForm;
};

} // namespace sealdoc
