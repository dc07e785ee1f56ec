// The main window's rules: enabling and hiding, the checks before a run, Enter as the default
// button, remove and clear with their selection rules, the list's menu and keys, help, About
// and the 256-bit AES note.
#include "UiFixture.h"

#include "app/ui/UnitAbout.h"
#include "app/ui/UnitMain.h"

#include <QDesktopServices>

#include <memory>

using namespace uifixture;
using sealdoc::TForm1;

// Receives what the program hands to the shell's "open" action.
class TShellRecorder : public QObject {
    Q_OBJECT

public:
    TShellRecorder() {
        for (const char* scheme : {"file", "mailto", "https"})
            QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~TShellRecorder() override {
        for (const char* scheme : {"file", "mailto", "https"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> Opened;

public slots:
    void Open(const QUrl& url) { Opened.append(url); }
};

class TestUnitMain : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TWindowTestRig> FRig;

    QString File(const QString& name) const { return FRig->File(name); }

    // A window with `count` small PDF files listed.
    std::unique_ptr<TForm1> FormWithFiles(int count) {
        auto form = std::make_unique<TForm1>();
        form->FormActivate();
        QStringList files;
        for (int i = 0; i < count; ++i) {
            files.append(File(QString("file%1.pdf").arg(i)));
            WritePdf(files.back());
        }
        if (count > 0) AddFiles(*form, FRig->Dialogs, files);
        return form;
    }

    static void Select(TForm1& form, const QList<int>& rows) {
        form.ListView1->clearSelection();
        for (int row : rows)
            form.ListView1->selectionModel()->select(form.ListView1->model()->index(row, 0),
                                                     QItemSelectionModel::Select |
                                                         QItemSelectionModel::Rows);
    }

private slots:
    void init() { FRig = std::make_unique<TWindowTestRig>(); }
    void cleanup() { FRig.reset(); }

    void levelAndPrintingShowAndHideTheirPanels() {
        auto form = FormWithFiles(0);
        const auto panels = [&] {
            return QString("%1%2")
                .arg(form->PanelRestrict->isHidden() ? "-" : "R")
                .arg(form->Panelprint->isHidden() ? "-" : "P");
        };
        QCOMPARE(panels(), QString("R-"));
        form->CheckBoxAllwPrint->click();
        QCOMPARE(panels(), QString("RP"));
        form->RadioButton40Bit->click();
        QCOMPARE(panels(), QString("--"));
        QCOMPARE(form->Registry().Read("type"), QString("40"));
        // Printing changed under 40-bit RC4 is recorded, the quality stays hidden.
        form->CheckBoxAllwPrint->click();
        QCOMPARE(form->Registry().Read("print"), QString("No"));
        form->CheckBoxAllwPrint->click();
        QCOMPARE(form->Registry().Read("print"), QString("Yes"));
        QCOMPARE(panels(), QString("--"));
        form->RadioButton128BitRC4->click();
        QCOMPARE(panels(), QString("RP"));
        QCOMPARE(form->Registry().Read("type"), QString("128"));
        form->CheckBoxAllwPrint->click();
        QCOMPARE(panels(), QString("R-"));
        form->RadioButton128BitAES->click();
        QCOMPARE(form->Registry().Read("type"), QString("128AES"));
        form->RadioButtonLowResolution->click();
        QCOMPARE(form->Registry().Read("HighPrint"), QString("No"));
    }

    void outputChoiceEnablesTheFolderControls() {
        auto form = FormWithFiles(0);
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->RadioSourcePath->click();
        for (QWidget* control :
             {static_cast<QWidget*>(form->EditSavePath), static_cast<QWidget*>(form->BitBtnBrowse),
              static_cast<QWidget*>(form->BitBtnOpen)})
            QVERIFY(!control->isEnabled());
        QCOMPARE(form->Registry().Read("SourcePath"), QString("Yes"));
        QCOMPARE(form->Registry().Read("CustomPath"), QString("No"));
        form->RadioCustomPath->click();
        QVERIFY(form->EditSavePath->isEnabled() && form->BitBtnBrowse->isEnabled() &&
                form->BitBtnOpen->isEnabled());
        QVERIFY(form->EditSavePath->hasFocus());
        QCOMPARE(form->Registry().Read("SourcePath"), QString("No"));
        QCOMPARE(form->Registry().Read("CustomPath"), QString("Yes"));

        // The folder browser fills the box; a cancelled one changes nothing.
        FRig->Dialogs.Folder = FRig->Folder.path();
        form->BitBtnBrowseClick();
        QCOMPARE(form->EditSavePath->text(), FRig->Folder.path());
        QCOMPARE(form->Registry().Read("SavePath"), FRig->Folder.path());
        FRig->Dialogs.Folder.clear();
        form->BitBtnBrowseClick();
        QCOMPARE(form->EditSavePath->text(), FRig->Folder.path());
    }

    void encryptChecksTheWindowFirst_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("sourceFolder");
        QTest::addColumn<QString>("folder"); // "@" stands for an existing folder
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        const QString noDocument = "You must choose a document to encrypt.";
        const QString noPassword = "You must choose a password.";
        const QString noFolder = "You must choose correct output path.";
        QTest::newRow("empty list") << 0 << "u"
                                    << "o" << false << "@" << noDocument << "";
        QTest::newRow("blank passwords")
            << 1 << " \t"
            << " " << false << "@" << noPassword << "textBoxOwnerPassword";
        QTest::newRow("empty folder") << 1 << "u"
                                      << "" << false << "" << noFolder << "EditSavePath";
        QTest::newRow("blank folder") << 1 << "u"
                                      << "" << false << "   " << noFolder << "EditSavePath";
        QTest::newRow("missing folder")
            << 1 << ""
            << "o" << false << "/no/such/folder" << noFolder << "EditSavePath";
        QTest::newRow("source folder, empty box") << 1 << "u"
                                                  << "o" << true << ""
                                                  << ""
                                                  << "";
        QTest::newRow("only an owner password") << 1 << ""
                                                << "o" << false << "@"
                                                << ""
                                                << "";
        QTest::newRow("only a user password") << 1 << "u"
                                              << "" << false << "@"
                                              << ""
                                              << "";
    }
    void encryptChecksTheWindowFirst() {
        QFETCH(int, files);
        QFETCH(QString, user);
        QFETCH(QString, owner);
        QFETCH(bool, sourceFolder);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        auto form = FormWithFiles(files);
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTemporaryDir output;
        form->textBoxUserPassword->setText(user);
        form->textBoxOwnerPassword->setText(owner);
        form->EditSavePath->setText(folder == "@" ? output.path() : folder);
        if (sourceFolder) form->RadioSourcePath->click();
        FRig->Dialogs.Messages.clear();
        Encrypt(*form);
        QVERIFY(!FRig->Dialogs.Messages.empty());
        const TMessage& shown = FRig->Dialogs.Messages.front();
        if (message.isEmpty()) {
            // The run started and ended with its closing message.
            QCOMPARE(shown.Caption, QString("Message!"));
            QCOMPARE(shown.Text, QString("PDF file(s) encrypted successfully."));
            QCOMPARE(shown.Icon, TMessageIcon::Information);
            QCOMPARE(form->RowText(0, TForm1::ColumnStatus), QString("Done!"));
        } else {
            QCOMPARE(FRig->Dialogs.Messages.size(), 1u);
            QCOMPARE(shown.Caption, QString("Warning"));
            QCOMPARE(shown.Icon, TMessageIcon::Warning);
            QCOMPARE(shown.Text, message);
            if (!focus.isEmpty()) QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        }
    }

    void encryptWhileBusyAsksToWait() {
        auto form = FormWithFiles(1);
        form->textBoxOwnerPassword->setText("o");
        form->RadioSourcePath->click();
        FRig->Dialogs.Messages.clear();
        form->BitBtnEncryptClick();
        QVERIFY(form->WorkerBusy());
        form->BitBtnEncryptClick();
        QTRY_VERIFY_WITH_TIMEOUT(!form->WorkerBusy(), 20000);
        QCOMPARE(FRig->Dialogs.Texts(),
                 QStringList({"Please wait until current request is finished.",
                              "PDF file(s) encrypted successfully."}));
    }

    void enterStartsEncryptFromTheBoxesAndTheList() {
        auto form = FormWithFiles(0);
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        for (QWidget* control :
             {static_cast<QWidget*>(form->textBoxUserPassword),
              static_cast<QWidget*>(form->EditSavePath), static_cast<QWidget*>(form->ListView1)}) {
            FRig->Dialogs.Messages.clear();
            control->setFocus();
            QTest::keyClick(control, Qt::Key_Return);
            QCOMPARE(FRig->Dialogs.Texts(),
                     QStringList({"You must choose a document to encrypt."}));
        }
    }

    void removeKeepsASelectionNearby() {
        auto form = FormWithFiles(5);
        QCOMPARE(form->RowCount(), 5);
        // Nothing selected.
        Select(*form, {});
        form->BitBtnRemoveClick();
        QCOMPARE(FRig->Dialogs.Texts().last(), QString("Please select a file to remove!"));
        QCOMPARE(form->RowCount(), 5);
        // Two rows: the row now at the first one's place is selected.
        Select(*form, {1, 3});
        form->BitBtnRemoveClick();
        QCOMPARE(Column(*form, TForm1::ColumnFileName),
                 QStringList({"file0.pdf", "file2.pdf", "file4.pdf"}));
        QCOMPARE(form->ListView1->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(form->ListView1->selectionModel()->selectedRows().front().row(), 1);
        QCOMPARE(form->StatusBarPanel0->text(), QString("File Count: 3"));
        QCOMPARE(form->StatusBarPanel1->text(), QString("Status: Ready."));
        // The last row: the new last row is selected.
        Select(*form, {2});
        form->BitBtnRemoveClick();
        QCOMPARE(form->ListView1->selectionModel()->selectedRows().front().row(), 1);
        // A removed file can be listed again.
        AddFiles(*form, FRig->Dialogs, {File("file4.pdf")});
        QCOMPARE(form->RowCount(), 3);
        // Everything.
        form->MenuItemSelectAllClick();
        form->BitBtnRemoveClick();
        QCOMPARE(form->RowCount(), 0);
        QCOMPARE(form->StatusBarPanel0->text(), QString("File Count: 0"));
        QCOMPARE(form->StatusBarPanel1->text(), QString("Status: Ready."));
        form->BitBtnRemoveClick();
        QCOMPARE(form->StatusBarPanel1->text(), QString("Status: No file."));
    }

    void clearAllAsksFirst() {
        auto form = FormWithFiles(2);
        FRig->Dialogs.Messages.clear();
        FRig->Dialogs.Answers = {QMessageBox::No};
        form->BitBtnClearAllClick();
        QCOMPARE(form->RowCount(), 2);
        QCOMPARE(FRig->Dialogs.Messages.front().Text,
                 QString("Are you sure to remove all the files?"));
        QCOMPARE(FRig->Dialogs.Messages.front().Icon, TMessageIcon::Confirmation);
        form->BitBtnClearAllClick();
        QCOMPARE(form->RowCount(), 0);
        QCOMPARE(form->StatusBarPanel0->text(), QString("File Count: 0"));
        QCOMPARE(form->StatusBarPanel1->text(), QString("Status: no file"));
        FRig->Dialogs.Messages.clear();
        form->BitBtnClearAllClick(); // an empty list asks nothing
        QVERIFY(FRig->Dialogs.Messages.empty());
        AddFiles(*form, FRig->Dialogs, {File("file0.pdf")});
        QCOMPARE(form->RowCount(), 1);
    }

    void listMenuFollowsTheListAndTheSelection_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("enabled"); // Clear All, Remove File, Select All, Open
        QTest::newRow("empty") << 0 << QList<int>{} << "----";
        QTest::newRow("one row, none selected") << 1 << QList<int>{} << "C---";
        QTest::newRow("one row selected") << 1 << QList<int>{0} << "CR-O";
        QTest::newRow("two rows, none selected") << 2 << QList<int>{} << "C-S-";
        QTest::newRow("two rows, one selected") << 2 << QList<int>{1} << "CRSO";
    }
    void listMenuFollowsTheListAndTheSelection() {
        QFETCH(int, files);
        QFETCH(QList<int>, selected);
        QFETCH(QString, enabled);
        auto form = FormWithFiles(files);
        Select(*form, selected);
        form->PopupMenuListPopup();
        const QString states = QString("%1%2%3%4")
                                   .arg(form->MenuItemClearAll->isEnabled() ? "C" : "-")
                                   .arg(form->MenuItemRemoveFile->isEnabled() ? "R" : "-")
                                   .arg(form->MenuItemSelectAll->isEnabled() ? "S" : "-")
                                   .arg(form->MenuItemOpen->isEnabled() ? "O" : "-");
        QCOMPARE(states, enabled);
        QVERIFY(form->MenuItemAddFiles->isEnabled() && form->MenuItemAddFolder->isEnabled());
        QCOMPARE(form->PopupMenuList->defaultAction(), form->MenuItemOpen);
    }

    void listKeysSelectAndRemove() {
        auto form = FormWithFiles(3);
        QTest::keyClick(form->ListView1, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(form->ListView1->selectionModel()->selectedRows().size(), 3);
        Select(*form, {0});
        QTest::keyClick(form->ListView1, Qt::Key_Delete);
        QCOMPARE(Column(*form, TForm1::ColumnFileName), QStringList({"file1.pdf", "file2.pdf"}));
    }

    void helpAboutAndTheOpenActions() {
        TShellRecorder shell;
        auto form = FormWithFiles(1);
        form->MenuItemHelpClick();
        QCOMPARE(shell.Opened.size(), 1);
        const QString guide = shell.Opened.front().toLocalFile();
        QCOMPARE(QFileInfo(guide).fileName(), QString("help.html"));
        QVERIFY2(QFileInfo(guide).size() > 1000, qPrintable(guide)); // a real guide
        QCOMPARE(QFileInfo(guide).absolutePath(),
                 QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());

        Select(*form, {0});
        form->MenuItemOpenClick();
        QCOMPARE(shell.Opened.last().toLocalFile(), File("file0.pdf"));
        form->EditSavePath->setText(FRig->Folder.path());
        form->BitBtnOpenClick();
        QCOMPARE(shell.Opened.last().toLocalFile(), FRig->Folder.path());

        form->FormAbout->LabelSupportClick();
        QCOMPARE(shell.Opened.last(), QUrl("mailto:" + sealdoc::MakerSupportAddress()));
        form->FormAbout->LabelWebsiteClick();
        QCOMPARE(shell.Opened.last(), QUrl(sealdoc::MakerWebSite()));
        QCOMPARE(form->FormAbout->size(), QSize(424, 223));

        FRig->Dialogs.Messages.clear();
        form->LabelMoreClick();
        QCOMPARE(FRig->Dialogs.Messages.front().Caption, QString("256-bit AES Encryption"));
        QCOMPARE(FRig->Dialogs.Messages.front().Icon, TMessageIcon::Information);
        QCOMPARE(FRig->Dialogs.Messages.front().Text,
                 "For additional security of Zud ideruredid algorithm 256-bit AES, PDF version "
                 "1.7 Adobe Extension Level 8 and Acrobat version X/XI support, please write to "
                 "us at " +
                     sealdoc::MakerSupportAddress() + ".");
    }
};

QTEST_MAIN(TestUnitMain)
#include "UnitMainTest.moc"
