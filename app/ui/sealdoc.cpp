// The desktop program: starts the GUI toolkit, creates the main window (with the About box, the
// add-folder dialog and the settings dialog), lists the PDF files named by the arguments (the
// desktop's "Open with" passes several), and runs until the window is closed.
#include "app/ui/UnitMain.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("sealdoc");
    QApplication::setApplicationVersion("1.0.1.4");

    const QStringList arguments = QApplication::arguments();
    sealdoc::TForm1 form(arguments.mid(1));
    if (const QScreen* screen = QApplication::primaryScreen()) {
        form.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, form.size(),
                                             screen->availableGeometry()));
    }
    form.show();
    return QApplication::exec();
}
