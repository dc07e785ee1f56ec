// Where Help finds the user guide: beside the program (the build tree), else in the installed
// documentation folder found from the program's folder (<prefix>/bin/../share/doc/sealdoc).
#include "ui/UnitHelp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

using sealdoc::FirstReadableFile;
using sealdoc::TFormHelp;
using sealdoc::UserGuideCandidates;

namespace {

// A file of one line at `path`, its folders made.
void Write(const QString& path) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><body><p>Include Subfolders</p></body></html>\n");
}

} // namespace

class TestUserGuide : public QObject {
    Q_OBJECT

private:
    // An install prefix of this test's own: PREFIX/bin holds the program.
    QTemporaryDir FPrefix;

    QString Bin() const { return FPrefix.filePath("bin"); }
    QString Beside() const { return FPrefix.filePath("bin/help.html"); }
    QString Installed() const { return FPrefix.filePath("share/doc/sealdoc/help.html"); }

private slots:
    void init() {
        QVERIFY(FPrefix.isValid());
        QVERIFY(QDir(FPrefix.path()).removeRecursively());
        QVERIFY(QDir().mkpath(Bin()));
    }

    void theCandidatesAreBesideTheProgramThenInTheInstalledDocumentationFolder() {
        QCOMPARE(UserGuideCandidates(Bin(), "help.html"), QStringList({Beside(), Installed()}));
        // The program's folder as the system gives it, with a trailing separator or "..".
        QCOMPARE(UserGuideCandidates(Bin() + "/", "help.html"),
                 QStringList({Beside(), Installed()}));
        QCOMPARE(UserGuideCandidates(Bin() + "/../bin", "help.html"),
                 QStringList({Beside(), Installed()}));
    }

    void theGuideBesideTheProgramComesFirst() {
        Write(Installed());
        QCOMPARE(FirstReadableFile(UserGuideCandidates(Bin(), "help.html")), Installed());
        Write(Beside());
        QCOMPARE(FirstReadableFile(UserGuideCandidates(Bin(), "help.html")), Beside());
    }

    void aFolderOrNothingIsNoGuide() {
        QVERIFY(FirstReadableFile(UserGuideCandidates(Bin(), "help.html")).isEmpty());
        QVERIFY(QDir().mkpath(Beside())); // a folder named help.html is passed over
        QVERIFY(FirstReadableFile(UserGuideCandidates(Bin(), "help.html")).isEmpty());
        Write(Installed());
        QCOMPARE(FirstReadableFile(UserGuideCandidates(Bin(), "help.html")), Installed());
        QVERIFY(FirstReadableFile({}).isEmpty());
    }

    void helpShowsTheInstalledGuideWhenNoneLiesBesideTheProgram() {
        TFormHelp help(nullptr);
        QVERIFY(!help.ShowGuide(Beside()));
        QVERIFY(!help.isVisible());

        Write(Installed());
        QVERIFY(help.ShowGuide(Beside()));
        QVERIFY(help.isVisible());
        QCOMPARE(help.TextBrowserHelp->source().toLocalFile(), Installed());
        QVERIFY(help.TextBrowserHelp->toPlainText().contains("Include Subfolders"));
    }
};

QTEST_MAIN(TestUserGuide)
#include "UserGuideTest.moc"
