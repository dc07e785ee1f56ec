// The desktop program: starts the GUI toolkit, creates the main window (with the About box, the
// add-folder dialog and the settings dialog), lists the PDF files named by the arguments (the
// desktop's "Open with" passes several), and runs until the window is closed. "--help" and
// "--version" answer on the terminal without opening a window (nor needing a display).
#include "ui/UnitAbout.h"
#include "ui/UnitMain.h"
#include "util/NoCoreDumps.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QStyle>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* Usage =
    "Usage: sealdoc [FILE.pdf...]\n"
    "\n"
    "Encrypts PDF files in batches: lists the files named (as \"Open with\" does) in the\n"
    "window, where you choose the passwords, the level, the permissions and the output\n"
    "folder, and run. For scripts and servers use sealdoc-cli.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this text and exit\n"
    "  -v, --version  show the program's name and version and exit\n"
    "  --             every argument after it is a file, even one that starts with \"-\"\n";

// Answers "--help" or "--version" among the arguments before "--"; true when one was answered.
bool AnsweredOnTerminal(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0) return false;
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::fputs(Usage, stdout);
            return true;
        }
        if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0) {
            std::printf("%s\n%s\n", sealdoc::ProgramTitle().toUtf8().constData(),
                        sealdoc::MakerWebSite().toUtf8().constData());
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    // The passwords typed and remembered must not end up in a core file.
    sealdoc::KeepOutOfCoreDumps();
    if (AnsweredOnTerminal(argc, argv)) return 0;
    QApplication application(argc, argv);
    QApplication::setApplicationName("sealdoc");
    QApplication::setApplicationVersion(sealdoc::ProgramVersion());
    // Installed, the windows are those of the desktop entry sealdoc.desktop and carry the
    // icon "sealdoc" of the icon theme (none in the build tree).
    QGuiApplication::setDesktopFileName("sealdoc");
    QApplication::setWindowIcon(QIcon::fromTheme("sealdoc"));

    QStringList files = QApplication::arguments().mid(1);
    files.removeOne("--");
    sealdoc::TForm1 form(files);
    // Centred in the screen's free area, its frame and title bar included.
    if (const QScreen* screen = form.screen()) {
        const QSize framed = form.size() + QSize(16, 40);
        form.move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, framed,
                                      screen->availableGeometry())
                      .topLeft());
    }
    form.show();
    return QApplication::exec();
}
