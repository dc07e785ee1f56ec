#include "core/BatchJob.h"

#include "Vellix0816.h"
#include "core/FileIntake.h"
#include "core/InPlaceLinks.h"
#include "core/PasswordRules.h"
#include "core/PathIdentity.h"
#include "platform/FileSystem.h"
#include "util/UserText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace sealdoc {

namespace fs = std::filesystem;

namespace {

// What the run decides about a file before opening it: its output name, and whether that
// name may be written at all.
struct TPlannedFile {
    std::string Output;
    std::optional<std::string> Refusal;
    // Why the file is passed over without being refused (its output is an encrypted file
    // that the run was asked to leave alone).
    std::optional<std::string> Skip;
    // The earlier file with the same output, which must be finished first (LaterReplaces).
    std::optional<std::size_t> Previous;
};

// Whether anything, even a dangling link, has the name.
bool Exists(const std::string& path) {
    return PathFactsOf(path, false).Kind != TPathKind::Missing;
}

// Whether the file may not be written: its mode grants no one writing, or this user may not
// write it. The mode counts on its own because the superuser may write any file.
bool IsReadOnly(const std::string& path) {
    const TPathFacts status = PathFactsOf(path);
    if (status.Kind == TPathKind::Missing) return false;
    return !status.WriteBits || WriteAccessError(path) != 0;
}

// Whether a source is already encrypted, so that a run that skips such files may write an
// output over it.
bool IsEncryptedSource(const std::string& path) {
    try {
        vellix::TVellix0816 facade;
        bool encrypted = false;
        LoadForEncryption(facade, path, &encrypted);
        return encrypted;
    } catch (const std::exception&) {
        return false;
    }
}

// What the run does to a file, in its messages: "encrypted" or "decrypted".
std::string WrittenVerb(const TBatchSettings& settings) {
    return settings.Action == TRunAction::Decrypt ? "decrypted" : "encrypted";
}

std::vector<TPlannedFile> Plan(const std::vector<std::string>& sources,
                               const TBatchSettings& settings) {
    std::vector<TPlannedFile> plan(sources.size());
    std::vector<std::string> sourceKeys(sources.size());
    std::map<std::string, std::size_t> firstSourceOfKey;
    TPathIdentities identities;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        sourceKeys[i] = identities.IdentityOf(sources[i]);
        firstSourceOfKey.emplace(sourceKeys[i], i);
    }
    std::map<std::string, std::size_t> writerOfOutput;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        TPlannedFile& file = plan[i];
        file.Output = ComposeOutputName(sources[i], settings.Output);
        const std::string outputKey = identities.IdentityOf(file.Output);
        const auto head = [&] {
            return "Document " + Quoted(sources[i]) + " was not " + WrittenVerb(settings) +
                   ": its output " + Quoted(file.Output);
        };
        // An output that is another source of the run, or an encrypted file where the run
        // passes over encrypted files, is never written over: it may be someone else's
        // protected document, and replacing it would lose it.
        const auto source = firstSourceOfKey.find(outputKey);
        const bool otherSource = source != firstSourceOfKey.end() && outputKey != sourceKeys[i];
        if (settings.SkipEncrypted && outputKey != sourceKeys[i] &&
            IsEncryptedSource(file.Output)) {
            file.Skip = "Document " + Quoted(sources[i]) + " was skipped: its output " +
                        Quoted(file.Output) +
                        " is already an encrypted file, which is never replaced.";
            continue;
        }
        if (otherSource) {
            file.Refusal = head() + " would replace another source document, " +
                           Quoted(sources[source->second]) + ".";
            continue;
        }
        if (outputKey == sourceKeys[i]) {
            if (!settings.AllowReplaceSource) {
                file.Refusal = head() + " would replace the document itself, and replacing "
                                        "sources was not asked for.";
                continue;
            }
            if (auto problem = InPlaceLinkProblem(sources[i], file.Output, sourceKeys[i])) {
                file.Refusal = std::move(problem);
                continue;
            }
            if (!settings.ReplaceReadOnlySources && IsReadOnly(sources[i])) {
                file.Refusal = "Document " + Quoted(sources[i]) +
                               " was not replaced: it is read-only (its permissions forbid "
                               "writing it).";
                continue;
            }
        } else if (!settings.ReplaceExisting && Exists(file.Output)) {
            file.Refusal = head() + " exists already, and existing files are not replaced.";
            continue;
        }
        const auto [writer, first] = writerOfOutput.emplace(outputKey, i);
        if (!first) {
            if (settings.DuplicateOutputs == TDuplicateOutputs::RefuseLater) {
                const std::string& earlier = plan[writer->second].Output;
                if (KCaseBlindNames && earlier != file.Output) {
                    // Two spellings of one file, as Windows compares names.
                    const bool caseOnly = ComparedName(earlier) == ComparedName(file.Output);
                    file.Refusal = head() + " and " + Quoted(earlier) + ", the output of " +
                                   Quoted(sources[writer->second]) +
                                   ", would be written to the same file" +
                                   (caseOnly ? " (Windows does not tell names apart by letter "
                                               "case)."
                                             : ".");
                    continue;
                }
                file.Refusal =
                    head() + " is already the output of " + Quoted(sources[writer->second]) + ".";
                continue;
            }
            file.Previous = writer->second;
            writer->second = i;
        }
    }
    return plan;
}

std::uint64_t FileSize(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(FsPath(path), error);
    return error ? 0 : size;
}

std::string EncryptFailureText(const std::string& source, vellix::TVellixError error) {
    std::string why;
    switch (error) {
    case vellix::TVellixError::BadStrength:
        why = "the encryption level is not supported";
        break;
    case vellix::TVellixError::BadPermissions:
        why = "the permission value was refused";
        break;
    case vellix::TVellixError::AlreadyEncrypted:
        why = "it is already encrypted";
        break;
    default:
        why = "the PDF library refused it (error " +
              std::to_string(static_cast<std::int32_t>(error)) + ")";
        break;
    }
    return "Document " + Quoted(source) + " could not be encrypted: " + why + ".";
}

// Why a protected source's encryption could not be taken away.
std::string RemovalFailureText(const vellix::TVellix& facade) {
    switch (facade.LastErrorKind()) {
    case vellix::TVellixError::OwnerPasswordNeeded:
        return "changing its protection needs its owner password";
    case vellix::TVellixError::OutOfMemory:
        return "there was not enough memory";
    case vellix::TVellixError::NotReadable:
        return "an object of it cannot be read";
    default:
        return "its encryption cannot be removed";
    }
}

// How the run saves each copy: objects in object streams as the settings ask, with a
// cross-reference stream where object streams are written and the classic table elsewhere,
// and, from files that were updated or repaired, only the objects the document refers to (no
// reader can reach the others: what the updates replaced only makes the copy larger).
vellix::TVellixSaveOptions SaveOptions(const TBatchSettings& settings) {
    vellix::TVellixSaveOptions options;
    options.ObjectStreams = settings.ObjectStreams;
    options.CrossReference = vellix::TVellixCrossReference::Automatic;
    options.Unreferenced = vellix::TVellixUnreferenced::LeaveOutOfUpdatedFiles;
    return options;
}

// Why an output could not be written: the folder's state when that explains it, else the
// system's reason for the failed write (systemReason, when the library had one).
std::string SaveFailureText(const std::string& source, const std::string& output,
                            const std::string& systemReason = {}) {
    std::string text = "Document " + Quoted(source) + " could not be saved as " + Quoted(output);
    const std::string folder = SourceFolderOf(output);
    std::error_code error;
    if (!fs::is_directory(FsPath(folder), error))
        return text + ": the folder " + Quoted(folder) + " does not exist.";
    if (fs::is_directory(FsPath(output), error)) return text + ": a folder of that name exists.";
    if (WriteAccessError(folder) != 0)
        return text + ": the folder " + Quoted(folder) + " cannot be written.";
    if (systemReason.empty()) return text + ": writing the file failed.";
    return text + ": " + systemReason + ".";
}

// One run over a list of sources: the shared state of its workers.
class TRun {
public:
    TRun(const TBatchSettings& settings, const std::vector<std::string>& sources,
         const TBatchCallbacks& callbacks, TOutputLocks& locks)
        : FSettings(settings), FSources(sources), FCallbacks(callbacks), FLocks(locks),
          FPlan(Plan(sources, settings)), FResults(sources.size()), FDone(sources.size(), false),
          FUserPassword(TrimUserText(settings.UserPassword)),
          FOwnerPassword(TrimUserText(settings.OwnerPassword)),
          FPermissionValue(PermissionValue(settings.Permissions)) {}

    std::vector<TFileResult> Execute(unsigned workers) {
        const std::size_t count = std::clamp<std::size_t>(workers, 1, FSources.size());
        if (count <= 1) {
            Work();
        } else {
            std::vector<std::thread> threads;
            threads.reserve(count);
            for (std::size_t i = 0; i < count; ++i) threads.emplace_back([this] { Work(); });
            for (std::thread& thread : threads) thread.join();
        }
        FLocks.ReleaseAll();
        return std::move(FResults);
    }

private:
    void Work() {
        for (;;) {
            const std::size_t index = FNext.fetch_add(1);
            if (index >= FSources.size()) return;
            TFileResult& result = FResults[index];
            result.Source = FSources[index];
            result.Output = FPlan[index].Output;
            if (CancelRequested()) {
                result.Status = TFileStatus::Cancelled;
                result.Reason = "Document " + Quoted(result.Source) +
                                " was not started: the run was cancelled.";
                MarkDone(index);
                continue;
            }
            if (FPlan[index].Previous) WaitUntilDone(*FPlan[index].Previous);
            Notify([&] {
                if (FCallbacks.FileStarted) FCallbacks.FileStarted(index, result.Source);
            });
            const auto start = std::chrono::steady_clock::now();
            Handle(index, result);
            result.Milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
            Notify([&] {
                if (FCallbacks.FileFinished) FCallbacks.FileFinished(index, result);
            });
            MarkDone(index);
        }
    }

    // The road of one file: load, stamp, encrypt, save. Nothing is written under the output
    // name unless the whole encrypted file is; the facade saves through a temporary file.
    void Handle(std::size_t index, TFileResult& result) {
        const std::string& source = result.Source;
        result.BytesIn = FileSize(source);
        if (FPlan[index].Refusal) {
            result.Status = TFileStatus::Refused;
            result.Reason = *FPlan[index].Refusal;
            return;
        }
        if (FPlan[index].Skip) {
            result.Status = TFileStatus::Skipped;
            result.Reason = *FPlan[index].Skip;
            return;
        }
        const bool decrypt = FSettings.Action == TRunAction::Decrypt;
        try {
            vellix::TVellix0816 facade;
            TLoadedSource loaded;
            if (std::optional<std::string> refusal =
                    LoadSource(facade, source, FSettings.SourcePassword, loaded)) {
                if (loaded.Encrypted && FSettings.SkipEncrypted && !FSettings.SourcePassword) {
                    result.Status = TFileStatus::Skipped;
                    result.Reason =
                        "Document " + Quoted(source) + " is already encrypted: skipped.";
                    return;
                }
                result.Status = TFileStatus::Refused;
                result.Reason = std::move(*refusal);
                return;
            }
            if (decrypt && !loaded.Encrypted) {
                result.Status = TFileStatus::Skipped;
                result.Reason = "Document " + Quoted(source) + " is not encrypted: skipped.";
                return;
            }
            result.ProtectionBefore = loaded.ProtectionBefore;
            result.Pages = facade.PageCount();
            if (const vellix::TVellixLoadReport report = facade.LastLoadReport(); report.Repaired) {
                result.Repaired = true;
                result.Repairs = report.Warnings;
            }
            if (FSettings.DryRun) {
                result.Status = TFileStatus::Ready;
                return;
            }
            if (!TakeOutput(result)) return;
            // A protected source is written in clear, or encrypted anew, from its objects in
            // clear; its old encryption goes with nothing else.
            if (loaded.Encrypted && facade.RemoveEncryption() == 0) {
                Fail(result, "Document " + Quoted(source) + " could not be read in clear: " +
                                 RemovalFailureText(facade) + ".");
                return;
            }
            if (!decrypt && FSettings.Stamp &&
                (!facade.SetDocumentInfo(vellix::TVellixInfoKey::Creator, CreatorStamp()) ||
                 !facade.SetDocumentInfo(vellix::TVellixInfoKey::Producer, ProducerStamp()))) {
                Fail(result, "Document " + Quoted(source) +
                                 " could not be stamped with its Creator and Producer.");
                return;
            }
            if (!decrypt && facade.EncryptDocument(FOwnerPassword, FUserPassword, FSettings.Level,
                                                   FPermissionValue) == 0) {
                Fail(result, EncryptFailureText(source, facade.LastErrorKind()));
                return;
            }
            const std::optional<std::u16string> output = ToUtf16(result.Output);
            if (!output) {
                Fail(result, "Document " + Quoted(source) +
                                 " could not be saved: its output name " + "is not valid UTF-8.");
                return;
            }
            if (!facade.SaveToFile(*output, SaveOptions(FSettings))) {
                // A failure of the system is explained by the output's folder where it can
                // be, else by the system's reason; any other failure (a copy that could not
                // show what readers show, memory that ran out) by the library's reason.
                const vellix::TVellixSaveFailure& failure = facade.LastSaveFailure();
                Fail(result, failure.Kind == vellix::TVellixErrorKind::System
                                 ? SaveFailureText(source, result.Output, failure.Reason)
                                 : "Document " + Quoted(source) + " could not be saved as " +
                                       Quoted(result.Output) + ": " + failure.Reason + ".");
                return;
            }
            if (!facade.XmpNotUpdatedReason().empty())
                result.Warnings.push_back("Document " + Quoted(source) + ": " +
                                          facade.XmpNotUpdatedReason() + ".");
            for (const std::string& warning : facade.SaveWarnings())
                result.Warnings.push_back("Document " + Quoted(source) + " " + warning + ".");
            // Objects the save read first (an attachment, a font) may have needed repair too.
            if (const vellix::TVellixLoadReport report = facade.LastLoadReport(); report.Repaired) {
                result.Repaired = true;
                result.Repairs = report.Warnings;
            }
            // A save succeeds only once its copy was read back the same.
            result.Status = decrypt ? TFileStatus::Decrypted : TFileStatus::Encrypted;
            result.Verified = true;
            result.BytesOut = FileSize(result.Output);
        } catch (const std::exception& e) {
            Fail(result, "Document " + Quoted(source) + " failed: " + e.what());
        } catch (...) {
            Fail(result, "Document " + Quoted(source) + " failed with an unknown error.");
        }
    }

    // Makes the output's folder when asked to, and takes the output's lock for the run; false,
    // with the result set, when the output cannot be written now.
    bool TakeOutput(TFileResult& result) {
        const std::string& source = result.Source;
        if (FSettings.Output.MakeFolders) {
            const std::string folder = SourceFolderOf(result.Output);
            std::error_code error;
            fs::create_directories(FsPath(folder), error);
            if (error) {
                Fail(result, "Document " + Quoted(source) + " could not be saved as " +
                                 Quoted(result.Output) + ": the folder " + Quoted(folder) +
                                 " could not be made: " + error.message() + ".");
                return false;
            }
        }
        int error = 0;
        switch (FLocks.Hold(result.Output, error)) {
        case THoldOutcome::Held:
            return true;
        case THoldOutcome::Busy:
            result.Status = TFileStatus::Refused;
            result.Reason = "Document " + Quoted(source) + " was not " + WrittenVerb(FSettings) +
                            ": its output " + Quoted(result.Output) +
                            " is being written by another run.";
            return false;
        case THoldOutcome::Ending:
            result.Status = TFileStatus::Cancelled;
            result.Reason = "Document " + Quoted(source) + " was not written: the run was stopped.";
            return false;
        case THoldOutcome::NotMade:
            break;
        }
        Fail(result, SaveFailureText(source, result.Output));
        return false;
    }

    static void Fail(TFileResult& result, std::string reason) {
        result.Status = TFileStatus::Failed;
        result.Reason = std::move(reason);
    }

    bool CancelRequested() {
        if (FCancelled.load()) return true;
        bool cancel = false;
        Notify([&] { cancel = FCallbacks.CancelRequested && FCallbacks.CancelRequested(); });
        if (cancel) FCancelled.store(true);
        return cancel;
    }

    template <typename TCall> void Notify(TCall call) {
        std::lock_guard lock(FCallbackMutex);
        call();
    }

    void MarkDone(std::size_t index) {
        {
            std::lock_guard lock(FDoneMutex);
            FDone[index] = true;
        }
        FDoneChanged.notify_all();
    }

    void WaitUntilDone(std::size_t index) {
        std::unique_lock lock(FDoneMutex);
        FDoneChanged.wait(lock, [&] { return FDone[index]; });
    }

    const TBatchSettings& FSettings;
    const std::vector<std::string>& FSources;
    const TBatchCallbacks& FCallbacks;
    TOutputLocks& FLocks;
    const std::vector<TPlannedFile> FPlan;
    std::vector<TFileResult> FResults;
    std::vector<bool> FDone;
    const std::u16string FUserPassword;
    const std::u16string FOwnerPassword;
    const std::int32_t FPermissionValue;

    std::atomic<std::size_t> FNext{0};
    std::atomic<bool> FCancelled{false};
    std::mutex FCallbackMutex;
    std::mutex FDoneMutex;
    std::condition_variable FDoneChanged;
};

} // namespace

std::u16string CreatorStamp() {
    return u"ZUD Ideruredid";
}

std::string MakerWebAddress() {
    return SEALDOC_MAKER_WEB_ADDRESS;
}

std::u16string ProducerStamp() {
    return u"Keelwise(" + ToUtf16(MakerWebAddress()).value_or(std::u16string()) + u")";
}

namespace {

// Why the passwords and level of an encrypting run cannot be used.
std::optional<TSettingsProblem> CheckNewProtection(const TBatchSettings& settings) {
    using enum TSettingsField;
    if (!settings.DryRun && TrimUserText(settings.UserPassword).empty() &&
        TrimUserText(settings.OwnerPassword).empty())
        return TSettingsProblem{Passwords, "You must choose a password."};
    if (!LevelIsKnown(settings.Level))
        return TSettingsProblem{Level, "The encryption level is not supported."};
    if (auto problem = PasswordProblem(settings.UserPassword, settings.Level, "user"))
        return TSettingsProblem{UserPassword, std::move(*problem)};
    if (auto problem = PasswordProblem(settings.OwnerPassword, settings.Level, "owner"))
        return TSettingsProblem{OwnerPassword, std::move(*problem)};
    return std::nullopt;
}

} // namespace

std::optional<TSettingsProblem> CheckSettings(const TBatchSettings& settings) {
    using enum TSettingsField;
    // A run that writes copies in clear needs no new passwords, only the owners'.
    const bool decrypt = settings.Action == TRunAction::Decrypt;
    if (decrypt && !settings.SourcePassword)
        return TSettingsProblem{SourcePassword, "You must give the password of protected files."};
    if (!decrypt) {
        if (auto problem = CheckNewProtection(settings)) return problem;
    }
    const TOutputNaming& output = settings.Output;
    if (!ToUtf16(output.Folder) || !ToUtf16(output.Prefix) || !ToUtf16(output.Suffix))
        return TSettingsProblem{Output,
                                "The output folder, prefix and suffix must be valid UTF-8 text."};
    if (output.Place == TOutputPlace::ChosenFolder) {
        std::error_code error;
        const fs::file_status status = fs::status(FsPath(output.Folder), error);
        const bool missing = status.type() == fs::file_type::not_found;
        if (TrimUserText(output.Folder).empty() ||
            !(fs::is_directory(status) || (missing && output.MakeFolders)))
            return TSettingsProblem{Output, "You must choose correct output path."};
    }
    return std::nullopt;
}

std::size_t CountSourcesReplaced(const std::vector<std::string>& sources,
                                 const TOutputNaming& naming) {
    TPathIdentities identities;
    std::size_t count = 0;
    for (const std::string& source : sources) {
        const std::string output = ComposeOutputName(source, naming);
        const std::string key = identities.IdentityOf(source);
        if (identities.IdentityOf(output) == key && !InPlaceLinkProblem(source, output, key))
            ++count;
    }
    return count;
}

std::string_view StatusName(TFileStatus status) {
    switch (status) {
    case TFileStatus::Pending:
        return "pending";
    case TFileStatus::Encrypted:
        return "encrypted";
    case TFileStatus::Ready:
        return "ready";
    case TFileStatus::Refused:
        return "refused";
    case TFileStatus::Failed:
        return "failed";
    case TFileStatus::Cancelled:
        return "cancelled";
    case TFileStatus::Skipped:
        return "skipped";
    case TFileStatus::Decrypted:
        return "decrypted";
    }
    return "unknown";
}

TBatchJob::TBatchJob(TBatchSettings settings) : FSettings(std::move(settings)) {}

std::vector<TFileResult> TBatchJob::Run(const std::vector<std::string>& sources,
                                        const TBatchCallbacks& callbacks, unsigned workers,
                                        TOutputLocks* locks) const {
    if (std::optional<TSettingsProblem> problem = CheckSettings(FSettings)) {
        std::vector<TFileResult> results(sources.size());
        for (std::size_t i = 0; i < sources.size(); ++i) {
            results[i].Source = sources[i];
            results[i].Status = TFileStatus::Refused;
            results[i].Reason = problem->Sentence;
        }
        return results;
    }
    if (sources.empty()) return {};
    if (locks != nullptr) return TRun(FSettings, sources, callbacks, *locks).Execute(workers);
    TOutputLocks own;
    return TRun(FSettings, sources, callbacks, own).Execute(workers);
}

} // namespace sealdoc
