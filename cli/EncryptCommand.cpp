// sealdoc-cli encrypt: the batch engine over files and folders named on the command line.
#include "app/core/BatchJob.h"
#include "app/core/FileIntake.h"
#include "app/core/PasswordRules.h"
#include "app/core/UserText.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/JsonWriter.h"
#include "cli/PasswordInput.h"
#include "cli/ProgressBar.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <unistd.h>

namespace sealdoc::cli {

namespace {

namespace fs = std::filesystem;

constexpr TOptionSpec EncryptOptions[] = {
    {"user-password-file", 0, true, false},
    {"owner-password-file", 0, true, false},
    {"user-password", 0, true, true},
    {"owner-password", 0, true, true},
    {"level", 0, true, false},
    {"allow", 0, true, false},
    {"output-dir", 'o', true, false},
    {"same-folder", 0, false, false},
    {"prefix", 0, true, false},
    {"suffix", 0, true, false},
    {"in-place", 0, false, false},
    {"no-stamp", 0, false, false},
    {"recursive", 'r', false, false},
    {"jobs", 'j', true, false},
    {"dry-run", 0, false, false},
    {"report", 0, true, false},
    {"quiet", 'q', false, false},
    {"help", 'h', false, false},
};

constexpr unsigned MaxJobs = 256;

// Set by Ctrl-C (or a termination request); the engine stops before the next file.
std::atomic<bool> GCancelRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnInterrupt(int) {
    if (GCancelRequested.exchange(true)) return;
    static const char message[] = "\nsealdoc-cli: stopping after the files in progress\n";
    const ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
}

// Ctrl-C and termination requests cancel the run for as long as the object lives.
class TInterruptGuard {
public:
    TInterruptGuard() {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &FSavedInterrupt);
        ::sigaction(SIGTERM, &action, &FSavedTerminate);
    }
    ~TInterruptGuard() {
        ::sigaction(SIGINT, &FSavedInterrupt, nullptr);
        ::sigaction(SIGTERM, &FSavedTerminate, nullptr);
    }
    TInterruptGuard(const TInterruptGuard&) = delete;
    TInterruptGuard& operator=(const TInterruptGuard&) = delete;

private:
    struct sigaction FSavedInterrupt {};
    struct sigaction FSavedTerminate {};
};

TPermissions ParseAllow(const std::string& list) {
    TPermissions permissions;
    bool none = false;
    std::size_t words = 0;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string word = TrimUserText(std::string_view(list).substr(start, comma - start));
        start = comma + 1;
        if (word.empty()) continue;
        ++words;
        if (word == "none") {
            none = true;
        } else if (word == "all") {
            for (const std::string_view each : PermissionWords)
                SetPermissionByWord(permissions, each);
        } else if (!SetPermissionByWord(permissions, word)) {
            throw EUsageError("unknown permission \"" + ShowableText(word) +
                              "\" in --allow (use print, print-high, copy, modify, annotate, "
                              "fill-forms, accessibility, assemble, all or none)");
        }
    }
    if (none && words > 1) throw EUsageError("--allow none cannot be combined with permissions");
    // Printing at full quality is printing: print-high alone allows both.
    if (permissions.HighQualityPrint) permissions.Print = true;
    return permissions;
}

unsigned ParseJobs(const std::string& text) {
    unsigned value = 0;
    bool valid = !text.empty() && text.size() <= 4;
    for (const char c : text) {
        if (c < '0' || c > '9')
            valid = false;
        else
            value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!valid || value < 1 || value > MaxJobs)
        throw EUsageError("--jobs needs a number from 1 to " + std::to_string(MaxJobs));
    return value;
}

unsigned DefaultJobs() {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : std::min(processors, MaxJobs);
}

// A reason or name as one printable line: invalid UTF-8 and control characters replaced.
std::string OneLine(std::string_view text) {
    std::string line = ShowableText(text);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return line;
}

struct TEncryptCommand {
    TBatchSettings Settings;
    std::vector<std::string> Paths;
    bool Recursive = false;
    unsigned Jobs = 1;
    bool Quiet = false;
    std::optional<std::string> Report;
    // What the run protects less than asked, said once before it starts and in the report.
    std::vector<std::string> Warnings;
};

void ReadPasswords(const TParsedArguments& args, TBatchSettings& settings) {
    const bool userFile = args.Has("user-password-file");
    const bool userText = args.Has("user-password");
    const bool ownerFile = args.Has("owner-password-file");
    const bool ownerText = args.Has("owner-password");
    if (userFile && userText)
        throw EUsageError("give the user password once: --user-password-file or --user-password");
    if (ownerFile && ownerText)
        throw EUsageError(
            "give the owner password once: --owner-password-file or --owner-password");
    TPasswordReader reader;
    if (userFile) settings.UserPassword = reader.FromFile(*args.Value("user-password-file"));
    if (userText)
        settings.UserPassword =
            TPasswordReader::FromText(*args.Value("user-password"), "the user password");
    if (ownerFile) settings.OwnerPassword = reader.FromFile(*args.Value("owner-password-file"));
    if (ownerText)
        settings.OwnerPassword =
            TPasswordReader::FromText(*args.Value("owner-password"), "the owner password");
    if (userFile || userText || ownerFile || ownerText || settings.DryRun || !CanPrompt()) return;
    std::optional<TPromptedPasswords> typed = PromptPasswords();
    if (!typed) throw EUsageError("the passwords could not be asked for on the terminal");
    settings.UserPassword = std::move(typed->User);
    settings.OwnerPassword = std::move(typed->Owner);
}

// A password the level cannot hold is a usage error, raised before any file is opened: the
// engine's sentence and the option that chooses the level taking any character.
void CheckPasswordsFit(const TBatchSettings& settings) {
    const std::pair<const std::u16string*, std::string_view> passwords[] = {
        {&settings.UserPassword, "user"}, {&settings.OwnerPassword, "owner"}};
    for (const auto& [password, role] : passwords) {
        std::optional<std::string> problem = PasswordProblem(*password, settings.Level, role);
        if (!problem) continue;
        if (LevelHasEightBitPasswords(settings.Level))
            *problem += " 256-bit AES is --level aes-256, the default.";
        throw EUsageError(*problem);
    }
}

// The owner-password warning first, then one note for each permission that rc4-40 cannot
// keep as asked. With no password at all (a dry run) there is nothing to warn about owners.
std::vector<std::string> RunWarnings(const TBatchSettings& settings) {
    std::vector<std::string> warnings;
    if (!TrimUserText(settings.UserPassword).empty()) {
        if (std::optional<std::string> warning = UnprotectedPermissionsWarning(
                settings.OwnerPassword, settings.Permissions, settings.Level))
            warnings.push_back(std::move(*warning));
    }
    for (std::string& note : LevelPermissionNotes(settings.Permissions, settings.Level))
        warnings.push_back(std::move(note));
    return warnings;
}

TEncryptCommand ParseEncrypt(const TParsedArguments& args) {
    TEncryptCommand command;
    TBatchSettings& settings = command.Settings;
    if (args.Positionals.empty()) throw EUsageError("name at least one PDF file or folder");
    command.Paths = args.Positionals;

    settings.Level = TEncryptionLevel::AES_256; // revision 6, what today's readers expect
    if (const std::string* level = args.Value("level")) {
        const std::optional<TEncryptionLevel> parsed = LevelFromName(*level);
        if (!parsed)
            throw EUsageError("--level must be rc4-40, rc4-128, aes-128 or aes-256 (the default)");
        settings.Level = *parsed;
    }
    if (const std::string* allow = args.Value("allow")) settings.Permissions = ParseAllow(*allow);

    const std::string* folder = args.Value("output-dir");
    const bool sameFolder = args.Has("same-folder");
    const bool inPlace = args.Has("in-place");
    if (const std::string* prefix = args.Value("prefix")) settings.Output.Prefix = *prefix;
    if (const std::string* suffix = args.Value("suffix")) settings.Output.Suffix = *suffix;
    if (folder != nullptr && sameFolder)
        throw EUsageError("choose one place for the outputs: -o DIR or --same-folder");
    if (folder != nullptr) {
        std::error_code error;
        if (TrimUserText(*folder).empty() || !fs::is_directory(fs::path(*folder), error))
            throw EUsageError("the output folder " + Quoted(OneLine(*folder)) + " does not exist");
        settings.Output.Place = TOutputPlace::ChosenFolder;
        settings.Output.Folder = *folder;
    } else if (sameFolder || inPlace) {
        settings.Output.Place = TOutputPlace::SourceFolder;
    } else {
        throw EUsageError("choose where the encrypted files go: -o DIR, --same-folder or "
                          "--in-place");
    }
    const bool noAffix = TrimUserText(settings.Output.Prefix).empty() &&
                         TrimUserText(settings.Output.Suffix).empty();
    if (sameFolder && noAffix && !inPlace) {
        throw EUsageError("with --same-folder and no --prefix or --suffix each encrypted file "
                          "would replace its source; give a --prefix or --suffix, or add "
                          "--in-place to replace the sources on purpose");
    }
    settings.AllowReplaceSource = inPlace;
    settings.Stamp = !args.Has("no-stamp");
    settings.DryRun = args.Has("dry-run");
    settings.DuplicateOutputs = TDuplicateOutputs::RefuseLater;
    command.Recursive = args.Has("recursive");
    command.Jobs = args.Value("jobs") ? ParseJobs(*args.Value("jobs")) : DefaultJobs();
    command.Quiet = args.Has("quiet");
    if (const std::string* report = args.Value("report")) command.Report = *report;
    return command;
}

std::string ReportText(const TEncryptCommand& command, const std::vector<TFileResult>& results) {
    TJsonWriter json;
    json.BeginObject();
    json.Key("program");
    json.String(VersionText());
    json.Key("level");
    json.String(LevelName(command.Settings.Level));
    json.Key("allow");
    json.BeginArray();
    for (const std::string_view word : PermissionWords)
        if (PermissionByWord(command.Settings.Permissions, word)) json.String(word);
    json.EndArray();
    json.Key("dry_run");
    json.Bool(command.Settings.DryRun);
    json.Key("warnings");
    json.BeginArray();
    for (const std::string& warning : command.Warnings) json.String(warning);
    json.EndArray();
    json.Key("files");
    json.BeginArray();
    std::map<std::string_view, std::uint64_t> counts;
    for (const TFileResult& result : results) {
        ++counts[StatusName(result.Status)];
        json.BeginObject();
        json.Key("source");
        json.String(result.Source);
        json.Key("output");
        json.String(result.Output);
        json.Key("pages");
        json.Number(static_cast<std::int64_t>(result.Pages));
        json.Key("status");
        json.String(StatusName(result.Status));
        json.Key("reason");
        json.String(result.Reason);
        json.Key("bytes_in");
        json.Number(result.BytesIn);
        json.Key("bytes_out");
        json.Number(result.BytesOut);
        json.Key("milliseconds");
        json.Number(result.Milliseconds);
        json.EndObject();
    }
    json.EndArray();
    json.Key("summary");
    json.BeginObject();
    json.Key("files");
    json.Number(static_cast<std::uint64_t>(results.size()));
    for (const TFileStatus status :
         {TFileStatus::Encrypted, TFileStatus::Ready, TFileStatus::Refused, TFileStatus::Failed,
          TFileStatus::Cancelled}) {
        json.Key(StatusName(status));
        json.Number(counts[StatusName(status)]);
    }
    json.EndObject();
    json.EndObject();
    return json.Text();
}

std::string Summary(const std::vector<TFileResult>& results, bool dryRun) {
    std::map<TFileStatus, std::size_t> counts;
    for (const TFileResult& result : results) ++counts[result.Status];
    const TFileStatus goal = dryRun ? TFileStatus::Ready : TFileStatus::Encrypted;
    std::string text = std::to_string(counts[goal]) + " of " + std::to_string(results.size()) +
                       (results.size() == 1 ? " file " : " files ") +
                       (dryRun ? "would be encrypted" : "encrypted");
    const std::pair<TFileStatus, const char*> others[] = {
        {TFileStatus::Refused, "refused"},
        {TFileStatus::Failed, "failed"},
        {TFileStatus::Cancelled, "not started (cancelled)"}};
    for (const auto& [status, label] : others)
        if (counts[status] != 0) text += ", " + std::to_string(counts[status]) + " " + label;
    return text + ".";
}

bool WriteAllTo(std::FILE* file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

} // namespace

int RunEncrypt(int argc, char** argv, int first) {
    const TParsedArguments args = ParseArguments(argc, argv, first, EncryptOptions);
    if (args.Has("help")) {
        std::fputs(EncryptHelp, stdout);
        return ExitOk;
    }
    TEncryptCommand command = ParseEncrypt(args);
    const bool reportToStdout = command.Report && *command.Report == "-";

    ReadPasswords(args, command.Settings);
    CheckPasswordsFit(command.Settings);
    if (std::optional<std::string> problem = CheckSettings(command.Settings))
        throw EUsageError(*problem);
    command.Warnings = RunWarnings(command.Settings);
    for (const std::string& warning : command.Warnings) PrintError("warning: " + OneLine(warning));

    // The report file is opened before any work, so that a wrong path stops the run early.
    std::FILE* reportFile = nullptr;
    if (command.Report && !reportToStdout) {
        reportFile = std::fopen(command.Report->c_str(), "w");
        if (reportFile == nullptr)
            throw EUsageError("the report file " + Quoted(OneLine(*command.Report)) +
                              " cannot be written: " + std::strerror(errno));
    }
    struct TCloser {
        std::FILE*& File;
        ~TCloser() {
            if (File) std::fclose(File);
        }
    } closeReport{reportFile};

    bool folderProblems = false;
    TIntakeList intake;
    for (const std::string& path : command.Paths) {
        std::error_code error;
        if (!path.empty() && fs::is_directory(fs::path(path), error)) {
            const TFolderListing listing = ListFolder(path, command.Recursive);
            for (const std::string& problem : listing.Problems) {
                PrintError(OneLine(problem));
                folderProblems = true;
            }
            for (const std::string& file : listing.Files) intake.Add(file);
        } else {
            intake.Add(path);
        }
    }
    const std::vector<std::string>& sources = intake.Paths();
    if (sources.empty() && !command.Quiet) PrintError("no PDF files found.");

    const bool dryRun = command.Settings.DryRun;
    TProgressBar progress(!command.Quiet && ::isatty(STDERR_FILENO) != 0, sources.size());
    TBatchCallbacks callbacks;
    callbacks.CancelRequested = [] { return GCancelRequested.load(); };
    callbacks.FileStarted = [&](std::size_t, const std::string& source) {
        progress.Started(OneLine(source));
    };
    callbacks.FileFinished = [&](std::size_t, const TFileResult& result) {
        progress.Finished();
        if (dryRun) return;
        if (result.Status == TFileStatus::Refused || result.Status == TFileStatus::Failed)
            progress.Message("sealdoc-cli: " + std::string(StatusName(result.Status)) + ": " +
                             OneLine(result.Reason));
    };

    std::vector<TFileResult> results;
    {
        TInterruptGuard interrupts;
        results = TBatchJob(command.Settings).Run(sources, callbacks, command.Jobs);
    }
    progress.Close();

    if (dryRun) {
        std::FILE* listing = reportToStdout ? stderr : stdout;
        for (const TFileResult& result : results) {
            std::string line;
            if (result.Status == TFileStatus::Ready)
                line = "ready    " + OneLine(result.Source) + " -> " + OneLine(result.Output) +
                       " (" + std::to_string(result.Pages) +
                       (result.Pages == 1 ? " page)\n" : " pages)\n");
            else
                line =
                    std::string(StatusName(result.Status)) + "  " + OneLine(result.Reason) + "\n";
            std::fputs(line.c_str(), listing);
        }
        std::fflush(listing);
    }
    if (!command.Quiet && !sources.empty()) PrintError(Summary(results, dryRun));

    bool reportWritten = true;
    if (command.Report) {
        const std::string text = ReportText(command, results);
        reportWritten = WriteAllTo(reportToStdout ? stdout : reportFile, text);
        if (reportFile != nullptr) {
            reportWritten = std::fclose(reportFile) == 0 && reportWritten;
            reportFile = nullptr;
        }
        if (!reportWritten) PrintError("the report could not be written completely.");
    }

    const TFileStatus goal = dryRun ? TFileStatus::Ready : TFileStatus::Encrypted;
    bool allDone = !folderProblems && reportWritten;
    for (const TFileResult& result : results) allDone = allDone && result.Status == goal;
    return allDone ? ExitOk : ExitSomeFilesNotDone;
}

} // namespace sealdoc::cli
