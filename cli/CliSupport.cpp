#include "CliSupport.h"

#include "Vellix0816.h"
#include "util/UserText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sealdoc::cli {

namespace {

// Overwrites an argument's text in place, so that it no longer shows in the process's
// command line (ps, /proc/PID/cmdline).
void Wipe(char* text) {
    if (text != nullptr) std::memset(text, '*', std::strlen(text));
}

// How many single-letter edits (insert, delete, replace, swap of neighbours) turn a into b.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The long option a name means: the option of that name, else the only one it begins (as
// getopt_long takes "--allo" for "--allow"). An ambiguous or unknown name is a usage error
// that lists the candidates or the nearest option.
const TOptionSpec& FindLong(std::span<const TOptionSpec> specs, std::string_view name) {
    std::vector<const TOptionSpec*> candidates;
    for (const TOptionSpec& spec : specs) {
        if (spec.Long == name) return spec;
        if (!name.empty() && spec.Long.starts_with(name)) candidates.push_back(&spec);
    }
    const std::string shown = "--" + std::string(name);
    if (candidates.size() == 1) return *candidates.front();
    if (candidates.size() > 1) {
        std::string list;
        for (const TOptionSpec* spec : candidates)
            list += (list.empty() ? "--" : ", --") + std::string(spec->Long);
        throw EUsageError("option " + shown + " is ambiguous: " + list);
    }
    const TOptionSpec* nearest = nullptr;
    std::size_t best = 0;
    for (const TOptionSpec& spec : specs) {
        const std::size_t distance = EditDistance(name, spec.Long);
        if (nearest == nullptr || distance < best) {
            nearest = &spec;
            best = distance;
        }
    }
    // A guess further away than a third of the name would suggest nonsense.
    if (nearest != nullptr && best <= std::max<std::size_t>(1, name.size() / 3))
        throw EUsageError("unknown option " + shown + "; did you mean --" +
                          std::string(nearest->Long) + "?");
    throw EUsageError("unknown option " + shown);
}

const TOptionSpec* FindShort(std::span<const TOptionSpec> specs, char name) {
    for (const TOptionSpec& spec : specs)
        if (spec.Short != 0 && spec.Short == name) return &spec;
    return nullptr;
}

// The option as the user may write it, for messages: "-o/--output-dir" or "--level".
std::string OptionName(const TOptionSpec& spec) {
    std::string name;
    if (spec.Short != 0) name = std::string("-") + spec.Short + "/";
    return name + "--" + std::string(spec.Long);
}

// The first failure of a write to standard output (its errno), or 0.
int GOutputError = 0;

} // namespace

std::string TerminalText(std::string_view text) {
    const std::string valid = ShowableText(text);
    std::string line;
    line.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        if (c < 0x20 || c == 0x7F) {
            line += '?';
        } else if (c == 0xC2 && i + 1 < valid.size() &&
                   static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            // U+0080..U+009F: the second byte of a valid sequence after 0xC2 is 0x80 or more.
            line += '?';
            ++i;
        } else {
            line += valid[i];
        }
    }
    return line;
}

std::string LowerReason(int error) {
    std::string reason = std::strerror(error);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
}

void WriteOutput(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && GOutputError == 0)
        GOutputError = errno != 0 ? errno : EIO;
}

bool FinishOutput() {
    if (std::fflush(stdout) != 0 && GOutputError == 0) GOutputError = errno != 0 ? errno : EIO;
    if (GOutputError == 0) return true;
    PrintError(std::string("standard output could not be written: ") + std::strerror(GOutputError));
    return false;
}

int WriteHelp(std::string_view text) {
    WriteOutput(text);
    return FinishOutput() ? ExitOk : ExitSomeFilesNotDone;
}

std::string VersionText() {
    return std::string("sealdoc-cli ") + SEALDOC_VERSION + " (" +
           ToUtf8(vellix::TVellix::LibraryLabel()).value_or("Vellix Library") + ")";
}

void PrintError(std::string_view message) {
    std::string line = "sealdoc-cli: ";
    line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

TParsedArguments ParseArguments(int argc, char** argv, int first,
                                std::span<const TOptionSpec> specs) {
    TParsedArguments parsed;
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        char* argument = argv[i];
        const std::string_view text(argument);
        if (optionsEnded || text == "-" || !text.starts_with('-')) {
            parsed.Positionals.emplace_back(text);
            continue;
        }
        if (text == "--") {
            optionsEnded = true;
            continue;
        }
        const TOptionSpec* spec = nullptr;
        char* inlineValue = nullptr;
        std::string shown;
        if (text.starts_with("--")) {
            const std::size_t equals = text.find('=');
            const std::string_view name = text.substr(
                2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
            spec = &FindLong(specs, name);
            shown = "--" + std::string(spec->Long);
            if (equals != std::string_view::npos) {
                if (!spec->TakesValue) throw EUsageError(shown + " takes no value");
                inlineValue = argument + equals + 1;
            }
        } else {
            // Short flags may be combined ("-rq"); an option that takes a value takes the
            // rest of the argument ("-j4", "-rj4") or, when nothing is left, the next one.
            std::size_t at = 1;
            for (;;) {
                shown = std::string("-") + text[at];
                spec = FindShort(specs, text[at]);
                if (spec == nullptr) throw EUsageError("unknown option " + shown);
                if (spec->TakesValue || at + 1 == text.size()) break;
                ++parsed.Flags[std::string(spec->Long)];
                ++at;
            }
            if (spec->TakesValue && at + 1 < text.size()) inlineValue = argument + at + 1;
        }
        const std::string name(spec->Long);
        if (!spec->TakesValue) {
            ++parsed.Flags[name];
            continue;
        }
        char* value = inlineValue;
        if (value == nullptr) {
            if (i + 1 >= argc) throw EUsageError(shown + " needs a value");
            value = argv[++i];
        }
        const auto [earlier, added] = parsed.Values.emplace(name, value);
        const bool differs = !added && earlier->second != value;
        if (spec->Secret) Wipe(value);
        if (differs) throw EUsageError(OptionName(*spec) + " is given twice with different values");
    }
    return parsed;
}

} // namespace sealdoc::cli
