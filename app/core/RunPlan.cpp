#include "core/RunPlan.h"

#include "core/EncryptionLevels.h"
#include "core/FileIntake.h"
#include "core/PasswordRules.h"
#include "core/PathIdentity.h"
#include "platform/FileSystem.h"
#include "util/UserText.h"

#include <filesystem>
#include <map>
#include <set>
#include <tuple>

namespace sealdoc {

namespace fs = std::filesystem;

namespace {

std::optional<TRunProblem> SettingsProblem(const TBatchSettings& settings) {
    const std::pair<const std::u16string*, TRunField> passwords[] = {
        {&settings.UserPassword, TRunField::UserPassword},
        {&settings.OwnerPassword, TRunField::OwnerPassword}};
    // A run that decrypts has no new passwords to check.
    for (const auto& [password, field] : passwords) {
        const std::string_view role = field == TRunField::UserPassword ? "user" : "owner";
        if (settings.Action == TRunAction::Decrypt) continue;
        if (std::optional<std::string> problem = PasswordProblem(*password, settings.Level, role))
            return TRunProblem{field, std::move(*problem)};
    }
    if (std::optional<TSettingsProblem> problem = CheckSettings(settings))
        return TRunProblem{TRunField::None, std::move(problem->Sentence)};
    return std::nullopt;
}

// The owner-password warning first, then one note for each permission the level cannot keep
// as asked. With no password at all (a dry run) there is nothing to warn about owners.
std::vector<TRunWarning> SettingsWarnings(const TBatchSettings& settings) {
    std::vector<TRunWarning> warnings;
    // Copies in clear keep no permissions and have no level to warn about.
    if (settings.Action == TRunAction::Decrypt) return warnings;
    if (!TrimUserText(settings.UserPassword).empty()) {
        if (std::optional<std::string> warning = UnprotectedPermissionsWarning(
                settings.OwnerPassword, settings.Permissions, settings.Level))
            warnings.push_back({TRunWarningKind::UnprotectedPermissions, std::move(*warning)});
    }
    for (std::string& note : LevelPermissionNotes(settings.Permissions, settings.Level))
        warnings.push_back({TRunWarningKind::PermissionFollows, std::move(note)});
    // RC4 keys are found within minutes by freely available tools: the level still opens in
    // readers from before AES, and that is all it is good for.
    const TLevelDescriptor* level = FindLevel(settings.Level);
    if (level && level->IsRC4())
        warnings.push_back({TRunWarningKind::BrokenCipher,
                            std::string(LevelCaption(settings.Level)) +
                                " is broken by today's tools: use it only for old readers that "
                                "cannot open AES"});
    return warnings;
}

// Adds a source unless it is listed already under any spelling ("in/a.pdf", "./in/a.pdf"):
// two spellings of one file are one source, not two that want one output.
bool TakeSource(TRunPlan& plan, std::set<std::string>& identities, const std::string& path) {
    if (!identities.insert(PathIdentity(path)).second) return false;
    plan.Sources.push_back(path);
    return true;
}

void TakeFolder(TRunPlan& plan, std::set<std::string>& identities, const std::string& folder,
                TPathIntake intake) {
    const TFolderListing listing = ListFolder(folder, intake.Recursive);
    for (const std::string& problem : listing.Problems)
        plan.IntakeProblems.push_back({TIntakeProblemKind::Unreadable, problem});
    if (listing.Files.empty() && listing.Problems.empty()) {
        // Without recursion only the folder itself is looked at; say so when that is why.
        const std::string head = "no PDF files found in " + Quoted(folder);
        if (!intake.Recursive && !ListFolder(folder, true).Files.empty())
            plan.IntakeProblems.push_back(
                {TIntakeProblemKind::OnlyInSubfolders, head + "; it has PDF files in subfolders"});
        else
            plan.IntakeProblems.push_back({TIntakeProblemKind::NoPdfFiles, head + "."});
    }
    for (std::size_t i = 0; i < listing.Files.size(); ++i) {
        if (TakeSource(plan, identities, listing.Files[i]) && intake.KeepFolders)
            plan.Settings.Output.KeptFolders[listing.Files[i]] = listing.Subfolders[i];
    }
}

void FindQuestions(TRunPlan& plan) {
    const TBatchSettings& settings = plan.Settings;
    if (const std::size_t replaced = CountSourcesReplaced(plan.Sources, settings.Output);
        replaced > 0) {
        plan.Questions.push_back(
            {TRunQuestionKind::ReplacesSources, replaced,
             std::to_string(replaced) + " of the " + std::to_string(plan.Sources.size()) +
                 " PDF files would be replaced by their encrypted copies; the originals are "
                 "not kept."});
    }
    for (const TRunWarning& warning : plan.Warnings)
        if (warning.Kind == TRunWarningKind::UnprotectedPermissions)
            plan.Questions.push_back({TRunQuestionKind::UnprotectedPermissions, 0, warning.Text});
}

void FindCollisions(TRunPlan& plan) {
    TPathIdentities identities;
    std::map<std::string, std::size_t> writerOfOutput;
    for (std::size_t i = 0; i < plan.Outputs.size(); ++i) {
        const auto [writer, first] =
            writerOfOutput.emplace(identities.IdentityOf(plan.Outputs[i]), i);
        if (!first) plan.Collisions.push_back({writer->second, i});
    }
}

} // namespace

TRunPlan MakeRunPlan(TBatchSettings settings) {
    TRunPlan plan;
    plan.Settings = std::move(settings);
    plan.Problem = SettingsProblem(plan.Settings);
    if (!plan.Problem) plan.Warnings = SettingsWarnings(plan.Settings);
    return plan;
}

void TakePaths(TRunPlan& plan, const std::vector<std::string>& paths, TPathIntake intake) {
    if (plan.Problem) return;
    std::set<std::string> identities;
    for (const std::string& source : plan.Sources) identities.insert(PathIdentity(source));
    for (const std::string& path : paths) {
        std::error_code error;
        if (!path.empty() && fs::is_directory(FsPath(path), error))
            TakeFolder(plan, identities, path, intake);
        else
            TakeSource(plan, identities, path);
    }
    plan.Outputs.clear();
    for (const std::string& source : plan.Sources)
        plan.Outputs.push_back(ComposeOutputName(source, plan.Settings.Output));
    plan.Questions.clear();
    FindQuestions(plan);
    plan.Collisions.clear();
    FindCollisions(plan);
}

bool FileDone(const TFileResult& result, bool dryRun) {
    return (dryRun ? result.Status == TFileStatus::Ready : OutputWritten(result.Status)) ||
           result.Status == TFileStatus::Skipped;
}

static_assert(static_cast<std::size_t>(TFileStatus::Decrypted) + 1 ==
              std::tuple_size_v<decltype(TRunTally::Counts)>);

TRunTally TallyResults(const std::vector<TFileResult>& results) {
    TRunTally tally;
    tally.Files = results.size();
    for (const TFileResult& result : results)
        ++tally.Counts.at(static_cast<std::size_t>(result.Status));
    return tally;
}

TRunOutcome ExecuteRunPlan(const TRunPlan& plan, const TBatchCallbacks& callbacks, unsigned workers,
                           TOutputLocks& locks) {
    TRunOutcome outcome;
    outcome.Files = TBatchJob(plan.Settings).Run(plan.Sources, callbacks, workers, &locks);
    outcome.Notices = locks.TakeNotices();
    outcome.Complete = plan.IntakeProblems.empty() && !plan.Problem;
    for (const TFileResult& result : outcome.Files)
        outcome.Complete = outcome.Complete && FileDone(result, plan.Settings.DryRun);
    return outcome;
}

} // namespace sealdoc
