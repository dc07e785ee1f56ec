// What the commands of sealdoc-cli share: usage errors, the option reader, messages.
#pragma once

#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sealdoc::cli {

// Exit statuses.
inline constexpr int ExitOk = 0;
inline constexpr int ExitSomeFilesNotDone = 1;
inline constexpr int ExitUsage = 2;
// A run ended by a signal: 128 + the signal's number, as shells report it.
inline constexpr int ExitSignalBase = 128;

// A wrong command line: reported with a pointer to the command's help, exit status 2.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ctrl-C while the program waited for input: it ends without doing anything.
class EInterrupted {};

// Text from documents, file names and reasons as one printable line for the terminal:
// invalid UTF-8 replaced, and control characters (C0, DEL and the C1 range U+0080..U+009F,
// which some terminals obey like escape sequences) shown as "?".
std::string TerminalText(std::string_view text);

// The system's sentence for an error number, starting with a small letter to follow a colon.
std::string LowerReason(int error);

// Writes to standard output; a failed write or flush is remembered, so that a command whose
// output was lost does not end as if it had succeeded.
void WriteOutput(std::string_view text);
// Flushes standard output; false, after saying why on standard error, when anything written
// to it was lost.
bool FinishOutput();
// Writes a command's help text; the exit status of the command.
int WriteHelp(std::string_view text);

std::string VersionText();

// Writes "sealdoc-cli: " and the message as one line on standard error.
void PrintError(std::string_view message);

struct TOptionSpec {
    std::string_view Long; // without "--"
    char Short = 0;        // 0: none
    bool TakesValue = false;
    bool Secret = false; // the value is wiped from the process's argument memory once read
};

struct TParsedArguments {
    std::map<std::string, std::string, std::less<>> Values; // the value of each option
    std::map<std::string, int, std::less<>> Flags;          // how often each flag was given
    std::vector<std::string> Positionals;

    bool Has(std::string_view name) const {
        return Values.find(name) != Values.end() || Flags.find(name) != Flags.end();
    }
    const std::string* Value(std::string_view name) const {
        const auto it = Values.find(name);
        return it == Values.end() ? nullptr : &it->second;
    }
};

// Reads "--name value", "--name=value", "-x value", "-xVALUE" and flags, anywhere among the
// positional arguments; "--" ends the options. argv[first] is the first argument read. An
// unknown option, a missing value, or an option given twice with different values raises
// EUsageError.
TParsedArguments ParseArguments(int argc, char** argv, int first,
                                std::span<const TOptionSpec> specs);

} // namespace sealdoc::cli
