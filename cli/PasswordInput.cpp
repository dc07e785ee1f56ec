/*
 * Turns password sources into UTF-16 passwords: lines of files or of standard input through
 * TPasswordReader, and entries typed at the terminal through PromptPasswords. A line comes from
 * ReadLine on POSIX and on the file paths, or from the console reader at the Windows prompt.
 * FromText then converts it, and Scrub wipes the UTF-8 copy before the function returns or throws.
 * PromptPasswords opens the terminal and installs an interrupt handler that sets
 * GPromptInterrupted. It asks for the user password and then the owner password with AskTwice, and
 * restores the handler before it reports an interruption. TPasswordReader counts the lines taken
 * from standard input and whether that input ended, so each "-" read takes the next line.
 */
#include "PasswordInput.h"

#include "CliSupport.h"
#include "platform/FileSystem.h"
#include "util/SecureWipe.h"
#include "util/UserText.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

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
        const std::int64_t n = ReadDescriptor(fd, &c, 1);
        if (n < 0 && errno == EINTR) return false;
        if (n < 0) return false;
        if (n == 0) {
            atEnd = true;
            break;
        }
        // The newline is consumed but not kept. A last line with no newline still returns true,
        // with atEnd set.
        if (c == '\n') break;
        line += c;
        // The check comes after the append, so a failing line is KMaxPasswordLine + 1 bytes long.
        // FromFile uses that length to tell a line that is too long from a read error.
        if (line.size() > KMaxPasswordLine) return false;
    }
    // Only one trailing carriage return is dropped, so a line ending in \r\n gives the same
    // password as one ending in \n.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// A byte order mark that some editors put at the start of a UTF-8 file; it is not part of
// the password. The bytes left behind are wiped like the rest of the line.
void DropByteOrderMark(std::string& line) {
    constexpr std::string_view Mark = "\xEF\xBB\xBF";
    if (!std::string_view(line).starts_with(Mark)) return;
    // A line that is exactly the mark gives rest 0, and the line ends up empty.
    const std::size_t rest = line.size() - Mark.size();
    std::memmove(line.data(), line.data() + Mark.size(), rest);
    // After the memmove, the last three bytes are copies of the password's tail, so they are
    // zeroed before the resize hides them.
    std::memset(line.data() + rest, 0, Mark.size());
    line.resize(rest);
}

void Scrub(std::string& text) {
    // The bytes are zeroed in place first, because clear only changes the length.
    std::memset(text.data(), 0, text.size());
    text.clear();
}

#ifdef _WIN32

// The console, its input without echo for as long as the object lives. Typed text comes as
// UTF-16 from the console and is handed on as UTF-8.
class TPromptTerminal {
public:
    // Opens the console itself through CONIN$ and CONOUT$ rather than the standard handles. Open
    // reports whether both handles were obtained.
    TPromptTerminal()
        : FInput(::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr)),
          FOutput(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr)) {}
    ~TPromptTerminal() {
        if (FInput != INVALID_HANDLE_VALUE) ::CloseHandle(FInput);
        if (FOutput != INVALID_HANDLE_VALUE) ::CloseHandle(FOutput);
    }
    TPromptTerminal(const TPromptTerminal&) = delete;
    TPromptTerminal& operator=(const TPromptTerminal&) = delete;
    bool Open() const { return FInput != INVALID_HANDLE_VALUE && FOutput != INVALID_HANDLE_VALUE; }

    void Write(std::string_view text) {
        // Text that is not valid UTF-8 is written as nothing.
        const std::u16string wide = ToUtf16(text).value_or(std::u16string());
        DWORD written = 0;
        ::WriteConsoleW(FOutput, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }

    // One line typed without echo; nothing on interruption or a console error.
    std::optional<std::string> ReadSilently() {
        DWORD saved = 0;
        if (!::GetConsoleMode(FInput, &saved)) return std::nullopt;
        // Echo is turned off, while line input and processed input stay on, so the console edits
        // the line and Ctrl-C goes to the control handler instead of into the text.
        const DWORD silent = (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                             ENABLE_PROCESSED_INPUT;
        if (!::SetConsoleMode(FInput, silent)) return std::nullopt;
        std::u16string line;
        bool ended = false;
        // The loop stops at the line end, an interruption, a failed or empty read, or once the
        // line passes KMaxPasswordLine code units. Only the line end yields a result.
        while (!ended && !GPromptInterrupted && line.size() <= KMaxPasswordLine) {
            wchar_t buffer[256];
            DWORD read = 0;
            if (!::ReadConsoleW(FInput, buffer, 256, &read, nullptr) || read == 0) break;
            for (DWORD i = 0; i < read && !ended; ++i) {
                if (buffer[i] == L'\n')
                    ended = true;
                else if (buffer[i] != L'\r')
                    line += static_cast<char16_t>(buffer[i]);
            }
            // Each chunk is wiped once its characters are copied, so the typed text remains only
            // in line.
            WipeBytes(buffer, sizeof buffer);
        }
        ::SetConsoleMode(FInput, saved);
        // With echo off the Enter key is not shown, so a newline is written to move past the
        // prompt.
        Write("\n");
        std::optional<std::string> text =
            ended && !GPromptInterrupted ? ToUtf8(line) : std::nullopt;
        WipeBytes(line.data(), line.size() * sizeof(char16_t));
        return text;
    }

    // Written by OnPromptInterrupt and polled by ReadSilently. PromptPasswords resets it to 0
    // before the prompts.
    static volatile LONG GPromptInterrupted;

private:
    HANDLE FInput;
    HANDLE FOutput;
};

volatile LONG TPromptTerminal::GPromptInterrupted = 0;

// Ctrl-C while typing ends the prompt, and the console gets its echo back.
BOOL WINAPI OnPromptInterrupt(DWORD event) {
    // Other console events return FALSE, so they pass on to the other handlers.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    TPromptTerminal::GPromptInterrupted = 1;
    // TRUE keeps the process running, so ReadSilently can restore the console mode and
    // PromptPasswords can raise EInterrupted.
    return TRUE;
}

bool PromptInterrupted() {
    return TPromptTerminal::GPromptInterrupted != 0;
}

std::optional<std::string> Ask(TPromptTerminal& terminal, std::string_view prompt) {
    terminal.Write(prompt);
    return terminal.ReadSilently();
}

#else

volatile std::sig_atomic_t GPromptInterrupted = 0;

// Only sets the flag. The blocked read fails with EINTR because the action was installed without
// SA_RESTART, ReadLine returns false, and Ask gives nothing.
void OnPromptInterrupt(int) {
    GPromptInterrupted = 1;
}

// The terminal with echo turned off for as long as the object lives.
class TSilentTerminal {
public:
    explicit TSilentTerminal(int fd) : FFd(fd) {
        // If the attributes cannot be read, FActive stays false and Ask gives up instead of
        // prompting with echo on.
        if (::tcgetattr(fd, &FSaved) != 0) return;
        termios silent = FSaved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline, so the cursor leaves the prompt line when Enter is
        // pressed.
        silent.c_lflag |= ECHONL;
        // TCSAFLUSH discards input typed before the prompt, so earlier keystrokes do not become
        // part of the password.
        FActive = ::tcsetattr(fd, TCSAFLUSH, &silent) == 0;
    }
    ~TSilentTerminal() {
        // The saved attributes are put back only if they were changed.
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
        // Interrupted writes are retried. A failing or zero-byte write ends the output silently.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The terminal of the process, opened for the prompt.
class TPromptTerminal {
public:
    // Opens the process's controlling terminal, so prompting works even with redirected standard
    // streams. O_NOCTTY stops it becoming the controlling terminal, and O_CLOEXEC keeps it from
    // child processes.
    TPromptTerminal() : FFd(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}
    ~TPromptTerminal() {
        if (FFd >= 0) ::close(FFd);
    }
    TPromptTerminal(const TPromptTerminal&) = delete;
    TPromptTerminal& operator=(const TPromptTerminal&) = delete;
    bool Open() const { return FFd >= 0; }
    int Fd() const { return FFd; }

private:
    int FFd;
};

bool PromptInterrupted() {
    return GPromptInterrupted != 0;
}

// One password typed without echo; nothing on interruption or a terminal error.
std::optional<std::string> Ask(TPromptTerminal& terminal, std::string_view prompt) {
    const int fd = terminal.Fd();
    TSilentTerminal silent(fd);
    // Without echo turned off no prompt is shown, so a password is never typed visibly.
    if (!silent.Active()) return std::nullopt;
    WriteAll(fd, prompt);
    std::string line;
    bool atEnd = false;
    if (!ReadLine(fd, line, atEnd) || GPromptInterrupted) {
        Scrub(line);
        // This path ends without Enter having been echoed, so the newline is written here.
        WriteAll(fd, "\n");
        return std::nullopt;
    }
    return line;
}

#endif

std::optional<std::u16string> AskTwice(TPromptTerminal& terminal, std::string_view what) {
    std::optional<std::string> first =
        Ask(terminal, "Enter the " + std::string(what) + " password (empty for none): ");
    if (!first) return std::nullopt;
    // Only an entry that is not blank after TrimUserText is asked for again. The untrimmed text is
    // what becomes the password, so an entry of spaces is kept as spaces.
    if (!TrimUserText(*first).empty()) {
        std::optional<std::string> again =
            Ask(terminal, "Repeat the " + std::string(what) + " password: ");
        if (!again) {
            Scrub(*first);
            return std::nullopt;
        }
        const bool same = *again == *first;
        // Both entries are wiped before the mismatch is thrown, and the message holds only what
        // names the password.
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
        // Once standard input has ended, each further "-" is refused without reading.
        if (FStdinAtEnd) throw EUsageError(ended);
        if (!ReadLine(StdinDescriptor, line, atEnd)) {
            // Only a line that is too long holds more than KMaxPasswordLine bytes, so its length
            // tells the two failures apart.
            const bool tooLong = line.size() > KMaxPasswordLine;
            Scrub(line);
            throw EUsageError(tooLong
                                  ? "line " + lineNumber + " of standard input, " +
                                        std::string(what) + ", is too long for a password"
                                  : std::string(what) + " could not be read from standard input");
        }
        // This is recorded on success too: a last line without a newline leaves nothing for the
        // next "-".
        FStdinAtEnd = atEnd;
        // Reaching the end with nothing read means there was no such line. An empty line followed
        // by more input instead reaches the empty check below.
        if (line.empty() && atEnd) throw EUsageError(ended);
        // Only the first line of standard input can begin with a byte order mark.
        if (FStdinLines == 0) DropByteOrderMark(line);
        ++FStdinLines;
        if (TrimUserText(line).empty()) {
            Scrub(line);
            throw EUsageError("line " + lineNumber + " of standard input, " + std::string(what) +
                              ", is empty");
        }
    } else {
        // A folder is checked first, so the message says so instead of giving a read error.
        if (PathFactsOf(path).Kind == TPathKind::Folder) throw EUsageError(named + " is a folder");
        const int fd = OpenForReading(path, false);
        if (fd < 0) throw EUsageError(named + " cannot be read: " + LowerReason(errno));
        const bool read = ReadLine(fd, line, atEnd);
        // errno is kept before CloseDescriptor runs, so the reported reason is the read's.
        const int readError = errno;
        CloseDescriptor(fd);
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
    // This names the password for a UTF-8 error: "the owner password on standard input", or the
    // same followed by "in" and the quoted path.
    const std::string source = path == "-"
                                   ? std::string(what) + " on standard input"
                                   : std::string(what) + " in " + Quoted(TerminalText(path));
    std::u16string password = FromText(line, source.c_str());
    Scrub(line);
    return password;
}

// Fails only on text that is not UTF-8. The caller wipes its own text.
std::u16string TPasswordReader::FromText(const std::string& text, const char* what) {
    std::optional<std::u16string> password = ToUtf16(text);
    if (!password) throw EUsageError(std::string(what) + " is not UTF-8 text");
    return std::move(*password);
}

bool CanPrompt() {
    // The decision rests on standard input being a terminal, although the prompts go to /dev/tty
    // or the console.
    return IsTerminal(StdinDescriptor);
}

std::optional<TPromptedPasswords> PromptPasswords() {
    TPromptTerminal terminal;
    // With no terminal, this returns nothing before any handler is installed.
    if (!terminal.Open()) return std::nullopt;
        // Ctrl-C while typing ends the prompt, and the terminal gets its echo back.
#ifdef _WIN32
    TPromptTerminal::GPromptInterrupted = 0;
    ::SetConsoleCtrlHandler(OnPromptInterrupt, TRUE);
    const auto restore = [] { ::SetConsoleCtrlHandler(OnPromptInterrupt, FALSE); };
#else
    // Zero-initialized, so sa_flags lacks SA_RESTART and SIGINT interrupts the blocked read
    // instead of resuming it.
    struct sigaction interrupt {};
    struct sigaction savedInterrupt {};
    interrupt.sa_handler = OnPromptInterrupt;
    sigemptyset(&interrupt.sa_mask);
    GPromptInterrupted = 0;
    ::sigaction(SIGINT, &interrupt, &savedInterrupt);
    const auto restore = [&] { ::sigaction(SIGINT, &savedInterrupt, nullptr); };
#endif
    std::optional<TPromptedPasswords> result;
    try {
        std::optional<std::u16string> user = AskTwice(terminal, "user");
        // The owner prompt runs only if the user prompt gave a result. A missing result from
        // either gives no result.
        std::optional<std::u16string> owner = user ? AskTwice(terminal, "owner") : std::nullopt;
        if (user && owner) result = TPromptedPasswords{std::move(*user), std::move(*owner)};
    } catch (...) {
        // The earlier handler is restored on every exit, including the mismatch error thrown by
        // AskTwice.
        restore();
        throw;
    }
    restore();
    // An interruption takes precedence over any result, and it is raised only after the previous
    // SIGINT action or console handler is back.
    if (PromptInterrupted()) throw EInterrupted();
    return result;
}

} // namespace sealdoc::cli
