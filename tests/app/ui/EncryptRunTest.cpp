// The encryption run through the window: real files encrypted and checked with independent
// readers, rows that fail with their reason, the closing message, output names, and a close of
// the program while a run is busy.
#include "UiFixture.h"

#include "app/core/BatchJob.h"
#include "app/ui/UnitMain.h"
#include "app/ui/UnitSettings.h"
#include "pdf/facade/Vellix0816.h"

#include <QProcess>

#include <memory>

using namespace uifixture;
using sealdoc::TForm1;

namespace {

// The page count of an encrypted output, opened with its password; -1 when it does not open.
int PagesOf(const QString& path, const QString& password) {
    vellix::TVellix0816 facade;
    const std::u16string secret = password.toStdU16String();
    if (facade.LoadFromFile(path.toStdU16String(), &secret) == 0) return -1;
    return facade.PageCount();
}

} // namespace

class TestEncryptRun : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TWindowTestRig> FRig;

    QString File(const QString& name) const { return FRig->File(name); }

    static std::unique_ptr<TForm1> NewForm() {
        auto form = std::make_unique<TForm1>();
        form->FormActivate();
        return form;
    }

private slots:
    void init() { FRig = std::make_unique<TWindowTestRig>(); }
    void cleanup() { FRig.reset(); }

    void runEncryptsRealFilesAndReportsFailures() {
        const QString output = File("out");
        QDir().mkpath(output);
        WritePdf(File("vanishing.pdf"));
        auto form = NewForm();
        AddFiles(*form, FRig->Dialogs,
                 {Corpus("plain-reportlab.pdf"), File("vanishing.pdf"),
                  Corpus("deep-pagetree-pdfbox.pdf")});
        QCOMPARE(form->RowCount(), 3);
        QVERIFY(QFile::remove(File("vanishing.pdf"))); // gone before the run

        form->textBoxUserPassword->setText(" open sesame ");
        form->textBoxOwnerPassword->setText("owner pw");
        form->RadioButton128BitRC4->click();
        form->CheckBoxAllwPrint->click();
        form->CheckBoxAllwCopy->click();
        form->CheckBoxAllwFFill->click();
        form->EditSavePath->setText(output);
        FRig->Dialogs.Messages.clear();
        Encrypt(*form);

        const QStringList status = Column(*form, TForm1::ColumnStatus);
        QCOMPARE(status[0], QString("Done!"));
        QCOMPARE(status[1], "Failed: Document \"" + File("vanishing.pdf") + "\" does not exist.");
        QCOMPARE(status[2], QString("Done!"));
        QCOMPARE(FRig->Dialogs.Messages.size(), 1u);
        QCOMPARE(FRig->Dialogs.Messages[0].Caption, QString("Message!"));
        QCOMPARE(FRig->Dialogs.Messages[0].Text,
                 QString("2 PDF file(s) encrypted successfully, 1 failed. The Status column says "
                         "why."));
        QCOMPARE(form->StatusBarPanel1->text(), QString("Status: Finished."));
        QVERIFY(form->ProgressBar1->isHidden());
        QCOMPARE(form->ProgressBar1->value(), 0);
        QVERIFY(!QFile::exists(output + "/vanishing.pdf"));
        // The permission choices were recorded as the run started.
        QCOMPARE(form->Registry().Read("HighPrint"), QString("Yes"));
        QCOMPARE(form->Registry().Read("modify"), QString("No"));
        QCOMPARE(form->Registry().Read("formfill"), QString("Yes"));

        // Independent readers agree on the encryption, the passwords (trimmed), the
        // permissions, the pages and the stamp.
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(SEALDOC_PDF_VERIFY,
                     {Corpus("plain-reportlab.pdf"), output + "/plain-reportlab.pdf", "--level",
                      "rc4-128", "--user", "open sesame", "--owner", "owner pw", "--allow",
                      "print-high,copy,fill-forms", "--creator", "ZUD Ideruredid", "--producer",
                      QString::fromStdU16String(sealdoc::ProducerStamp()), "--pages", "2"});
        QVERIFY(verify.waitForFinished(120000));
        QVERIFY2(verify.exitCode() == 0, verify.readAll().constData());
        QCOMPARE(PagesOf(output + "/deep-pagetree-pdfbox.pdf", "open sesame"), 4);
    }

    void outputNamesComeFromTheWindow_data() {
        QTest::addColumn<bool>("sourceFolder");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expected"); // relative to the test folder
        QTest::newRow("chosen folder, suffix") << false << ""
                                               << " -Output "
                                               << "out/Report-Output.pdf";
        QTest::newRow("source folder, suffix") << true << ""
                                               << "-Output"
                                               << "in/Report-Output.pdf";
        QTest::newRow("source folder, prefix") << true << "enc_"
                                               << ""
                                               << "in/enc_Report.pdf";
    }
    void outputNamesComeFromTheWindow() {
        QFETCH(bool, sourceFolder);
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);
        QFETCH(QString, expected);
        WritePdf(File("in/Report.PDF"), 2);
        QDir().mkpath(File("out"));
        auto form = NewForm();
        AddFiles(*form, FRig->Dialogs, {File("in/Report.PDF")});
        form->textBoxOwnerPassword->setText("o");
        form->EditSavePath->setText(File("out"));
        if (sourceFolder) form->RadioSourcePath->click();
        form->FormSettings->EditPrefix->setText(prefix);
        form->FormSettings->EditSuffix->setText(suffix);
        form->FormSettings->BitBtnOKClick();
        Encrypt(*form);
        QCOMPARE(form->RowText(0, TForm1::ColumnStatus), QString("Done!"));
        QCOMPARE(PagesOf(File(expected), ""), 2);
        QCOMPARE(QDir(File("out")).entryList(QDir::Files).size() +
                     QDir(File("in")).entryList(QDir::Files).size(),
                 2);
    }

    void sameOutputNameKeepsTheLaterFile() {
        WritePdf(File("one/x.pdf"), 1);
        WritePdf(File("two/x.pdf"), 3);
        QDir().mkpath(File("out"));
        auto form = NewForm();
        AddFiles(*form, FRig->Dialogs, {File("one/x.pdf"), File("two/x.pdf")});
        form->textBoxOwnerPassword->setText("o");
        form->EditSavePath->setText(File("out"));
        Encrypt(*form);
        QCOMPARE(Column(*form, TForm1::ColumnStatus), QStringList({"Done!", "Done!"}));
        QCOMPARE(PagesOf(File("out/x.pdf"), ""), 3);
    }

    void blankNamesInTheSourceFolderReplaceTheSource() {
        WritePdf(File("in/doc.pdf"), 2);
        auto form = NewForm();
        AddFiles(*form, FRig->Dialogs, {File("in/doc.pdf")});
        form->textBoxUserPassword->setText("u");
        form->textBoxOwnerPassword->setText("o");
        form->RadioSourcePath->click();
        FRig->Dialogs.Messages.clear();
        Encrypt(*form); // the question is answered "Yes"
        QCOMPARE(FRig->Dialogs.Messages.size(), 2u);
        QCOMPARE(FRig->Dialogs.Messages[0].Icon, TMessageIcon::Confirmation);
        QVERIFY(FRig->Dialogs.Messages[0].Text.startsWith("1 of the 1 listed PDF file(s) will be "
                                                          "replaced"));
        QCOMPARE(form->RowText(0, TForm1::ColumnStatus), QString("Done!"));
        QCOMPARE(PagesOf(File("in/doc.pdf"), ""), -1); // needs its password now
        QCOMPARE(PagesOf(File("in/doc.pdf"), "u"), 2);
        QCOMPARE(QDir(File("in")).entryList(QDir::Files), QStringList({"doc.pdf"}));
    }

    void aes256TakesAnyCharacterAndWritesRevision6() {
        const QString output = File("out");
        QDir().mkpath(output);
        auto form = NewForm();
        AddFiles(*form, FRig->Dialogs, {Corpus("plain-reportlab.pdf")});
        const QString user = QString::fromUtf8("пароль");
        const QString owner = QString::fromUtf8("владелец €");
        form->RadioButton256BitAES->click();
        form->textBoxUserPassword->setText(user);
        form->textBoxOwnerPassword->setText(owner);
        form->CheckBoxAllwPrint->click();
        form->CheckBoxAllwAssemble->click();
        form->EditSavePath->setText(output);
        Encrypt(*form);
        QCOMPARE(form->RowText(0, TForm1::ColumnStatus), QString("Done!"));
        const QString encrypted = output + "/plain-reportlab.pdf";

        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(SEALDOC_PDF_VERIFY,
                     {Corpus("plain-reportlab.pdf"), encrypted, "--level", "aes-256", "--user",
                      user, "--owner", owner, "--allow", "print-high,assemble", "--pages", "1"});
        QVERIFY(verify.waitForFinished(120000));
        QVERIFY2(verify.exitCode() == 0, verify.readAll().constData());
        // Revision 6, not the deprecated revision 5.
        QProcess show;
        show.start("qpdf", {"--show-encryption", "--password=" + owner, encrypted});
        QVERIFY(show.waitForFinished(60000));
        QVERIFY2(show.readAllStandardOutput().contains("R = 6"), "not revision 6");
    }

    void closingWhileARunIsBusyEndsTheProgram() {
        // Many links to a large file keep the run busy past the close.
        const QString large = Corpus("linearized-3heights-117pages.pdf");
        QStringList sources;
        for (int i = 0; i < 60; ++i) {
            sources.append(File(QString("in/copy%1.pdf").arg(i, 2, 10, QChar('0'))));
            QDir().mkpath(File("in"));
            QVERIFY(QFile::link(large, sources.back()));
        }
        QDir().mkpath(File("out"));
        auto form = NewForm();
        AddFiles(*form, FRig->Dialogs, sources);
        QCOMPARE(form->RowCount(), 60);
        form->textBoxOwnerPassword->setText("o");
        form->EditSavePath->setText(File("out"));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        bool ended = false;
        form->OnTerminate = [&] { ended = true; };
        FRig->Dialogs.Messages.clear();
        form->BitBtnEncryptClick();
        QTRY_VERIFY(form->RowText(0, TForm1::ColumnStatus) == "Done!");
        form->close();
        QVERIFY(form->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QVERIFY(!form->WorkerBusy());
        // No closing message; the files started were finished, the rest never begun.
        QCOMPARE(FRig->Dialogs.Texts(), QStringList({"Are you sure to close?"}));
        const QStringList status = Column(*form, TForm1::ColumnStatus);
        const auto done = status.count("Done!");
        QVERIFY2(done < 60, qPrintable(status.join(',')));
        for (qsizetype i = 0; i < status.size(); ++i)
            QCOMPARE(status[i], QString(i < done ? "Done!" : "Ready"));
        QCOMPARE(QDir(File("out")).entryList(QDir::Files).size(), done);
    }
};

QTEST_MAIN(TestEncryptRun)
#include "EncryptRunTest.moc"
