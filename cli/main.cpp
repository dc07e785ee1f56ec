// sealdoc-cli: the command-line front end of the batch engine.
#include "CliSupport.h"
#include "Commands.h"
#include "util/NoCoreDumps.h"
#include "util/UserText.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>
#ifdef _WIN32
#include <cwchar>
#include <windows.h>
#endif

using namespace sealdoc::cli;

namespace {

int Help(std::string_view command) {
    if (command == "encrypt") return WriteHelp(EncryptHelp());
    if (command == "info") return WriteHelp(InfoHelp);
    if (command == "decrypt") return WriteHelp(DecryptHelp);
    return WriteHelp(MainHelp);
}

} // namespace

namespace {

int Run(int argc, char** argv) {
    // Passwords and keys must not end up in a core file should the program crash.
    sealdoc::KeepOutOfCoreDumps();
#ifndef _WIN32
    // A file-size limit (ulimit -f) would end the whole run at the first large output; with
    // the signal ignored that write fails, the file is reported failed and the run goes on.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    const std::string_view command = argc > 1 ? argv[1] : "";
    try {
        if (argc <= 1) {
            // Nothing asked: the usage, as a wrong command line.
            std::fputs(MainHelp, stderr);
            return ExitUsage;
        }
        if (command == "--help" || command == "-h") return Help("");
        if (command == "help") return Help(argc > 2 ? argv[2] : "");
        if (command == "--version") {
            std::puts(VersionText().c_str());
            return ExitOk;
        }
        if (command == "encrypt") return RunEncrypt(argc, argv, 2);
        if (command == "info") return RunInfo(argc, argv, 2);
        if (command == "decrypt") return RunDecrypt(argc, argv, 2);
        throw EUsageError("unknown command \"" + std::string(command) + "\"");
    } catch (const EUsageError& e) {
        // Usage errors quote what was typed: shown without control characters.
        PrintError(TerminalText(e.what()));
        const bool known = command == "encrypt" || command == "info" || command == "decrypt";
        PrintError(std::string("try \"sealdoc-cli ") + (known ? std::string(command) + " " : "") +
                   "--help\"");
        return ExitUsage;
    } catch (const EInterrupted&) {
        PrintError("interrupted; nothing was done.");
        return ExitSignalBase + SIGINT;
    } catch (const std::exception& e) {
        PrintError("unexpected error: " + TerminalText(e.what()));
        return ExitSomeFilesNotDone;
    }
}

} // namespace

#ifdef _WIN32
// Windows hands the arguments over as UTF-16 (wmain, linked with -municode): they become the
// UTF-8 the rest of the program takes, once, here; the console shows UTF-8 output.
int wmain(int argc, wchar_t** wargv) {
    ::SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        const std::u16string wide(wargv[i], wargv[i] + std::wcslen(wargv[i]));
        std::optional<std::string> utf8 = sealdoc::ToUtf8(wide);
        if (!utf8) {
            PrintError("argument " + std::to_string(i) + " is not valid Unicode text");
            return ExitUsage;
        }
        arguments.push_back(std::move(*utf8));
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return Run(argc, argv.data());
}
#else
int main(int argc, char** argv) {
    return Run(argc, argv);
}
#endif
