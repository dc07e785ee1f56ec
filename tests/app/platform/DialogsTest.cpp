// The message boxes as a person meets them: Enter presses the box's default button; a box with
// a check box hands back its state, and a long text keeps the box short.
#include "platform/Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using sealdoc::TMessageIcon;

// This registration lets StandardButton serve as a QTest data column and a QFETCH type.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void enterPressesTheDefaultButton_data() {
        QTest::addColumn<QMessageBox::StandardButton>("defaultButton");
        QTest::addColumn<QMessageBox::StandardButton>("pressed");
        // With NoButton given as the default, Enter answers Yes, the first button passed.
        QTest::newRow("a question, no default given") << QMessageBox::NoButton << QMessageBox::Yes;
        QTest::newRow("a question with No as default") << QMessageBox::No << QMessageBox::No;
    }
    void enterPressesTheDefaultButton() {
        QFETCH(QMessageBox::StandardButton, defaultButton);
        QFETCH(QMessageBox::StandardButton, pressed);
        bool answered = false;
        // Once the box is up, Enter goes to it.
        std::function<void()> pressEnter = [&] {
            // ShowMessage blocks in the box's modal loop, and this callback runs inside that loop.
            // It polls every 10 ms until the box is the active modal widget, rescheduling itself
            // through the std::function it captures.
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr) {
                QTimer::singleShot(10, pressEnter);
                return;
            }
            // Proves the key reached a box, not that ShowMessage returned without showing one.
            answered = true;
            QTest::keyClick(box, Qt::Key_Return);
        };
        QTimer::singleShot(0, pressEnter);
        const QMessageBox::StandardButton result =
            sealdoc::ShowMessage(nullptr, TMessageIcon::Confirmation, "Confirm", "Go on?",
                                 QMessageBox::Yes | QMessageBox::No, defaultButton);
        QVERIFY(answered);
        QCOMPARE(result, pressed);
    }

    void checkBoxStateAndLongTexts_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("details");
        QTest::newRow("short") << 3 << false;
        // At 39 lines the whole text moves to the detailed text, and the shown text is cut short
        // but still starts with the first line. At 3 lines it stays whole, with no detailed text.
        QTest::newRow("39 lines") << 39 << true;
    }
    void checkBoxStateAndLongTexts() {
        QFETCH(int, lines);
        QFETCH(bool, details);
        QStringList text;
        for (int i = 1; i <= lines; ++i) text.append(QString("line %1").arg(i));
        bool seen = false;
        std::function<void()> answer = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                QTimer::singleShot(10, answer);
                return;
            }
            seen = true;
            QCOMPARE(box->checkBox()->text(), QString("Don't show these warnings"));
            QVERIFY(!box->checkBox()->isChecked());
            QCOMPARE(box->detailedText(), details ? text.join('\n') : QString());
            // A count of fewer than 20 line breaks means the shown text stays short.
            QCOMPARE(box->text().count('\n') < 20, true);
            QVERIFY(box->text().startsWith("line 1\n"));
            box->checkBox()->setChecked(true);
            // Clicking Ok ends the modal loop, and ShowMessageWithCheck then writes the check box
            // state into checked.
            box->button(QMessageBox::Ok)->click();
        };
        QTimer::singleShot(0, answer);
        bool checked = false;
        sealdoc::ShowMessageWithCheck(nullptr, TMessageIcon::Warning, "Warning", text.join('\n'),
                                      "Don't show these warnings", checked);
        QVERIFY(seen);
        QVERIFY(checked);
    }
};

// QTEST_MAIN builds a QApplication, which the message boxes need.
QTEST_MAIN(TestDialogs)
#include "DialogsTest.moc"
