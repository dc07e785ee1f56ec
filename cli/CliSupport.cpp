#include "cli/CliSupport.h"

#include "app/core/UserText.h"
#include "pdf/facade/Vellix0816.h"

#include <cstdio>
#include <cstring>

namespace sealdoc::cli {

namespace {

// Overwrites an argument's text in place, so that it no longer shows in the process's
// command line (ps, /proc/PID/cmdline).
void Wipe(char* text) {
    if (text != nullptr) std::memset(text, '*', std::strlen(text));
}

const TOptionSpec* FindLong(std::span<const TOptionSpec> specs, std::string_view name) {
    for (const TOptionSpec& spec : specs)
        if (spec.Long == name) return &spec;
    return nullptr;
}

const TOptionSpec* FindShort(std::span<const TOptionSpec> specs, char name) {
    for (const TOptionSpec& spec : specs)
        if (spec.Short != 0 && spec.Short == name) return &spec;
    return nullptr;
}

} // namespace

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
            shown = "--" + std::string(name);
            spec = FindLong(specs, name);
            if (spec != nullptr && equals != std::string_view::npos) {
                if (!spec->TakesValue) throw EUsageError(shown + " takes no value");
                inlineValue = argument + equals + 1;
            }
        } else {
            shown = std::string(text.substr(0, 2));
            spec = FindShort(specs, text[1]);
            if (spec != nullptr && text.size() > 2) {
                if (!spec->TakesValue) throw EUsageError("unknown option " + std::string(text));
                inlineValue = argument + 2;
            }
        }
        if (spec == nullptr) throw EUsageError("unknown option " + shown);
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
        parsed.Values[name] = value;
        if (spec->Secret) Wipe(value);
    }
    return parsed;
}

} // namespace sealdoc::cli
