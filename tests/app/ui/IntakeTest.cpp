// Taking files into the list: the file dialog, a folder with and without its subfolders, a
// drop, the command line; duplicates, encrypted and unreadable files; the size column; and a
// close of the program while an intake is busy.
#include "UiFixture.h"

#include "app/core/FileIntake.h"
#include "app/platform/BusyIndicator.h"
#include "app/ui/UnitAddFolder.h"
#include "app/ui/UnitMain.h"
#include "app/ui/UnitSettings.h"

#include <QElapsedTimer>
#include <QMimeData>

#include <memory>

using namespace uifixture;
using sealdoc::TForm1;

namespace {

const QString EncryptedNeedsPassword = "enc-aes128-userpw-cpdf.pdf";
const QString EncryptedOpensWithout = "enc-aes128-emptypw-rasteredge.pdf";

QString AlreadyEncrypted(const QString& path) {
    return QString::fromStdString(sealdoc::AlreadyEncryptedText(path.toStdString()));
}
QString NotReadable(const QString& path) {
    return QString::fromStdString(sealdoc::NotReadableText(path.toStdString()));
}

} // namespace

class TestIntake : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TWindowTestRig> FRig;

    QString File(const QString& name) const { return FRig->File(name); }

    static std::unique_ptr<TForm1> NewForm(const QString& commandLine = QString()) {
        auto form = std::make_unique<TForm1>(commandLine);
        form->FormActivate();
        return form;
    }

    // Takes a folder in through the add-folder dialog, as a person would.
    void AddFolder(TForm1& form, const QString& folder, bool subfolders) {
        QTimer::singleShot(0, &form, [&] {
            QVERIFY(form.FormAddFolder->isVisible());
            form.FormAddFolder->SelectFolder(folder);
            form.FormAddFolder->CheckBoxSubFolders->setChecked(subfolders);
            form.FormAddFolder->BitBtnOK->click();
        });
        form.BitBtnAddFolderClick();
        QTRY_VERIFY_WITH_TIMEOUT(!form.WorkerBusy(), 20000);
    }

    static void Drop(TForm1& form, const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &drop);
    }

private slots:
    void init() { FRig = std::make_unique<TWindowTestRig>(); }
    void cleanup() { FRig.reset(); }

    void sizeColumnText_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 bytes";
        QTest::newRow("1024") << qint64(1024) << "1024 bytes";
        QTest::newRow("1025") << qint64(1025) << "1 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1024 KB";
        QTest::newRow("5767168") << qint64(5767168) << "5.5 MB";
        QTest::newRow("3000000000") << qint64(3000000000) << "2.79 GB";
    }
    void sizeColumnText() {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(sealdoc::FileSizeText(size), text);
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(sealdoc::FileSizeText(size), QString(text).replace('.', ','));
        QLocale::setDefault(QLocale::c());
    }

    void addFilesAdmitsOnlyEncryptablePdfFiles() {
        WritePdf(File("two.pdf"), 2);
        WriteText(File("junk.pdf"), "this is no PDF at all\n");
        auto form = NewForm();
        const QStringList offered = {File("two.pdf"),
                                     Corpus(EncryptedNeedsPassword),
                                     File("junk.pdf"),
                                     File("two.pdf"),
                                     Corpus(EncryptedOpensWithout),
                                     File("missing.pdf"),
                                     FRig->Folder.path() + "/./two.pdf"};
        AddFiles(*form, FRig->Dialogs, offered);
        QCOMPARE(Column(*form, TForm1::ColumnFilePath),
                 QStringList({File("two.pdf"), FRig->Folder.path() + "/./two.pdf"}));
        QCOMPARE(form->RowText(0, TForm1::ColumnFileName), QString("two.pdf"));
        QCOMPARE(form->RowText(0, TForm1::ColumnPages), QString("2"));
        QCOMPARE(form->RowText(0, TForm1::ColumnFileSize),
                 sealdoc::FileSizeText(QFileInfo(File("two.pdf")).size()));
        QCOMPARE(form->RowText(0, TForm1::ColumnStatus), QString("Ready"));
        QCOMPARE(FRig->Dialogs.Texts(),
                 QStringList({AlreadyEncrypted(Corpus(EncryptedNeedsPassword)),
                              NotReadable(File("junk.pdf")),
                              AlreadyEncrypted(Corpus(EncryptedOpensWithout)),
                              "Document \"" + File("missing.pdf") + "\" does not exist."}));
        for (const TMessage& message : FRig->Dialogs.Messages) {
            QCOMPARE(message.Caption, QString("Warning"));
            QCOMPARE(message.Icon, TMessageIcon::Warning);
        }
        QCOMPARE(form->StatusBarPanel0->text(), QString("File Count: 2"));
        QCOMPARE(form->StatusBarPanel1->text(), QString("Status: Ready"));
        QVERIFY(form->ImageBusy->isHidden());

        // Listed files are not taken again, by any way in.
        FRig->Dialogs.Messages.clear();
        AddFiles(*form, FRig->Dialogs, {File("two.pdf")});
        Drop(*form, {File("two.pdf")});
        QTRY_VERIFY(!form->WorkerBusy());
        QCOMPARE(form->RowCount(), 2);
        QVERIFY(FRig->Dialogs.Messages.empty());
    }

    void promptSettingSilencesRefusals() {
        auto form = NewForm();
        form->FormSettings->CheckBoxEnPrompt->setChecked(true);
        AddFiles(*form, FRig->Dialogs,
                 {Corpus(EncryptedNeedsPassword), Corpus(EncryptedOpensWithout)});
        QCOMPARE(form->RowCount(), 0);
        QVERIFY(FRig->Dialogs.Messages.empty());
    }

    void addFolderWithAndWithoutSubfolders() {
        WritePdf(File("docs/b.pdf"));
        WritePdf(File("docs/a.PDF"));
        WriteText(File("docs/notes.txt"), "text");
        WritePdf(File("docs/sub/c.pdf"));
        WritePdf(File("docs/sub/deeper/d.pdf"));
        WritePdf(File("docs/.hidden/e.pdf"));
        WriteText(File("docs/broken.pdf"), "%PDF-1.4 and nothing else");
        QDir().mkpath(File("empty"));

        auto form = NewForm();
        AddFolder(*form, File("docs"), false);
        QCOMPARE(Column(*form, TForm1::ColumnFileName), QStringList({"a.PDF", "b.pdf"}));
        QCOMPARE(FRig->Dialogs.Texts(), QStringList({NotReadable(File("docs/broken.pdf"))}));
        QCOMPARE(form->StatusBarPanel1->text(), QString("Status: Ready."));

        // The subfolders follow their folder; listed files stay listed once.
        FRig->Dialogs.Messages.clear();
        form->FormSettings->CheckBoxEnPrompt->setChecked(true);
        AddFolder(*form, File("docs"), true);
        QCOMPARE(Column(*form, TForm1::ColumnFileName),
                 QStringList({"a.PDF", "b.pdf", "c.pdf", "d.pdf"}));
        QCOMPARE(form->RowText(2, TForm1::ColumnFilePath), File("docs/sub/c.pdf"));
        QVERIFY(FRig->Dialogs.Messages.empty());
        // The dialog keeps its state between uses.
        QVERIFY(form->FormAddFolder->CheckBoxSubFolders->isChecked());
        QCOMPARE(form->FormAddFolder->SelectedFolder(), File("docs"));

        form->StatusBarPanel1->setText("(before)");
        AddFolder(*form, File("empty"), true);
        QCOMPARE(form->RowCount(), 4);
        QCOMPARE(form->StatusBarPanel1->text(), QString("Status: Ready."));
    }

    void dropTakesPdfFilesByExtension() {
        WritePdf(File("report.PDF"));
        WritePdf(File("other.txt"));
        QDir().mkpath(File("folder"));
        QDir().mkpath(File("looks-like.pdf"));
        auto form = NewForm();
        Drop(*form,
             {File("folder"), File("other.txt"), File("report.PDF"), File("looks-like.pdf")});
        // While the drop is taken in, the program is busy and "Encrypt Pdf" is disabled.
        QVERIFY(form->WorkerBusy());
        bool encryptEnabled = true;
        FRig->Dialogs.OnMessage = [&](const TMessage&) {
            encryptEnabled = form->BitBtnEncrypt->isEnabled();
        };
        QTRY_VERIFY(!form->WorkerBusy());
        QVERIFY(!encryptEnabled);
        QVERIFY(form->BitBtnEncrypt->isEnabled());
        QCOMPARE(Column(*form, TForm1::ColumnFileName), QStringList({"report.PDF"}));
        // The folder with a PDF name is refused with a reason, the others silently.
        QCOMPARE(FRig->Dialogs.Messages.size(), 1u);
        QVERIFY(FRig->Dialogs.Messages.front().Text.contains(File("looks-like.pdf")));
        QCOMPARE(form->StatusBarPanel1->text(), QString("Status: Ready"));
        QCOMPARE(form->StatusBarPanel0->text(), QString("File Count: 1"));
    }

    void commandLineFileIsListedAtStart() {
        WritePdf(File("first.pdf"), 3);
        {
            auto form = NewForm(File("first.pdf"));
            QCOMPARE(Column(*form, TForm1::ColumnFilePath), QStringList({File("first.pdf")}));
            QCOMPARE(form->RowText(0, TForm1::ColumnPages), QString("3"));
            QCOMPARE(form->StatusBarPanel0->text(), QString("File Count: 1"));
            QCOMPARE(form->StatusBarPanel1->text(), QString("Status: Ready"));
        }
        // An encrypted one is neither listed nor reported.
        auto form = NewForm(Corpus(EncryptedNeedsPassword));
        QCOMPARE(form->RowCount(), 0);
        QVERIFY(FRig->Dialogs.Messages.empty());
    }

    void closingWhileAnIntakeIsBusyEndsTheProgram() {
        // Each refusal holds the intake a moment, so it is still busy when the close takes
        // effect a second after the request.
        const QString encrypted = Corpus(EncryptedNeedsPassword);
        QStringList offered;
        for (int i = 0; i < 400; ++i) offered.append(encrypted);
        auto form = NewForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        bool ended = false;
        form->OnTerminate = [&] { ended = true; };
        QElapsedTimer clock;
        FRig->Dialogs.OnMessage = [&](const TMessage& message) {
            if (message.Icon == TMessageIcon::Warning) QTest::qSleep(10);
            if (FRig->Dialogs.Messages.size() == 1) {
                clock.start();
                form->close(); // answered "Yes"
                QVERIFY(form->isHidden());
                QVERIFY(form->ClosePending());
            }
        };
        FRig->Dialogs.Files = offered;
        form->BitBtnAddFilesClick();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
        QVERIFY(form->Terminated());
        QVERIFY(clock.elapsed() >= 900);
        QVERIFY(!form->WorkerBusy());
        // The intake stopped at the cancellation, well before its last file.
        const auto refusals = std::count_if(
            FRig->Dialogs.Messages.begin(), FRig->Dialogs.Messages.end(),
            [](const TMessage& message) { return message.Icon == TMessageIcon::Warning; });
        QVERIFY2(refusals < 300, qPrintable(QString::number(refusals)));
        QCOMPARE(FRig->Dialogs.Messages[1].Text, QString("Are you sure to close?"));
    }

    void closeAnsweredNoKeepsTheWindow() {
        auto form = NewForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        FRig->Dialogs.Answers = {QMessageBox::No};
        form->close();
        QVERIFY(form->isVisible());
        form->close(); // "Yes" with nothing busy: the window closes
        QVERIFY(!form->isVisible());
        QVERIFY(!form->ClosePending());
    }
};

QTEST_MAIN(TestIntake)
#include "IntakeTest.moc"
