// The desktop program: starts the GUI toolkit, creates the main window (with the About box, the
// add-folder dialog and the settings dialog), lists the PDF files named by the arguments (the
// desktop's "Open with" passes several), and runs until the window is closed.
#include "ui/UnitAbout.h"
#include "ui/UnitMain.h"
#include "util/NoCoreDumps.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QStyle>

int main(int argc, char* argv[]) {
    // The passwords typed and remembered must not end up in a core file.
    sealdoc::KeepOutOfCoreDumps();
    QApplication application(argc, argv);
    QApplication::setApplicationName("sealdoc");
    QApplication::setApplicationVersion(sealdoc::ProgramVersion());
    // Installed, the windows are those of the desktop entry sealdoc.desktop and carry the
    // icon "sealdoc" of the icon theme (none in the build tree).
    QGuiApplication::setDesktopFileName("sealdoc");
    QApplication::setWindowIcon(QIcon::fromTheme("sealdoc"));

    const QStringList arguments = QApplication::arguments();
    sealdoc::TForm1 form(arguments.mid(1));
    if (const QScreen* screen = QApplication::primaryScreen()) {
        form.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, form.size(),
                                             screen->availableGeometry()));
    }
    form.show();
    return QApplication::exec();
}
