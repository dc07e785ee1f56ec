// The Status cell's short reason and the cut at whole words.
#include "ui/StatusCells.h"
#include "ui/MainPresenter.h"

#include <QFontMetrics>
#include <QTest>
#include <QtWidgets>

using sealdoc::ElideAtWords;
using sealdoc::ShortReason;

class TestStatusCells : public QObject {
    Q_OBJECT

private slots:
    void shortReasonKeepsTheHeartOfTheSentence_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown");
        const QString file = "/in/a: b.pdf"; // a colon and a space in the name itself
        const QString quoted = '"' + file + '"';
        QTest::newRow("already encrypted")
            << "Document " + quoted +
                   " is already encrypted. Please remove pdf security first to re-encrypt."
            << "already encrypted";
        QTest::newRow("missing") << "Document " + quoted + " does not exist."
                                 << "does not exist";
        QTest::newRow("why after a colon")
            << "Document " + quoted + " could not be encrypted: it is already encrypted."
            << "already encrypted";
        QTest::newRow("folder of the output")
            << "Document " + quoted +
                   " could not be saved as \"/out/a.pdf\": the folder "
                   "\"/out\" cannot be written."
            << "the folder \"out\" cannot be written";
        QTest::newRow("another file")
            << "Document " + quoted +
                   " was not encrypted: its output \"/out/x.pdf\" is already "
                   "the output of \"/in/one/x.pdf\"."
            << "its output \"x.pdf\" is already the output of \"x.pdf\"";
        QTest::newRow("no lead-in") << quoted + " is a folder, not a PDF document."
                                    << "a folder, not a PDF document";
        QTest::newRow("another file's sentence") << "The run could not start."
                                                 << "The run could not start";
    }
    void shortReasonKeepsTheHeartOfTheSentence() {
        QFETCH(QString, reason);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(ShortReason(reason.toStdString(), "/in/a: b.pdf")), shown);
    }

    void elidingCutsAtWholeWords() {
        const QFontMetrics metrics(QApplication::font());
        const QString text = "Failed: already encrypted by another program";
        QCOMPARE(ElideAtWords(text, metrics, metrics.horizontalAdvance(text)), text);
        const QString ellipsis(QChar(0x2026));
        const int room = metrics.horizontalAdvance("Failed: already encrypted" + ellipsis);
        QCOMPARE(ElideAtWords(text, metrics, room), "Failed: already encrypted" + ellipsis);
        QCOMPARE(ElideAtWords(text, metrics, room - 1), "Failed: already" + ellipsis);
        // Not even the first word fits: it is cut inside.
        const QString cut = ElideAtWords(text, metrics, metrics.horizontalAdvance("Fai"));
        QVERIFY(cut.endsWith(ellipsis) && !cut.contains(' '));
    }
};

QTEST_MAIN(TestStatusCells)
#include "StatusCellsTest.moc"
