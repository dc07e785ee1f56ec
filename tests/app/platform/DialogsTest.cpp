// The message boxes as a person meets them: Enter presses the box's default button.
#include "app/platform/Dialogs.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>

using sealdoc::TMessageIcon;

Q_DECLARE_METATYPE(QMessageBox::StandardButton)

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void enterPressesTheDefaultButton_data() {
        QTest::addColumn<QMessageBox::StandardButton>("defaultButton");
        QTest::addColumn<QMessageBox::StandardButton>("pressed");
        QTest::newRow("a question, no default given") << QMessageBox::NoButton << QMessageBox::Yes;
        QTest::newRow("a question with No as default") << QMessageBox::No << QMessageBox::No;
    }
    void enterPressesTheDefaultButton() {
        QFETCH(QMessageBox::StandardButton, defaultButton);
        QFETCH(QMessageBox::StandardButton, pressed);
        bool answered = false;
        // Once the box is up, Enter goes to it.
        std::function<void()> pressEnter = [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr) {
                QTimer::singleShot(10, pressEnter);
                return;
            }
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
};

QTEST_MAIN(TestDialogs)
#include "DialogsTest.moc"
