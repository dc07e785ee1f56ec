// sealdoc-cli encrypt and decrypt: the options of a run read into the engine's run plan, and
// the plan, its run and its report told on the terminal. Both commands are one batch run:
// decrypt writes copies in clear of protected files, with the same places and the same safety.
#include "CliSupport.h"
#include "Commands.h"
#include "LevelTexts.h"
#include "PasswordInput.h"
#include "ProgressBar.h"
#include "RunPaths.h"
#include "RunSignals.h"
#include "StdStreams.h"
#include "core/BatchJob.h"
#include "core/FileIntake.h"
#include "core/OutputLocks.h"
#include "core/ReportFile.h"
#include "core/RunPlan.h"
#include "core/RunReport.h"
#include "platform/FileSystem.h"
#include "util/UserText.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace sealdoc::cli {

namespace {

namespace fs = std::filesystem;

constexpr TOptionSpec KEncryptOptions[] = {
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
    {"force", 'f', false, false},
    {"no-clobber", 'n', false, false},
    {"no-stamp", 0, false, false},
    {"recursive", 'r', false, false},
    {"flat", 0, false, false},
    {"skip-encrypted", 0, false, false},
    {"source-password-file", 0, true, false},
    {"source-password", 0, true, true},
    {"object-streams", 0, true, false},
    {"jobs", 'j', true, false},
    {"dry-run", 0, false, false},
    {"report", 0, true, false},
    {"quiet", 'q', false, false},
    {"help", 'h', false, false},
};

// decrypt takes the options of encrypt that do not concern the new protection.
std::vector<TOptionSpec> DecryptOptions() {
    constexpr std::string_view KNewProtection[] = {"user-password-file",
                                                   "owner-password-file",
                                                   "user-password",
                                                   "owner-password",
                                                   "level",
                                                   "allow",
                                                   "no-stamp",
                                                   "skip-encrypted"};
    std::vector<TOptionSpec> options;
    for (const TOptionSpec& spec : KEncryptOptions)
        if (std::find(std::begin(KNewProtection), std::end(KNewProtection), spec.Long) ==
            std::end(KNewProtection))
            options.push_back(spec);
    return options;
}

constexpr unsigned KMaxJobs = 256;

vellix::TVellixObjectStreams ParseObjectStreams(const std::string& word) {
    if (word == "preserve") return vellix::TVellixObjectStreams::Preserve;
    if (word == "generate") return vellix::TVellixObjectStreams::Generate;
    if (word == "disable") return vellix::TVellixObjectStreams::Disable;
    throw EUsageError("--object-streams takes preserve, generate or disable");
}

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
    if (!valid || value < 1 || value > KMaxJobs)
        throw EUsageError("--jobs needs a number from 1 to " + std::to_string(KMaxJobs));
    return value;
}

unsigned DefaultJobs() {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : std::min(processors, KMaxJobs);
}

// A reason or name as one printable line: invalid UTF-8 and control characters replaced.
std::string OneLine(std::string_view text) {
    return TerminalText(text);
}

struct TEncryptCommand {
    TBatchSettings Settings;
    std::vector<std::string> Paths;
    // With -o and -r, each file keeps its folder below the listed folder; --flat puts every
    // output into the chosen folder itself.
    TPathIntake Intake;
    unsigned Jobs = 1;
    bool Quiet = false;
    std::optional<std::string> Report;
};

// The password of protected files, from --source-password-file or --source-password, as
// given (a file's line end is not part of it; the run tries it trimmed too). Read before the new
// passwords, so that "-" as a password file gives it the first line of standard input.
void ReadSourcePassword(const TParsedArguments& args, TBatchSettings& settings,
                        TPasswordReader& reader) {
    const bool file = args.Has("source-password-file");
    const bool text = args.Has("source-password");
    if (file && text)
        throw EUsageError("give the password of protected files once: --source-password-file "
                          "or --source-password");
    if (file)
        settings.SourcePassword =
            reader.FromFile(*args.Value("source-password-file"), "the password of protected files");
    if (text)
        settings.SourcePassword = TPasswordReader::FromText(*args.Value("source-password"),
                                                            "the password of protected files");
    if (settings.Action == TRunAction::Decrypt && !settings.SourcePassword)
        throw EUsageError("decrypt needs the owner password of the protected files: "
                          "--source-password-file FILE or --source-password PASSWORD");
}

void ReadPasswords(const TParsedArguments& args, TBatchSettings& settings) {
    TPasswordReader reader;
    ReadSourcePassword(args, settings, reader);
    if (settings.Action == TRunAction::Decrypt) return;
    const bool userFile = args.Has("user-password-file");
    const bool userText = args.Has("user-password");
    const bool ownerFile = args.Has("owner-password-file");
    const bool ownerText = args.Has("owner-password");
    if (userFile && userText)
        throw EUsageError("give the user password once: --user-password-file or --user-password");
    if (ownerFile && ownerText)
        throw EUsageError(
            "give the owner password once: --owner-password-file or --owner-password");
    if (userFile)
        settings.UserPassword =
            reader.FromFile(*args.Value("user-password-file"), "the user password");
    if (userText)
        settings.UserPassword =
            TPasswordReader::FromText(*args.Value("user-password"), "the user password");
    if (ownerFile)
        settings.OwnerPassword =
            reader.FromFile(*args.Value("owner-password-file"), "the owner password");
    if (ownerText)
        settings.OwnerPassword =
            TPasswordReader::FromText(*args.Value("owner-password"), "the owner password");
    if (userFile || userText || ownerFile || ownerText || settings.DryRun || !CanPrompt()) return;
    std::optional<TPromptedPasswords> typed = PromptPasswords();
    if (!typed) throw EUsageError("the passwords could not be asked for on the terminal");
    settings.UserPassword = std::move(typed->User);
    settings.OwnerPassword = std::move(typed->Owner);
}

// A refusal of the settings as a usage error; a password the level cannot hold gets the option
// that chooses the level taking any character.
EUsageError SettingsError(const TRunProblem& problem, TEncryptionLevel level) {
    std::string text = problem.Text;
    if (problem.Field != TRunField::None && LevelHasEightBitPasswords(level))
        text += AnyCharacterLevelAdvice();
    return EUsageError(text);
}

// The run's warnings as this program says them: the RC4 one names the option.
std::vector<std::string> WarningTexts(const TRunPlan& plan) {
    std::vector<std::string> texts;
    for (const TRunWarning& warning : plan.Warnings) {
        if (warning.Kind == TRunWarningKind::BrokenCipher)
            texts.push_back(WeakLevelWarning(plan.Settings.Level));
        else
            texts.push_back(warning.Text);
    }
    return texts;
}

// A folder problem as this program says it: one with PDF files only below it names -r.
std::string IntakeProblemText(const TIntakeProblem& problem) {
    if (problem.Kind == TIntakeProblemKind::OnlyInSubfolders) return problem.Text + ": add -r";
    return problem.Text;
}

TEncryptCommand ParseEncrypt(const TParsedArguments& args, TRunAction action) {
    TEncryptCommand command;
    TBatchSettings& settings = command.Settings;
    settings.Action = action;
    const std::string written = action == TRunAction::Decrypt ? "decrypted" : "encrypted";
    if (args.Positionals.empty()) throw EUsageError("name at least one PDF file or folder");
    command.Paths = args.Positionals;

    settings.Level = DefaultLevel;
    if (const std::string* level = args.Value("level")) {
        const std::optional<TEncryptionLevel> parsed = LevelFromName(*level);
        if (!parsed) throw EUsageError(UnknownLevelMessage());
        settings.Level = *parsed;
    }
    if (const std::string* allow = args.Value("allow")) settings.Permissions = ParseAllow(*allow);

    const std::string* folder = args.Value("output-dir");
    const bool sameFolder = args.Has("same-folder");
    const bool inPlace = args.Has("in-place");
    if (const std::string* prefix = args.Value("prefix")) settings.Output.Prefix = *prefix;
    if (const std::string* suffix = args.Value("suffix")) settings.Output.Suffix = *suffix;
    const std::pair<bool, const char*> conflicts[] = {
        {folder != nullptr && sameFolder,
         "-o/--output-dir and --same-folder cannot be combined: choose one place for the "
         "outputs"},
        {inPlace && folder != nullptr,
         "--in-place and -o/--output-dir cannot be combined: --in-place replaces each source "
         "where it is"},
        {inPlace && args.Has("prefix"),
         "--in-place and --prefix cannot be combined: --in-place keeps each source's name"},
        {inPlace && args.Has("suffix"),
         "--in-place and --suffix cannot be combined: --in-place keeps each source's name"},
    };
    for (const auto& [conflict, message] : conflicts)
        if (conflict) throw EUsageError(message);
    if (folder != nullptr) {
        if (TrimUserText(*folder).empty()) throw EUsageError("-o/--output-dir needs a folder name");
        if (std::optional<std::string> why = OutputFolderProblem(*folder))
            throw EUsageError("the output folder " + Quoted(OneLine(*folder)) + " " + *why);
        settings.Output.Place = TOutputPlace::ChosenFolder;
        settings.Output.Folder = *folder;
        // A missing output folder is made, with its parents, when the first output is written.
        settings.Output.MakeFolders = true;
    } else if (sameFolder || inPlace) {
        settings.Output.Place = TOutputPlace::SourceFolder;
    } else {
        throw EUsageError("choose where the " + written +
                          " files go: -o DIR, --same-folder or --in-place");
    }
    const bool noAffix = TrimUserText(settings.Output.Prefix).empty() &&
                         TrimUserText(settings.Output.Suffix).empty();
    if (sameFolder && noAffix && !inPlace) {
        throw EUsageError("with --same-folder and no --prefix or --suffix each " + written +
                          " file would replace its source; give a --prefix or --suffix, or "
                          "add --in-place to replace the sources on purpose");
    }
    settings.AllowReplaceSource = inPlace;
    settings.ReplaceReadOnlySources = args.Has("force");
    settings.ReplaceExisting = !args.Has("no-clobber");
    if (args.Has("force") && !inPlace)
        throw EUsageError("--force only applies with --in-place: it replaces read-only sources");
    if (inPlace && args.Has("no-clobber"))
        throw EUsageError("--in-place and --no-clobber cannot be combined: --in-place replaces "
                          "each source");
    settings.Stamp = !args.Has("no-stamp");
    settings.DryRun = args.Has("dry-run");
    settings.DuplicateOutputs = TDuplicateOutputs::RefuseLater;
    settings.SkipEncrypted = args.Has("skip-encrypted");
    if (settings.SkipEncrypted && (args.Has("source-password") || args.Has("source-password-file")))
        throw EUsageError("--skip-encrypted and --source-password cannot be combined: with the "
                          "password, protected files are protected anew instead of passed over");
    if (const std::string* streams = args.Value("object-streams"))
        settings.ObjectStreams = ParseObjectStreams(*streams);
    command.Intake.Recursive = args.Has("recursive");
    if (args.Has("flat") && !(command.Intake.Recursive && folder != nullptr))
        throw EUsageError("--flat needs -r/--recursive and -o/--output-dir: only then do the "
                          "outputs keep their subfolders");
    command.Intake.KeepFolders = command.Intake.Recursive && folder != nullptr && !args.Has("flat");
    command.Jobs = args.Value("jobs") ? ParseJobs(*args.Value("jobs")) : DefaultJobs();
    command.Quiet = args.Has("quiet");
    if (const std::string* report = args.Value("report")) command.Report = *report;
    return command;
}

std::string Summary(const std::vector<TFileResult>& results, bool dryRun, TRunAction action) {
    std::map<TFileStatus, std::size_t> counts;
    for (const TFileResult& result : results) ++counts[result.Status];
    const bool decrypt = action == TRunAction::Decrypt;
    const TFileStatus goal = dryRun    ? TFileStatus::Ready
                             : decrypt ? TFileStatus::Decrypted
                                       : TFileStatus::Encrypted;
    const std::string verb = decrypt ? "decrypted" : "encrypted";
    std::string text = std::to_string(counts[goal]) + " of " + std::to_string(results.size()) +
                       (results.size() == 1 ? " file " : " files ") +
                       (dryRun ? "would be " + verb : verb + " and verified");
    const std::pair<TFileStatus, const char*> others[] = {
        {TFileStatus::Skipped, decrypt ? "skipped (not encrypted)" : "skipped (already encrypted)"},
        {TFileStatus::Refused, "refused"},
        {TFileStatus::Failed, "failed"},
        {TFileStatus::Cancelled, "not started (cancelled)"}};
    for (const auto& [status, label] : others)
        if (counts[status] != 0) text += ", " + std::to_string(counts[status]) + " " + label;
    return text + ".";
}

// "-" among the sources reads one PDF from standard input; "-o -" writes the one encrypted
// file to standard output. Both go through the private files of streams; whether the output
// goes to standard output.
bool UseStdStreams(const TParsedArguments& args, TEncryptCommand& command, bool reportToStdout,
                   TStdStreams& streams) {
    TOutputNaming& output = command.Settings.Output;
    const bool toStdout = output.Place == TOutputPlace::ChosenFolder && output.Folder == "-";
    const bool fromStdin =
        std::find(command.Paths.begin(), command.Paths.end(), "-") != command.Paths.end();
    if (toStdout) {
        if (reportToStdout)
            throw EUsageError("-o - and --report - cannot both use standard output");
        std::error_code error;
        if (command.Paths.size() != 1 || fs::is_directory(FsPath(command.Paths[0]), error))
            throw EUsageError("-o - writes one file to standard output: name one PDF "
                              "file, not several or a folder");
        if (IsTerminal(StdoutDescriptor) && !command.Settings.DryRun)
            throw EUsageError("-o - would write a PDF file to the terminal: redirect standard "
                              "output, or name a folder");
    }
    if (fromStdin) {
        if (output.Place != TOutputPlace::ChosenFolder)
            throw EUsageError("\"-\" (standard input) has no folder of its own: use -o DIR or "
                              "-o -");
        const std::string* user = args.Value("user-password-file");
        const std::string* owner = args.Value("owner-password-file");
        if ((user != nullptr && *user == "-") || (owner != nullptr && *owner == "-"))
            throw EUsageError("standard input cannot hold both a password and the PDF file");
    }
    std::optional<std::string> problem;
    if (toStdout) {
        output.Folder = streams.OutputFolder(problem);
        output.MakeFolders = false;
        command.Intake.KeepFolders = false;
    }
    if (fromStdin && !problem) {
        const std::string file = streams.TakeStdin(problem);
        for (std::string& path : command.Paths)
            if (path == "-") path = file;
    }
    if (problem) throw EUsageError(*problem);
    return toStdout;
}

// The report is checked, and its folder made, before any work, so that a wrong path stops
// the run early and a mistyped one never replaces a file of the run. Whether the report goes
// to standard output after all (a name for it, such as /dev/stdout).
bool OpenReport(const std::string& report, const TRunPlan& plan, bool toStdout, TReportFile& file) {
    if (std::optional<std::string> clash = ReportClash(report, plan)) throw EUsageError(*clash);
    const std::string shown = "the report file " + Quoted(OneLine(report));
    if (std::optional<std::string> why = MakeReportFolder(report))
        throw EUsageError(shown + " cannot be written: its folder cannot be made: " + *why);
    if (std::optional<std::string> why = file.Open(report))
        throw EUsageError(shown + " cannot be written: " + *why);
    const bool reportToStdout = file.Kind() == TReportFile::TKind::StandardOutput;
    if (reportToStdout && toStdout)
        throw EUsageError("-o - and --report " + OneLine(report) +
                          " cannot both use standard output");
    return reportToStdout;
}

// What the progress display says of a finished file: a refusal or failure, and for a file
// written, the protection it had, its repairs and warnings.
void TellFinished(const TFileResult& result, const TBatchSettings& settings,
                  TProgressBar& progress) {
    if (result.Status == TFileStatus::Refused || result.Status == TFileStatus::Failed)
        progress.Message("sealdoc-cli: " + std::string(StatusName(result.Status)) + ": " +
                         OneLine(result.Reason) +
                         (result.Reason == AlreadyEncryptedText(result.Source)
                              ? " (--source-password with its owner password protects it "
                                "anew; --skip-encrypted passes over such files)"
                              : ""));
    if (!OutputWritten(result.Status)) return;
    if (const std::string change = ProtectionChangeText(result, settings); !change.empty()) {
        const std::size_t colon = change.find(':');
        progress.Message("sealdoc-cli: " + change.substr(0, colon) + ": " + OneLine(result.Source) +
                         change.substr(colon));
    }
    // A damaged file that was repaired, and what could not be done in full, are said even
    // though the file was encrypted.
    if (result.Repaired) {
        std::string repairs;
        for (const std::string& repair : result.Repairs)
            repairs += (repairs.empty() ? "" : "; ") + repair;
        progress.Message("sealdoc-cli: repaired: " + OneLine(result.Source) +
                         (repairs.empty() ? "" : ": " + OneLine(repairs)));
    }
    for (const std::string& warning : result.Warnings)
        progress.Message("sealdoc-cli: warning: " + OneLine(warning));
}

// A dry run's listing: each file ready with its output and pages, or its status and reason.
std::string DryRunListing(const std::vector<TFileResult>& results) {
    std::string listing;
    for (const TFileResult& result : results) {
        if (result.Status == TFileStatus::Ready)
            listing += "ready    " + OneLine(result.Source) + " -> " + OneLine(result.Output) +
                       " (" + std::to_string(result.Pages) +
                       (result.Pages == 1 ? " page)\n" : " pages)\n");
        else
            listing +=
                std::string(StatusName(result.Status)) + "  " + OneLine(result.Reason) + "\n";
    }
    return listing;
}

} // namespace

namespace {

int RunBatch(const TParsedArguments& args, TRunAction action) {
    TEncryptCommand command = ParseEncrypt(args, action);
    bool reportToStdout = command.Report && *command.Report == "-";
    TStdStreams streams;
    const bool toStdout = UseStdStreams(args, command, reportToStdout, streams);

    ReadPasswords(args, command.Settings);
    TRunPlan plan = MakeRunPlan(std::move(command.Settings));
    if (plan.Problem) throw SettingsError(*plan.Problem, plan.Settings.Level);
    const std::vector<std::string> warnings = WarningTexts(plan);
    for (const std::string& warning : warnings) PrintError("warning: " + OneLine(warning));

    // From here on Ctrl-C and termination requests are handled by the watching thread.
    StartSignalWatch();

    TakePaths(plan, command.Paths, command.Intake);
    for (const TIntakeProblem& problem : plan.IntakeProblems)
        PrintError(OneLine(IntakeProblemText(problem)));

    TReportFile reportFile;
    const TSharedWithWatch reportShared(reportFile);
    if (command.Report && !reportToStdout)
        reportToStdout = OpenReport(*command.Report, plan, toStdout, reportFile);

    const bool dryRun = plan.Settings.DryRun;
    TProgressBar progress(!command.Quiet && IsTerminal(StderrDescriptor), plan.Sources.size());
    TBatchCallbacks callbacks;
    callbacks.CancelRequested = [] { return CancelRequested(); };
    callbacks.FileStarted = [&](std::size_t, const std::string& source) {
        progress.Started(OneLine(streams.Shown(source)));
    };
    callbacks.FileFinished = [&](std::size_t, const TFileResult& finished) {
        progress.Finished();
        if (!dryRun) TellFinished(ShownResult(finished, streams), plan.Settings, progress);
    };

    TRunOutcome outcome;
    {
        TOutputLocks locks;
        const TSharedWithWatch shared(locks);
        if (command.Report && !reportToStdout && !dryRun && !reportFile.Folder().empty())
            locks.Sweep(reportFile.Folder());
        outcome = ExecuteRunPlan(plan, callbacks, command.Jobs, locks);
        // Temporaries that killed runs left in the folders written to were removed: said once.
        if (!command.Quiet)
            for (const std::string& notice : outcome.Notices)
                PrintError("note: " + OneLine(notice));
    }
    std::vector<TFileResult>& results = outcome.Files;
    progress.Close();
    bool sent = true;
    if (toStdout && !results.empty() && OutputWritten(results[0].Status))
        sent = streams.SendToStdout(results[0].Output);
    for (TFileResult& result : results) result = ShownResult(result, streams);

    bool outputWritten = true;
    if (dryRun) {
        const std::string listing = DryRunListing(results);
        if (reportToStdout) {
            std::fputs(listing.c_str(), stderr);
            std::fflush(stderr);
        } else {
            WriteOutput(listing);
            outputWritten = FinishOutput();
        }
    }
    if (!command.Quiet && !plan.Sources.empty())
        PrintError(Summary(results, dryRun, plan.Settings.Action));

    if (command.Report) {
        const std::string text = RunReportText(VersionText(), plan.Settings, warnings, results);
        if (reportToStdout) {
            WriteOutput(text);
            outputWritten = FinishOutput() && outputWritten;
        } else if (std::optional<std::string> why = reportFile.Commit(text)) {
            PrintError("the report file " + Quoted(OneLine(*command.Report)) +
                       " could not be written: " + *why);
            outputWritten = false;
        }
    }

    if (CancelRequested()) return ExitSignalBase + SIGINT;
    return outcome.Complete && outputWritten && sent ? ExitOk : ExitSomeFilesNotDone;
}

} // namespace

int RunEncrypt(int argc, char** argv, int first) {
    const TParsedArguments args = ParseArguments(argc, argv, first, KEncryptOptions);
    if (args.Has("help")) return WriteHelp(EncryptHelp());
    return RunBatch(args, TRunAction::Encrypt);
}

int RunDecrypt(int argc, char** argv, int first) {
    const TParsedArguments args = ParseArguments(argc, argv, first, DecryptOptions());
    if (args.Has("help")) return WriteHelp(DecryptHelp);
    return RunBatch(args, TRunAction::Decrypt);
}

} // namespace sealdoc::cli
