// sealdoc-cli encrypt: the batch engine over files and folders named on the command line.
#include "core/BatchJob.h"
#include "core/FileIntake.h"
#include "core/OutputLocks.h"
#include "core/PasswordRules.h"
#include "core/PathIdentity.h"
#include "util/UserText.h"
#include "CliSupport.h"
#include "Commands.h"
#include "JsonWriter.h"
#include "LevelTexts.h"
#include "PasswordInput.h"
#include "ProgressBar.h"
#include "RunPaths.h"
#include "StdStreams.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <set>
#include <mutex>
#include <pthread.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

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
    {"jobs", 'j', true, false},
    {"dry-run", 0, false, false},
    {"report", 0, true, false},
    {"quiet", 'q', false, false},
    {"help", 'h', false, false},
};

constexpr unsigned KMaxJobs = 256;

// Set by the first Ctrl-C; the engine stops before the next file.
std::atomic<bool> GCancelRequested{false};

// What a run ended at once must undo, as far as it exists yet: the temporaries and lock files
// of the outputs in progress, and the report's temporary file.
struct TEndAtOnce {
    std::mutex Mutex;
    TOutputLocks* Locks = nullptr;
    std::string ReportTemporary;
};

TEndAtOnce& EndAtOnce() {
    static TEndAtOnce state;
    return state;
}

void Say(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Ctrl-C and every other signal that would end the process (a termination request, a closed
// terminal, a timer, a user signal...) are blocked on every thread and taken here, on a
// thread of their own, so that the cleanup runs as ordinary code and not inside a signal
// handler. The first Ctrl-C lets the files in progress finish; a second one, or any other of
// those signals, removes what the files in progress left and ends the process at once, with
// 128 + the signal's number.
[[noreturn]] void WatchSignals(sigset_t signals) {
    for (;;) {
        int signal = 0;
        if (::sigwait(&signals, &signal) != 0) continue;
        if (signal == SIGINT && !GCancelRequested.exchange(true)) {
            Say("\nsealdoc-cli: stopping after the files in progress (Ctrl-C again to stop at "
                "once)\n");
            continue;
        }
        // Said first, so that the process ends right after the cleanup: a save that starts
        // between the two would leave its temporary file.
        Say("\nsealdoc-cli: stopped at once; the files in progress were not written\n");
        TEndAtOnce& state = EndAtOnce();
        std::lock_guard lock(state.Mutex);
        if (state.Locks != nullptr) state.Locks->Abandon();
        if (!state.ReportTemporary.empty()) ::unlink(state.ReportTemporary.c_str());
        ::_exit(ExitSignalBase + signal);
    }
}

// The signals whose default action ends the process, but for those a fault raises (which
// the crashing thread must take itself: what a crash leaves, a later run removes) and SIGPIPE.
sigset_t EndingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR, SIGSTKFLT, SIGPIPE})
        sigaddset(&signals, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&signals, signal);
    return signals;
}

pthread_t GWatcher;
std::atomic<bool> GWatching{false};

// A write to a closed pipe raises SIGPIPE on the thread that wrote; it is handed to the
// watching thread, which ends the run as for any other of its signals.
extern "C" void ForwardToWatcher(int signal) {
    if (GWatching.load()) ::pthread_kill(GWatcher, signal);
}

// Starts the watching thread; from then on no other thread takes those signals (threads
// started later inherit the blocked set), but SIGPIPE, which every thread forwards.
void StartSignalWatch() {
    const sigset_t signals = EndingSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread watcher([signals] { WatchSignals(signals); });
    GWatcher = watcher.native_handle();
    GWatching.store(true);
    watcher.detach();
    struct sigaction forward {};
    forward.sa_handler = ForwardToWatcher;
    sigemptyset(&forward.sa_mask);
    forward.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &forward, nullptr);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

// Shares the run's output locks with the watching thread for as long as the object lives.
class TLocksShared {
public:
    explicit TLocksShared(TOutputLocks& locks) {
        std::lock_guard lock(EndAtOnce().Mutex);
        EndAtOnce().Locks = &locks;
    }
    ~TLocksShared() {
        std::lock_guard lock(EndAtOnce().Mutex);
        EndAtOnce().Locks = nullptr;
    }
    TLocksShared(const TLocksShared&) = delete;
    TLocksShared& operator=(const TLocksShared&) = delete;
};

// The file a path names: the end of its chain of links (a relative target read from the
// link's folder), or the path itself.
std::string FollowLinks(std::string path) {
    constexpr int MaxLinks = 40; // as the system follows them
    for (int step = 0; step < MaxLinks; ++step) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return path;
        target.resize(static_cast<std::size_t>(length));
        if (target.front() != '/') {
            std::string folder = SourceFolderOf(path);
            target = (folder.back() == '/' ? folder : folder + '/') + target;
        }
        path = std::move(target);
    }
    return path;
}

// The report file. A regular file (or a new name) is written like every output: into a
// hidden temporary beside it, made only when the report is written and renamed over the
// report's name once complete, so nothing is left behind when the report is not finished.
// A link is followed and the file it leads to replaced. A character device or a pipe
// (/dev/null, a FIFO) is written into, and a name for the program's own standard output or
// error (/dev/stdout, /dev/fd/2) writes to it; anything else is refused.
class TReportFile {
public:
    enum class TKind { File, Device, StandardOutput, StandardError };

    ~TReportFile() { Forget(); }

    // Why the report cannot be written there, or nothing. Looked at before any work, so that
    // a wrong path stops the run early.
    std::optional<std::string> Open(const std::string& path) {
        // Looked at as the system opens it: names under /proc and /dev/fd lead to open files
        // that have no path of their own (a pipe).
        struct stat target {};
        const bool exists = ::stat(path.c_str(), &target) == 0;
        const bool descriptorName =
            path.starts_with("/dev/std") || path.starts_with("/dev/fd/") || path.starts_with("/proc/");
        if (exists && (descriptorName || !S_ISREG(target.st_mode))) {
            for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
                struct stat standard {};
                if (::fstat(fd, &standard) == 0 && standard.st_dev == target.st_dev &&
                    standard.st_ino == target.st_ino) {
                    FKind = fd == STDOUT_FILENO ? TKind::StandardOutput : TKind::StandardError;
                    return std::nullopt;
                }
            }
        }
        if (exists && (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode))) {
            FKind = TKind::Device;
            FTarget = path;
            if (::access(path.c_str(), W_OK) != 0) return std::string(std::strerror(errno));
            return std::nullopt;
        }
        if (exists && !S_ISREG(target.st_mode))
            return std::string("it is not a regular file, a character device or a pipe");
        FKind = TKind::File;
        FTarget = FollowLinks(path);
        const std::string folder = SourceFolderOf(FTarget);
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0) return std::string(std::strerror(errno));
        if (!S_ISDIR(status.st_mode)) return std::string(std::strerror(ENOTDIR));
        if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::string(std::strerror(errno));
        return std::nullopt;
    }

    TKind Kind() const { return FKind; }
    // The folder a temporary of the report would be made in, for a report kept in a file.
    std::string Folder() const { return FKind == TKind::File ? SourceFolderOf(FTarget) : ""; }

    // Writes the whole text and puts it in place; why it failed, or nothing.
    std::optional<std::string> Commit(const std::string& text) {
        if (FKind == TKind::StandardError) return WriteAll(STDERR_FILENO, text);
        if (FKind == TKind::Device) {
            const int fd = ::open(FTarget.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) return std::string(std::strerror(errno));
            std::optional<std::string> why = WriteAll(fd, text);
            if (::close(fd) != 0 && !why) why = std::strerror(errno);
            return why;
        }
        if (std::optional<std::string> why = MakeTemporary()) return why;
        if (std::optional<std::string> why = WriteAll(FFd, text)) return Failure(*why);
        // The temporary stays locked through its rename, so that no other run takes it
        // for one left by a killed writer.
        const int holder = ::fcntl(FFd, F_DUPFD_CLOEXEC, 0);
        const int fd = std::exchange(FFd, holder);
        if (::close(fd) != 0) return Failure(std::strerror(errno));
        if (::rename(FTemporary.c_str(), FTarget.c_str()) != 0) return Failure(std::strerror(errno));
        FTemporary.clear();
        Forget();
        return std::nullopt;
    }

private:
    static std::optional<std::string> WriteAll(int fd, std::string_view rest) {
        while (!rest.empty()) {
            const ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::string(std::strerror(n < 0 ? errno : EIO));
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }

    // A hidden temporary of the library's pattern beside the report: ".NAME.XXXXXXXX.tmp",
    // or ".sealdoc.XXXXXXXX.tmp" for a name too long for that.
    std::optional<std::string> MakeTemporary() {
        constexpr std::size_t MaxFileName = 255;
        constexpr std::size_t Tail = 1 + 8 + 4; // "." + eight digits + ".tmp"
        const std::size_t slash = FTarget.rfind('/');
        const std::string name = slash == std::string::npos ? FTarget : FTarget.substr(slash + 1);
        std::string folder = SourceFolderOf(FTarget);
        if (folder.back() != '/') folder += '/';
        const std::string stem = 1 + name.size() + Tail <= MaxFileName ? name : "sealdoc";
        std::random_device random;
        int error = EEXIST;
        for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
            char digits[16];
            std::snprintf(digits, sizeof digits, ".%08x.tmp", static_cast<unsigned>(random()));
            std::string temporary = folder + "." + stem + digits;
            // A report is an ordinary file: readable as the file-creation mask allows.
            const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                error = errno;
                continue;
            }
            ::flock(fd, LOCK_EX | LOCK_NB);
            {
                std::lock_guard lock(EndAtOnce().Mutex);
                EndAtOnce().ReportTemporary = temporary;
            }
            FFd = fd;
            FTemporary = std::move(temporary);
            return std::nullopt;
        }
        return std::string(std::strerror(error));
    }

    std::string Failure(std::string why) {
        Forget();
        return why;
    }

    void Forget() {
        if (FFd >= 0) {
            if (!FTemporary.empty()) ::unlink(FTemporary.c_str());
            ::close(FFd);
        }
        FFd = -1;
        FTemporary.clear();
        std::lock_guard lock(EndAtOnce().Mutex);
        EndAtOnce().ReportTemporary.clear();
    }

    std::string FTarget;
    TKind FKind = TKind::File;
    std::string FTemporary;
    int FFd = -1;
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
    bool Recursive = false;
    // With -o and -r, each file keeps its folder below the listed folder; --flat puts every
    // output into the chosen folder itself.
    bool KeepFolders = false;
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
    if (userFile) settings.UserPassword = reader.FromFile(*args.Value("user-password-file"),
                                                              "the user password");
    if (userText)
        settings.UserPassword =
            TPasswordReader::FromText(*args.Value("user-password"), "the user password");
    if (ownerFile) settings.OwnerPassword = reader.FromFile(*args.Value("owner-password-file"),
                                                                "the owner password");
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
        if (LevelHasEightBitPasswords(settings.Level)) *problem += AnyCharacterLevelAdvice();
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
    // RC4 keys are found within minutes by freely available tools: the level still opens in
    // readers from before AES, and that is all it is good for.
    if (std::string weak = WeakLevelWarning(settings.Level); !weak.empty())
        warnings.push_back(std::move(weak));
    return warnings;
}

TEncryptCommand ParseEncrypt(const TParsedArguments& args) {
    TEncryptCommand command;
    TBatchSettings& settings = command.Settings;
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
    command.Recursive = args.Has("recursive");
    if (args.Has("flat") && !(command.Recursive && folder != nullptr))
        throw EUsageError("--flat needs -r/--recursive and -o/--output-dir: only then do the "
                          "outputs keep their subfolders");
    command.KeepFolders =
        command.Recursive && folder != nullptr && !args.Has("flat");
    command.Jobs = args.Value("jobs") ? ParseJobs(*args.Value("jobs")) : DefaultJobs();
    command.Quiet = args.Has("quiet");
    if (const std::string* report = args.Value("report")) command.Report = *report;
    return command;
}

// One file's record in the report.
void AddFileRecord(TJsonWriter& json, const TFileResult& result) {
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
    json.Key("verified");
    json.Bool(result.Verified);
    json.Key("repaired");
    json.Bool(result.Repaired);
    json.Key("repairs");
    json.BeginArray();
    for (const std::string& repair : result.Repairs) json.String(repair);
    json.EndArray();
    json.Key("warnings");
    json.BeginArray();
    for (const std::string& warning : result.Warnings) json.String(warning);
    json.EndArray();
    json.EndObject();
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
        AddFileRecord(json, result);
    }
    json.EndArray();
    json.Key("summary");
    json.BeginObject();
    json.Key("files");
    json.Number(static_cast<std::uint64_t>(results.size()));
    for (const TFileStatus status :
         {TFileStatus::Encrypted, TFileStatus::Ready, TFileStatus::Refused, TFileStatus::Failed,
          TFileStatus::Cancelled, TFileStatus::Skipped}) {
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
                       (dryRun ? "would be encrypted" : "encrypted and verified");
    const std::pair<TFileStatus, const char*> others[] = {
        {TFileStatus::Skipped, "skipped (already encrypted)"},
        {TFileStatus::Refused, "refused"},
        {TFileStatus::Failed, "failed"},
        {TFileStatus::Cancelled, "not started (cancelled)"}};
    for (const auto& [status, label] : others)
        if (counts[status] != 0) text += ", " + std::to_string(counts[status]) + " " + label;
    return text + ".";
}

// Whether a file's outcome is what the run was for: encrypted (or, in a dry run, ready), or
// passed over as already encrypted when that was asked for.
bool Done(const TFileResult& result, bool dryRun) {
    return result.Status == (dryRun ? TFileStatus::Ready : TFileStatus::Encrypted) ||
           result.Status == TFileStatus::Skipped;
}

// Whether a file exists and begins like a PDF document: a report never replaces one (a glob
// after --report makes its first file the report).
bool IsPdfDocument(const std::string& path) {
    // How far into a file the PDF header is looked for; readers allow some bytes before it.
    constexpr std::size_t HeaderWindow = 1024;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status {};
    std::string head(HeaderWindow, '\0');
    ssize_t read = -1;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        read = ::read(fd, head.data(), head.size());
    ::close(fd);
    if (read <= 0) return false;
    head.resize(static_cast<std::size_t>(read));
    return head.find("%PDF-") != std::string::npos;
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
        if (command.Paths.size() != 1 || fs::is_directory(fs::path(command.Paths[0]), error))
            throw EUsageError("-o - writes one encrypted file to standard output: name one PDF "
                              "file, not several or a folder");
        if (::isatty(STDOUT_FILENO) != 0 && !command.Settings.DryRun)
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
        command.KeepFolders = false;
    }
    if (fromStdin && !problem) {
        const std::string file = streams.TakeStdin(problem);
        for (std::string& path : command.Paths)
            if (path == "-") path = file;
    }
    if (problem) throw EUsageError(*problem);
    return toStdout;
}

// A report path that is a source or an output of the run, or another PDF document, would
// destroy that file or be lost under it: the reason, or nothing.
std::optional<std::string> ReportClash(const std::string& report,
                                       const std::vector<std::string>& sources,
                                       const TOutputNaming& naming) {
    const std::string shown = "the report file " + Quoted(OneLine(report));
    std::error_code error;
    if (fs::is_directory(fs::path(report), error)) return shown + " is a folder";
    TPathIdentities identities;
    const std::string key = identities.IdentityOf(report);
    for (const std::string& source : sources) {
        if (identities.IdentityOf(source) == key)
            return shown + " is a source of the run; was a PDF file named after --report?";
        if (identities.IdentityOf(ComposeOutputName(source, naming)) == key)
            return shown + " is the output of " + Quoted(OneLine(source)) +
                   "; choose another name for the report";
    }
    if (IsPdfDocument(report))
        return shown + " is a PDF document; was a PDF file named after --report?";
    return std::nullopt;
}

} // namespace

int RunEncrypt(int argc, char** argv, int first) {
    const TParsedArguments args = ParseArguments(argc, argv, first, KEncryptOptions);
    if (args.Has("help")) return WriteHelp(EncryptHelp());
    TEncryptCommand command = ParseEncrypt(args);
    bool reportToStdout = command.Report && *command.Report == "-";
    TStdStreams streams;
    const bool toStdout = UseStdStreams(args, command, reportToStdout, streams);

    ReadPasswords(args, command.Settings);
    CheckPasswordsFit(command.Settings);
    if (std::optional<std::string> problem = CheckSettings(command.Settings))
        throw EUsageError(*problem);
    command.Warnings = RunWarnings(command.Settings);
    for (const std::string& warning : command.Warnings) PrintError("warning: " + OneLine(warning));

    // From here on Ctrl-C and termination requests are handled by the watching thread.
    StartSignalWatch();

    bool folderProblems = false;
    TIntakeList intake;
    std::set<std::string> identities;
    for (const std::string& path : command.Paths) {
        std::error_code error;
        if (!path.empty() && fs::is_directory(fs::path(path), error)) {
            const TFolderListing listing = ListFolder(path, command.Recursive);
            for (const std::string& problem : listing.Problems) {
                PrintError(OneLine(problem));
                folderProblems = true;
            }
            if (listing.Files.empty() && listing.Problems.empty()) {
                // Without -r only the folder itself is looked at; say so when that is why.
                const bool deeper =
                    !command.Recursive && !ListFolder(path, true).Files.empty();
                PrintError("no PDF files found in " + Quoted(OneLine(path)) +
                           (deeper ? "; it has PDF files in subfolders: add -r" : "."));
                folderProblems = true;
            }
            for (std::size_t i = 0; i < listing.Files.size(); ++i) {
                if (TakeSource(intake, identities, listing.Files[i]) && command.KeepFolders)
                    command.Settings.Output.KeptFolders[listing.Files[i]] = listing.Subfolders[i];
            }
        } else {
            TakeSource(intake, identities, path);
        }
    }
    const std::vector<std::string>& sources = intake.Paths();

    // The report is checked, and its temporary file made, before any work, so that a wrong
    // path stops the run early and a mistyped one never replaces a file of the run.
    TReportFile reportFile;
    if (command.Report && !reportToStdout) {
        if (std::optional<std::string> clash =
                ReportClash(*command.Report, sources, command.Settings.Output))
            throw EUsageError(*clash);
        if (std::optional<std::string> why = MakeReportFolder(*command.Report))
            throw EUsageError("the report file " + Quoted(OneLine(*command.Report)) +
                              " cannot be written: its folder cannot be made: " + *why);
        if (std::optional<std::string> why = reportFile.Open(*command.Report))
            throw EUsageError("the report file " + Quoted(OneLine(*command.Report)) +
                              " cannot be written: " + *why);
        // A name for standard output (/dev/stdout) is standard output itself.
        reportToStdout = reportFile.Kind() == TReportFile::TKind::StandardOutput;
        if (reportToStdout && toStdout)
            throw EUsageError("-o - and --report " + OneLine(*command.Report) +
                              " cannot both use standard output");
    }

    const bool dryRun = command.Settings.DryRun;
    TProgressBar progress(!command.Quiet && ::isatty(STDERR_FILENO) != 0, sources.size());
    TBatchCallbacks callbacks;
    callbacks.CancelRequested = [] { return GCancelRequested.load(); };
    callbacks.FileStarted = [&](std::size_t, const std::string& source) {
        progress.Started(OneLine(streams.Shown(source)));
    };
    callbacks.FileFinished = [&](std::size_t, const TFileResult& finished) {
        const TFileResult result = ShownResult(finished, streams);
        progress.Finished();
        if (dryRun) return;
        if (result.Status == TFileStatus::Refused || result.Status == TFileStatus::Failed)
            progress.Message("sealdoc-cli: " + std::string(StatusName(result.Status)) + ": " +
                             OneLine(result.Reason) +
                             (result.Reason == AlreadyEncryptedText(result.Source)
                                  ? " (--skip-encrypted passes over such files)"
                                  : ""));
        if (result.Status != TFileStatus::Encrypted) return;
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
    };

    std::vector<TFileResult> results;
    {
        TOutputLocks locks;
        TLocksShared shared(locks);
        if (command.Report && !reportToStdout && !dryRun && !reportFile.Folder().empty())
            locks.Sweep(reportFile.Folder());
        results = TBatchJob(command.Settings).Run(sources, callbacks, command.Jobs, &locks);
        // Temporaries that killed runs left in the folders written to were removed: said once.
        if (!command.Quiet)
            for (const std::string& notice : locks.TakeNotices())
                PrintError("note: " + OneLine(notice));
    }
    progress.Close();
    bool sent = true;
    if (toStdout && !results.empty() && results[0].Status == TFileStatus::Encrypted)
        sent = streams.SendToStdout(results[0].Output);
    for (TFileResult& result : results) result = ShownResult(result, streams);

    bool outputWritten = true;
    if (dryRun) {
        std::string listing;
        for (const TFileResult& result : results) {
            if (result.Status == TFileStatus::Ready)
                listing += "ready    " + OneLine(result.Source) + " -> " + OneLine(result.Output) +
                           " (" + std::to_string(result.Pages) +
                           (result.Pages == 1 ? " page)\n" : " pages)\n");
            else
                listing += std::string(StatusName(result.Status)) + "  " +
                           OneLine(result.Reason) + "\n";
        }
        if (reportToStdout) {
            std::fputs(listing.c_str(), stderr);
            std::fflush(stderr);
        } else {
            WriteOutput(listing);
            outputWritten = FinishOutput();
        }
    }
    if (!command.Quiet && !sources.empty()) PrintError(Summary(results, dryRun));

    if (command.Report) {
        const std::string text = ReportText(command, results);
        if (reportToStdout) {
            WriteOutput(text);
            outputWritten = FinishOutput() && outputWritten;
        } else if (std::optional<std::string> why = reportFile.Commit(text)) {
            PrintError("the report file " + Quoted(OneLine(*command.Report)) +
                       " could not be written: " + *why);
            outputWritten = false;
        }
    }

    if (GCancelRequested.load()) return ExitSignalBase + SIGINT;
    bool allDone = !folderProblems && outputWritten && sent;
    for (const TFileResult& result : results) allDone = allDone && Done(result, dryRun);
    return allDone ? ExitOk : ExitSomeFilesNotDone;
}

} // namespace sealdoc::cli
