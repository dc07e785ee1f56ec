// Makes the pictures of the desktop program that the documentation shows, on whatever platform
// it is started with (offscreen or a virtual X server): the main window after a run with a
// failed and a repaired row, the question before a run that replaces originals, the settings,
// and a run in progress. The documents are copies of shared corpus files in a temporary folder
// (and links to one of them).
//
//   sealdoc-docs-screenshots CORPUS_PDF_FOLDER OUTPUT_FOLDER
#include "platform/Dialogs.h"
#include "ui/UnitMain.h"
#include "ui/UnitSettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtWidgets>

#include <cstdio>
#include <functional>

namespace {

QString Corpus;
QString Output;

void Save(QWidget* widget, const QString& name) {
    const QString path = QDir(Output).filePath(name);
    if (!widget->grab().save(path)) std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    std::printf("%s\n", qPrintable(path));
}

// Runs the event loop until `done` holds.
void WaitFor(const std::function<bool()>& done) {
    while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Answers each message box as it comes up with `answer`, after saving a picture of the one
// whose text contains `wanted`.
void AnswerBoxes(QMessageBox::StandardButton answer, const QString& wanted, const QString& name) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        if (!wanted.isEmpty() && box->text().contains(wanted)) Save(box, name);
        QAbstractButton* button = box->button(answer);
        if (button == nullptr) button = box->button(QMessageBox::Ok);
        if (button != nullptr) button->click();
    });
    timer->start(100);
}

void AddFiles(sealdoc::TForm1& form, const QStringList& files) {
    sealdoc::TDialogAnswers answers;
    answers.FilesToOpen = [files](const QString&) { return files; };
    sealdoc::SetDialogAnswers(answers);
    form.BitBtnAddFilesClick();
    WaitFor([&] { return !form.WorkerBusy(); });
    sealdoc::SetDialogAnswers({});
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CORPUS_PDF_FOLDER OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    Corpus = QString::fromLocal8Bit(argv[1]);
    Output = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QTemporaryDir work;
    const auto corpus = [](const char* name) { return QDir(Corpus).filePath(name); };
    // Copies in a folder of their own, so that no run or question can touch the corpus. Two
    // sources named alike from two folders: the later fails, as one output name.
    const auto copy = [&](const char* name, const QString& as) {
        QDir(work.path()).mkpath(QFileInfo(work.filePath(as)).path());
        QFile::copy(corpus(name), work.filePath(as));
        QFile::setPermissions(work.filePath(as), QFile::ReadOwner | QFile::WriteOwner);
        return work.filePath(as);
    };
    const QString first = copy("plain-pdftex.pdf", "Reports/2025/summary.pdf");
    const QString second = copy("plain-reportlab.pdf", "Reports/2026/summary.pdf");
    const QString letter = copy("plain-qt.pdf", "Reports/letter.pdf");
    // A copy cut short before its cross-reference table: repaired from its objects.
    const QString damaged = copy("plain-reportlab.pdf", "Reports/minutes.pdf");
    {
        QFile file(damaged);
        file.open(QIODevice::ReadWrite);
        const QByteArray bytes = file.readAll();
        file.resize(bytes.lastIndexOf("xref"));
    }
    const QString slides = copy("hybrid-word365.pdf", "Reports/slides.pdf");
    QDir(work.path()).mkpath("Encrypted");

    sealdoc::TForm1 form;
    form.OnTerminate = [] {};
    // As it opens on a 1280 by 900 screen.
    form.FitInto(QRect(0, 0, 1280, 900));
    form.resize(980, form.height());
    form.show();
    WaitFor([&] { return form.isVisible(); });
    form.textBoxUserPassword->setText("open sesame");
    form.textBoxOwnerPassword->setText("owner secret");
    form.CheckBoxAllwPrint->setChecked(true);
    form.EditSavePath->setText(work.filePath("Encrypted"));
    AnswerBoxes(QMessageBox::Ok, "", "");
    AddFiles(form, {letter, first, damaged, second, slides});

    // The window after a run.
    qDeleteAll(qApp->findChildren<QTimer*>());
    AnswerBoxes(QMessageBox::Ok, "Encrypted:", "sealdoc-run-summary.png");
    form.BitBtnEncryptClick();
    WaitFor([&] { return !form.WorkerBusy(); });
    QApplication::processEvents();
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 50);
    form.ListView1->clearSelection();
    Save(&form, "sealdoc-main-window.png");

    // The question before a run that replaces originals ("No" keeps them).
    qDeleteAll(qApp->findChildren<QTimer*>());
    form.RadioSourcePath->setChecked(true);
    AnswerBoxes(QMessageBox::No, "will be replaced", "sealdoc-replace-question.png");
    form.BitBtnEncryptClick();
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 50);
    form.RadioCustomPath->setChecked(true);

    // The settings.
    form.FormSettings->show();
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 50);
    Save(form.FormSettings, "sealdoc-settings.png");
    form.FormSettings->BitBtnCancelClick();

    // A run in progress: many names for one large document.
    qDeleteAll(qApp->findChildren<QTimer*>());
    form.BitBtnClearAll->setEnabled(true);
    AnswerBoxes(QMessageBox::Yes, "", "");
    form.BitBtnClearAllClick();
    QStringList many;
    QDir(work.path()).mkpath("Scans");
    for (int i = 1; i <= 30; ++i) {
        many << work.filePath(QString("Scans/scan-%1.pdf").arg(i, 2, 10, QChar('0')));
        QFile::link(corpus("linearized-3heights-117pages.pdf"), many.back());
    }
    AddFiles(form, many);
    qDeleteAll(qApp->findChildren<QTimer*>());
    form.BitBtnEncryptClick();
    WaitFor([&] { return form.RowText(3, sealdoc::TForm1::ColumnStatus) == "Encrypting..."; });
    for (int i = 0; i < 4; ++i) QApplication::processEvents(QEventLoop::AllEvents, 50);
    Save(&form, "sealdoc-run-in-progress.png");
    AnswerBoxes(QMessageBox::Ok, "", "");
    form.StopRun();
    WaitFor([&] { return !form.WorkerBusy(); });
    return 0;
}
