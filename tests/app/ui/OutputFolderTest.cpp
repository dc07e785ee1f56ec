// Where a run writes: the output folder as typed (a missing one is made only when the user says
// so), and the folder tree of files taken in from a folder, kept below the output folder or
// flattened into it as the settings say.
#include "UiFixture.h"

#include "ui/UnitAddFolder.h"
#include "ui/UnitSettings.h"

#include <memory>

using namespace uifixture;
using sealdoc::TForm1;

class TestOutputFolder : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TWindowTestRig> FRig;

    QString File(const QString& name) const { return FRig->File(name); }

    std::unique_ptr<TForm1> NewForm() {
        auto form = std::make_unique<TForm1>();
        form->FormActivate();
        form->textBoxOwnerPassword->setText("owner");
        return form;
    }

private slots:
    void init() { FRig = std::make_unique<TWindowTestRig>(); }
    void cleanup() { FRig.reset(); }

    void aMissingFolderIsMadeOnlyWhenTheUserSaysSo_data() {
        QTest::addColumn<bool>("create");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }
    void aMissingFolderIsMadeOnlyWhenTheUserSaysSo() {
        QFETCH(bool, create);
        WritePdf(File("in/doc.pdf"));
        const QString existing = File("out");
        QDir().mkpath(existing);
        const QString missing = File("out/new/deeper");
        auto form = NewForm();
        form->EditSavePath->setText(existing);
        form->EditSavePath->setText(missing);
        AddFiles(*form, FRig->Dialogs, {File("in/doc.pdf")});
        FRig->Dialogs.Messages.clear();
        FRig->Dialogs.Answers = {create ? QMessageBox::Yes : QMessageBox::No};
        Encrypt(*form);

        QVERIFY(!FRig->Dialogs.Messages.empty());
        const TMessage& question = FRig->Dialogs.Messages.front();
        QCOMPARE(question.Icon, TMessageIcon::Confirmation);
        QCOMPARE(question.Text, "The folder \"" + missing + "\" does not exist. Create it?");
        // Whatever the answer, the box keeps what was typed and nothing goes elsewhere.
        QCOMPARE(form->EditSavePath->text(), missing);
        QVERIFY(FilesIn(existing).isEmpty());
        if (create) {
            QCOMPARE(FilesIn(missing), QStringList({"doc.pdf"}));
            QCOMPARE(form->RowText(0, TForm1::ColumnStatus), QString("Done!"));
            // Now that it exists it is remembered.
            QCOMPARE(form->Registry().Read("SavePath"), missing);
        } else {
            QCOMPARE(FRig->Dialogs.Messages.size(), 1u);
            QVERIFY(!QFileInfo::exists(File("out/new")));
            QCOMPARE(form->RowText(0, TForm1::ColumnStatus), QString("Ready"));
            QCOMPARE(form->Registry().Read("SavePath"), existing);
        }
    }

    void aFolderThatCannotBeMadeIsReportedAndNothingIsWritten() {
        WritePdf(File("in/doc.pdf"));
        const QString missing = File("in/doc.pdf/out"); // below a file
        auto form = NewForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->EditSavePath->setText(missing);
        AddFiles(*form, FRig->Dialogs, {File("in/doc.pdf")});
        FRig->Dialogs.Messages.clear();
        Encrypt(*form); // "Yes" to the question
        QCOMPARE(FRig->Dialogs.Texts(),
                 QStringList({"The folder \"" + missing + "\" does not exist. Create it?",
                              "The folder \"" + missing +
                                  "\" could not be created. Choose another output folder."}));
        QCOMPARE(QApplication::focusWidget(), form->EditSavePath);
        QCOMPARE(form->RowText(0, TForm1::ColumnStatus), QString("Ready"));
    }

    void folderTreeIsKeptUnlessAllResultsGoInOneFolder_data() {
        QTest::addColumn<bool>("oneFolder");
        QTest::addColumn<QStringList>("written"); // below the output folder
        QTest::newRow("tree kept") << false << QStringList({"a/doc.pdf", "b/doc.pdf", "top.pdf"});
        QTest::newRow("one folder") << true << QStringList({"doc.pdf", "top.pdf"});
    }
    void folderTreeIsKeptUnlessAllResultsGoInOneFolder() {
        QFETCH(bool, oneFolder);
        QFETCH(QStringList, written);
        for (const char* name : {"in/a/doc.pdf", "in/b/doc.pdf", "in/top.pdf"})
            WritePdf(File(name));
        QDir().mkpath(File("out"));
        auto form = NewForm();
        form->FormSettings->CheckBoxOneFolder->setChecked(oneFolder);
        form->FormSettings->BitBtnOKClick();
        AddFolder(*form, File("in"), true);
        QCOMPARE(form->RowCount(), 3);
        form->EditSavePath->setText(File("out"));
        FRig->Dialogs.Messages.clear();
        Encrypt(*form);

        QStringList found;
        QDirIterator files(File("out"), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) found.append(QDir(File("out")).relativeFilePath(files.next()));
        found.sort();
        QCOMPARE(found, written);
        // In one folder the second "doc.pdf" fails as a name collision and writes nothing.
        const QStringList status = Column(*form, TForm1::ColumnStatus);
        QCOMPARE(status.count("Done!"), written.size());
    }

    void includeSubfoldersAndTheLastFolderAreRemembered() {
        WritePdf(File("docs/sub/c.pdf"));
        {
            auto form = NewForm();
            AddFolder(*form, File("docs"), true);
            QCOMPARE(form->RowCount(), 1);
        }
        auto form = NewForm();
        QVERIFY(form->FormAddFolder->CheckBoxSubFolders->isChecked());
        QCOMPARE(form->FormAddFolder->SelectedFolder(), File("docs"));
        // The dialog can be left with Cancel.
        QTimer::singleShot(0, form.get(), [&] {
            auto* cancel = form->FormAddFolder->findChild<QPushButton*>("BitBtnCancel");
            QVERIFY(cancel != nullptr);
            QCOMPARE(cancel->text(), QString("Cancel"));
            cancel->click();
        });
        form->BitBtnAddFolderClick();
        QCOMPARE(form->RowCount(), 0);
    }
};

QTEST_MAIN(TestOutputFolder)
#include "OutputFolderTest.moc"
