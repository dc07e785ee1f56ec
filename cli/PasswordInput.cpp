#include "PasswordInput.h"

#include "CliSupport.h"
#include "util/UserText.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sealdoc::cli {

namespace {

// Longest first line accepted from a password file; longer ones are not passwords.
constexpr std::size_t KMaxPasswordLine = 64 * 1024;

// Reads up to the first line end (or the end of the file) from a descriptor, one byte at a
// time so that standard input is left exactly after the line. false on a read error.
bool ReadLine(int fd, std::string& line, bool& atEnd) {
    line.clear();
    atEnd = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) return false;
        if (n < 0) return false;
        if (n == 0) {
            atEnd = true;
            break;
        }
        if (c == '\n') break;
        line += c;
        if (line.size() > KMaxPasswordLine) return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// A byte order mark that some editors put at the start of a UTF-8 file; it is not part of
// the password. The bytes left behind are wiped like the rest of the line.
void DropByteOrderMark(std::string& line) {
    constexpr std::string_view Mark = "\xEF\xBB\xBF";
    if (!std::string_view(line).starts_with(Mark)) return;
    const std::size_t rest = line.size() - Mark.size();
    std::memmove(line.data(), line.data() + Mark.size(), rest);
    std::memset(line.data() + rest, 0, Mark.size());
    line.resize(rest);
}

void Scrub(std::string& text) {
    std::memset(text.data(), 0, text.size());
    text.clear();
}

volatile std::sig_atomic_t GPromptInterrupted = 0;

void OnPromptInterrupt(int) {
    GPromptInterrupted = 1;
}

// The terminal with echo turned off for as long as the object lives.
class TSilentTerminal {
public:
    explicit TSilentTerminal(int fd) : FFd(fd) {
        if (::tcgetattr(fd, &FSaved) != 0) return;
        termios silent = FSaved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        silent.c_lflag |= ECHONL;
        FActive = ::tcsetattr(fd, TCSAFLUSH, &silent) == 0;
    }
    ~TSilentTerminal() {
        if (FActive) ::tcsetattr(FFd, TCSAFLUSH, &FSaved);
    }
    TSilentTerminal(const TSilentTerminal&) = delete;
    TSilentTerminal& operator=(const TSilentTerminal&) = delete;
    bool Active() const { return FActive; }

private:
    int FFd;
    termios FSaved{};
    bool FActive = false;
};

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// One password typed without echo; nothing on interruption or a terminal error.
std::optional<std::string> Ask(int fd, std::string_view prompt) {
    TSilentTerminal silent(fd);
    if (!silent.Active()) return std::nullopt;
    WriteAll(fd, prompt);
    std::string line;
    bool atEnd = false;
    if (!ReadLine(fd, line, atEnd) || GPromptInterrupted) {
        Scrub(line);
        WriteAll(fd, "\n");
        return std::nullopt;
    }
    return line;
}

std::optional<std::u16string> AskTwice(int fd, std::string_view what) {
    std::optional<std::string> first =
        Ask(fd, "Enter the " + std::string(what) + " password (empty for none): ");
    if (!first) return std::nullopt;
    if (!TrimUserText(*first).empty()) {
        std::optional<std::string> again =
            Ask(fd, "Repeat the " + std::string(what) + " password: ");
        if (!again) {
            Scrub(*first);
            return std::nullopt;
        }
        const bool same = *again == *first;
        Scrub(*again);
        if (!same) {
            Scrub(*first);
            throw EUsageError("the two entries of the " + std::string(what) + " password differ");
        }
    }
    std::u16string password = TPasswordReader::FromText(*first, "the typed password");
    Scrub(*first);
    return password;
}

} // namespace

std::u16string TPasswordReader::FromFile(const std::string& path, std::string_view what) {
    std::string line;
    bool atEnd = false;
    const std::string named = "password file " + Quoted(TerminalText(path));
    if (path == "-") {
        const std::string lineNumber = std::to_string(FStdinLines + 1);
        const std::string ended =
            "standard input ended before line " + lineNumber + ", " + std::string(what);
        if (FStdinAtEnd) throw EUsageError(ended);
        if (!ReadLine(STDIN_FILENO, line, atEnd)) {
            const bool tooLong = line.size() > KMaxPasswordLine;
            Scrub(line);
            throw EUsageError(tooLong
                                  ? "line " + lineNumber + " of standard input, " +
                                        std::string(what) + ", is too long for a password"
                                  : std::string(what) + " could not be read from standard input");
        }
        FStdinAtEnd = atEnd;
        if (line.empty() && atEnd) throw EUsageError(ended);
        if (FStdinLines == 0) DropByteOrderMark(line);
        ++FStdinLines;
        if (TrimUserText(line).empty()) {
            Scrub(line);
            throw EUsageError("line " + lineNumber + " of standard input, " + std::string(what) +
                              ", is empty");
        }
    } else {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            throw EUsageError(named + " is a folder");
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw EUsageError(named + " cannot be read: " + LowerReason(errno));
        const bool read = ReadLine(fd, line, atEnd);
        const int readError = errno;
        ::close(fd);
        if (!read) {
            const bool tooLong = line.size() > KMaxPasswordLine;
            Scrub(line);
            throw EUsageError(named + (tooLong ? " has a first line too long for a password"
                                               : " cannot be read: " + LowerReason(readError)));
        }
        DropByteOrderMark(line);
        // An empty file is a mistake (a wrong file, or one not yet written), not a wish for
        // no password: leaving the option out gives an empty password.
        if (TrimUserText(line).empty()) {
            Scrub(line);
            throw EUsageError(named + " is empty");
        }
    }
    const std::string source = path == "-"
                                   ? std::string(what) + " on standard input"
                                   : std::string(what) + " in " + Quoted(TerminalText(path));
    std::u16string password = FromText(line, source.c_str());
    Scrub(line);
    return password;
}

std::u16string TPasswordReader::FromText(const std::string& text, const char* what) {
    std::optional<std::u16string> password = ToUtf16(text);
    if (!password) throw EUsageError(std::string(what) + " is not UTF-8 text");
    return std::move(*password);
}

bool CanPrompt() {
    return ::isatty(STDIN_FILENO) != 0;
}

std::optional<TPromptedPasswords> PromptPasswords() {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    // Ctrl-C while typing ends the prompt, and the terminal gets its echo back.
    struct sigaction interrupt {};
    struct sigaction savedInterrupt {};
    interrupt.sa_handler = OnPromptInterrupt;
    sigemptyset(&interrupt.sa_mask);
    GPromptInterrupted = 0;
    ::sigaction(SIGINT, &interrupt, &savedInterrupt);
    std::optional<TPromptedPasswords> result;
    try {
        std::optional<std::u16string> user = AskTwice(fd, "user");
        std::optional<std::u16string> owner = user ? AskTwice(fd, "owner") : std::nullopt;
        if (user && owner) result = TPromptedPasswords{std::move(*user), std::move(*owner)};
    } catch (...) {
        ::sigaction(SIGINT, &savedInterrupt, nullptr);
        ::close(fd);
        throw;
    }
    ::sigaction(SIGINT, &savedInterrupt, nullptr);
    ::close(fd);
    if (GPromptInterrupted) throw EInterrupted();
    return result;
}

} // namespace sealdoc::cli
