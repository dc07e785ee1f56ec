// sealdoc-cli: the command-line front end of the batch engine.
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include <cstdio>
#include <exception>
#include <string_view>

using namespace sealdoc::cli;

namespace {

int Help(std::string_view command) {
    if (command == "encrypt")
        std::fputs(EncryptHelp, stdout);
    else if (command == "info")
        std::fputs(InfoHelp, stdout);
    else
        std::fputs(MainHelp, stdout);
    return ExitOk;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    try {
        if (command.empty() || command == "--help" || command == "-h") return Help("");
        if (command == "help") return Help(argc > 2 ? argv[2] : "");
        if (command == "--version") {
            std::puts(VersionText().c_str());
            return ExitOk;
        }
        if (command == "encrypt") return RunEncrypt(argc, argv, 2);
        if (command == "info") return RunInfo(argc, argv, 2);
        throw EUsageError("unknown command \"" + std::string(command) + "\"");
    } catch (const EUsageError& e) {
        PrintError(e.what());
        const bool known = command == "encrypt" || command == "info";
        PrintError(std::string("try \"sealdoc-cli ") + (known ? std::string(command) + " " : "") +
                   "--help\"");
        return ExitUsage;
    } catch (const EInterrupted&) {
        PrintError("interrupted; nothing was done.");
        return ExitSomeFilesNotDone;
    } catch (const std::exception& e) {
        PrintError(std::string("unexpected error: ") + e.what());
        return ExitSomeFilesNotDone;
    }
}
