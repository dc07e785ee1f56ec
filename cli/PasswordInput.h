// Passwords for sealdoc-cli: from files (the first line; "-" is standard input), from the
// command line, or typed at the terminal without echo. They are never written anywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sealdoc::cli {

// Reads passwords from files. Both passwords may come from standard input: each reads the
// next line, so "-" for both gives the first line to the first one read.
class TPasswordReader {
public:
    // The first line of the file without its line end and without a leading UTF-8 byte order
    // mark (on standard input: the first line read only), as UTF-16. Raises EUsageError,
    // naming the file and the reason, when it is a folder, cannot be read, is empty (its
    // first line holds nothing but spaces) or its text is not UTF-8; the message never holds
    // the text. What names the password in those messages ("the owner password").
    std::u16string FromFile(const std::string& path, std::string_view what = "the password");
    // Raises EUsageError when the text is not UTF-8.
    static std::u16string FromText(const std::string& text, const char* what);

private:
    bool FStdinAtEnd = false;
    int FStdinLines = 0; // lines taken from standard input so far
};

// Whether a terminal is attached on which passwords can be asked for.
bool CanPrompt();

// Asks on the terminal, without echo, for the user and the owner password, each typed twice
// when not empty. Raises EUsageError when the two entries differ and EInterrupted on Ctrl-C;
// nothing when the terminal could not be used.
struct TPromptedPasswords {
    std::u16string User;
    std::u16string Owner;
};
std::optional<TPromptedPasswords> PromptPasswords();

} // namespace sealdoc::cli
