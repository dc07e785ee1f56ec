/*
 * Shows a one-line bar on standard error and redraws it in place with a carriage return and an
 * erase-line escape. Started records the current file and Finished counts one more done; each then
 * redraws. Message erases the bar, prints its line and redraws the bar below it while files
 * remain. Close and the destructor erase the bar. FDrawn records whether a bar is on screen, so
 * Erase writes only when one is.
 */
#include "ProgressBar.h"

#include <cstdio>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace sealdoc::cli {

namespace {

constexpr std::size_t KBarWidth = 24;

std::size_t TerminalWidth() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO console{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &console)) {
        // The visible window's width, not the buffer's, which can be wider.
        const int columns = console.srWindow.Right - console.srWindow.Left + 1;
        if (columns > 0) return static_cast<std::size_t>(columns);
    }
#else
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    // 80 columns is used when the size cannot be learnt, for example when standard error is not a
    // terminal.
    return 80;
}

void Put(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// The end of a name that fits in width columns (a UTF-8 sequence counted as one column),
// with control characters shown as "?" so that a file name cannot steer the terminal.
std::string Tail(std::string_view name, std::size_t width) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
    std::string shown;
    // For a name longer than width, a width of 3 or less leaves shown empty.
    if (starts.size() <= width) {
        shown = name;
    } else if (width > 3) {
        // Keeps the last width - 3 characters after three dots. With width 10 and a 20-character
        // name, it keeps from starts[13] on, which is 7 characters.
        shown = "..." + std::string(name.substr(starts[starts.size() - (width - 3)]));
    }
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return shown;
}

} // namespace

TProgressBar::TProgressBar(bool enabled, std::size_t total) : FEnabled(enabled), FTotal(total) {}

TProgressBar::~TProgressBar() {
    Close();
}

void TProgressBar::Started(std::string_view source) {
    FCurrent = source;
    Draw();
}

void TProgressBar::Finished() {
    ++FDone;
    Draw();
}

void TProgressBar::Message(std::string_view line) {
    Erase();
    Put(line);
    Put("\n");
    // The bar is redrawn only while files remain, so a message after the last file has no finished
    // bar under it.
    if (FEnabled && FDone < FTotal) Draw();
    std::fflush(stderr);
}

void TProgressBar::Close() {
    Erase();
    std::fflush(stderr);
}

void TProgressBar::Draw() {
    if (!FEnabled) return;
    // A total of zero shows a full bar. Otherwise 3 of 8 files fill 3 * 24 / 8 = 9 cells.
    const std::size_t filled = FTotal == 0 ? KBarWidth : FDone * KBarWidth / FTotal;
    // \r returns to column 0 and ESC [K clears the rest of the line, so a shorter bar leaves
    // nothing of a longer one.
    std::string line = "\r\x1b[K[";
    line.append(filled, '#');
    line.append(KBarWidth - filled, '.');
    line += "] " + std::to_string(FDone) + "/" + std::to_string(FTotal);
    const std::size_t used =
        KBarWidth + 4 + std::to_string(FDone).size() + std::to_string(FTotal).size();
    const std::size_t width = TerminalWidth();
    // The name appears only with more than 8 columns to spare. It gets width - used - 5 columns,
    // which leaves its leading space and a margin before the line's end.
    if (!FCurrent.empty() && used + 8 < width) line += " " + Tail(FCurrent, width - used - 5);
    Put(line);
    std::fflush(stderr);
    FDrawn = true;
}

void TProgressBar::Erase() {
    if (!FDrawn) return;
    Put("\r\x1b[K");
    FDrawn = false;
}

} // namespace sealdoc::cli
