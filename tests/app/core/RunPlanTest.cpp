// The plan of a run: refusals and warnings of its settings, the sources its paths expand to
// with their outputs, the questions and collisions it finds, and the plan carried out.
#include "core/RunPlan.h"

#include "CoreFixture.h"

#include <gtest/gtest.h>

using namespace sealdoc;
using namespace corefixture;

namespace {

using TKinds = std::vector<TRunWarningKind>;

// Kinds are kept in the plan's order, so comparing vectors also checks the order of the warnings.
std::vector<TRunWarningKind> WarningKinds(const TRunPlan& plan) {
    std::vector<TRunWarningKind> kinds;
    for (const TRunWarning& warning : plan.Warnings) kinds.push_back(warning.Kind);
    return kinds;
}

// The base settings of these tests are the given passwords and outputs beside their sources with
// suffix "-enc". Each test overrides what it needs.
TBatchSettings BesideSources(std::u16string user, std::u16string owner) {
    TBatchSettings settings;
    settings.UserPassword = std::move(user);
    settings.OwnerPassword = std::move(owner);
    settings.Output.Place = TOutputPlace::SourceFolder;
    settings.Output.Suffix = "-enc";
    return settings;
}

// Each row builds a plan from one set of settings. A refused plan carries the field at fault and a
// non-empty text, and it has no warnings. When both passwords are refused, the user's field is
// named. No password at all is refused with TRunField::None, but not in a dry run. When several
// warnings apply, UnprotectedPermissions or PermissionFollows comes before BrokenCipher, which
// each accepted RC4 row carries.
TEST(RunPlan, RefusesSettingsOrWarnsOfWhatTheyProtectLess) {
    constexpr auto Rc4_40 = TEncryptionLevel::RC4_40;
    constexpr auto Rc4_128 = TEncryptionLevel::RC4_128;
    constexpr auto Aes128 = TEncryptionLevel::AES_128;
    constexpr auto Aes256 = TEncryptionLevel::AES_256_R6;
    TPermissions all;
    for (const std::string_view word : PermissionWords) SetPermissionByWord(all, word);
    // Everything but annotate. At 40-bit RC4, fill-forms follows annotate, which gives the
    // PermissionFollows warning in the rc4-40 row.
    TPermissions formsWithoutAnnotate = all;
    formsWithoutAnnotate.Annotate = false;
    struct TCase {
        const char* What;
        TEncryptionLevel Level;
        std::u16string User;
        std::u16string Owner;
        TPermissions Allowed;
        bool DryRun;
        // nullopt means the plan is accepted. TRunField::None is a refusal tied to no single
        // field, as for a missing password.
        std::optional<TRunField> Refused; // the field of the refusal, when refused
        TKinds Warnings;
    };
    const TCase cases[] = {
        {"user password outside 8-bit text",
         Rc4_128,
         u"\u043f\u0430\u0440\u043e\u043b\u044c",
         u"owner",
         all,
         false,
         TRunField::UserPassword,
         {}},
        {"owner password outside 8-bit text, user fine",
         Aes128,
         u"user",
         u"\u65e5\u672c",
         all,
         false,
         TRunField::OwnerPassword,
         {}},
        {"both refused: the user's is told",
         Rc4_40,
         u"\u65e5",
         u"\u65e5",
         all,
         false,
         TRunField::UserPassword,
         {}},
        {"no password at all", Aes256, u" ", u"\t", all, false, TRunField::None, {}},
        {"no password in a dry run", Aes256, u"", u"", {}, true, std::nullopt, {}},
        {"empty owner, permissions withheld",
         Aes256,
         u"user",
         u"",
         {},
         false,
         std::nullopt,
         {TRunWarningKind::UnprotectedPermissions}},
        {"empty owner, everything allowed", Aes256, u"user", u"", all, false, std::nullopt, {}},
        {"owner only, permissions withheld", Aes256, u"", u"owner", {}, false, std::nullopt, {}},
        {"rc4-40 switches that follow others",
         Rc4_40,
         u"user",
         u"owner",
         formsWithoutAnnotate,
         false,
         std::nullopt,
         {TRunWarningKind::PermissionFollows, TRunWarningKind::BrokenCipher}},
        {"rc4-128, all in order",
         Rc4_128,
         u"user",
         u"owner",
         all,
         false,
         std::nullopt,
         {TRunWarningKind::BrokenCipher}},
        {"empty owner at rc4-128",
         Rc4_128,
         u"user",
         u"",
         {},
         false,
         std::nullopt,
         {TRunWarningKind::UnprotectedPermissions, TRunWarningKind::BrokenCipher}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TBatchSettings settings = BesideSources(c.User, c.Owner);
        settings.Level = c.Level;
        settings.Permissions = c.Allowed;
        settings.DryRun = c.DryRun;
        TRunPlan plan = MakeRunPlan(settings);
        ASSERT_EQ(plan.Problem.has_value(), c.Refused.has_value())
            << (plan.Problem ? plan.Problem->Text : "");
        if (plan.Problem) {
            EXPECT_EQ(plan.Problem->Field, *c.Refused);
            EXPECT_FALSE(plan.Problem->Text.empty());
            EXPECT_TRUE(plan.Warnings.empty());
            // A refused plan takes no paths.
            TakePaths(plan, {"/nonexistent/a.pdf"});
            EXPECT_TRUE(plan.Sources.empty());
        }
        EXPECT_EQ(WarningKinds(plan), c.Warnings);
    }
}

// Outputs are named into temp/out and compared relative to it. In the first row, the folder gives
// only its own PDF files in any letter case of the extension (b.PDF gives b-enc.pdf), passing over
// notes.txt and the subfolder. Naming a.pdf again through "/./" adds no second source. With
// subfolders, c.pdf lands flat in out, or under 2024/jan when folders are kept.
TEST(RunPlan, ExpandsFoldersOnceEachAndNamesOutputs) {
    TTempFolder temp;
    for (const char* name : {"in/a.pdf", "in/b.PDF", "in/notes.txt", "in/2024/jan/c.pdf",
                             "deep/x/d.pdf", "single.pdf"})
        WriteFile(temp / name, "%PDF-1.4\n");
    fs::create_directories(temp / "empty");
    const std::string in = temp / "in";
    const std::string out = temp / "out";
    struct TCase {
        const char* What;
        std::vector<std::string> Paths;
        // The two flags follow the row names: the first takes subfolders, and the second keeps
        // their folders below out.
        TPathIntake Intake;
        std::vector<std::string> Outputs; // below out
        std::vector<TIntakeProblemKind> Problems;
    };
    const TCase cases[] = {
        {"a folder's own files, then a file named again under another spelling",
         {in, in + "/./a.pdf", temp / "single.pdf"},
         {false, false},
         {"a-enc.pdf", "b-enc.pdf", "single-enc.pdf"},
         {}},
        {"with subfolders, flat", {in}, {true, false}, {"a-enc.pdf", "b-enc.pdf", "c-enc.pdf"}, {}},
        {"with subfolders, kept",
         {in},
         {true, true},
         {"a-enc.pdf", "b-enc.pdf", "2024/jan/c-enc.pdf"},
         {}},
        {"a folder without PDF files, and one with them only below",
         {temp / "empty", temp / "deep"},
         {false, false},
         {},
         {TIntakeProblemKind::NoPdfFiles, TIntakeProblemKind::OnlyInSubfolders}},
        {"a missing file is taken as named: the run refuses it",
         {temp / "gone.pdf"},
         {false, false},
         {"gone-enc.pdf"},
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TBatchSettings settings = BesideSources(u"user", u"owner");
        settings.Output.Place = TOutputPlace::ChosenFolder;
        settings.Output.Folder = out;
        settings.Output.MakeFolders = true;
        TRunPlan plan = MakeRunPlan(settings);
        TakePaths(plan, c.Paths, c.Intake);
        std::vector<std::string> outputs;
        for (const std::string& output : plan.Outputs)
            outputs.push_back(output.substr(out.size() + 1));
        std::vector<std::string> expected;
        for (const std::string& output : c.Outputs) expected.push_back(Native(output));
        EXPECT_EQ(outputs, expected);
        // Sources and outputs stay in step, one output per source.
        EXPECT_EQ(plan.Sources.size(), plan.Outputs.size());
        std::vector<TIntakeProblemKind> problems;
        for (const TIntakeProblem& problem : plan.IntakeProblems) {
            problems.push_back(problem.Kind);
            // Each intake problem's text must name the path it concerns, checked by the temp
            // folder's path appearing in it.
            EXPECT_NE(problem.Text.find(temp.Path().string()), std::string::npos) << problem.Text;
        }
        EXPECT_EQ(problems, c.Problems);
    }
}

// There are three sources, two of them named a.pdf in different folders, and replacing sources is
// allowed in every row. Beside the sources with no affix, every output is its own source, so one
// ReplacesSources question counts all 3. An empty owner password under the default, withheld
// permissions appears as a question. In one chosen folder, both a.pdf files map to out/a-e.pdf,
// giving a collision of source 0 (earlier) with source 1 (later).
TEST(RunPlan, FindsSourcesReplacedAndSharedOutputs) {
    TTempFolder temp;
    for (const char* name : {"one/a.pdf", "two/a.pdf", "two/b.pdf"})
        WriteFile(temp / name, "%PDF-1.4\n");
    const std::vector<std::string> sources = {temp / "one/a.pdf", temp / "two/a.pdf",
                                              temp / "two/b.pdf"};
    struct TCase {
        const char* What;
        TOutputPlace Place;
        std::string Suffix;
        std::u16string Owner;
        std::vector<TRunQuestionKind> Questions;
        std::size_t Replaced;
        std::vector<std::pair<std::size_t, std::size_t>> Collisions;
    };
    const TCase cases[] = {
        {"beside the sources, no affix",
         TOutputPlace::SourceFolder,
         "",
         u"owner",
         {TRunQuestionKind::ReplacesSources},
         3,
         {}},
        {"beside the sources with a suffix, no owner password",
         TOutputPlace::SourceFolder,
         "-e",
         u"",
         {TRunQuestionKind::UnprotectedPermissions},
         0,
         {}},
        {"one folder for all: two a.pdf meet",
         TOutputPlace::ChosenFolder,
         "-e",
         u"owner",
         {},
         0,
         {{0, 1}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TBatchSettings settings = BesideSources(u"user", c.Owner);
        settings.Output.Place = c.Place;
        settings.Output.Folder = temp / "out";
        settings.Output.MakeFolders = true;
        settings.Output.Suffix = c.Suffix;
        settings.AllowReplaceSource = true;
        TRunPlan plan = MakeRunPlan(settings);
        TakePaths(plan, sources);
        std::vector<TRunQuestionKind> kinds;
        for (const TRunQuestion& question : plan.Questions) {
            kinds.push_back(question.Kind);
            EXPECT_FALSE(question.Text.empty());
            if (question.Kind == TRunQuestionKind::ReplacesSources) {
                EXPECT_EQ(question.Count, c.Replaced);
            }
        }
        EXPECT_EQ(kinds, c.Questions);
        std::vector<std::pair<std::size_t, std::size_t>> collisions;
        for (const TOutputCollision& collision : plan.Collisions)
            collisions.emplace_back(collision.Earlier, collision.Later);
        EXPECT_EQ(collisions, c.Collisions);
    }
}

// Every row is a dry run, and each row expects its readable file as Ready. Complete turns false
// for a refused encrypted file, and for a path that gave an intake problem even when every file
// was Ready. An encrypted file skipped through SkipEncrypted leaves the run complete. The expected
// order puts a.pdf before locked.pdf.
TEST(RunPlan, CarriedOutItIsCompleteOnlyWhenEveryFileAndPathWasDone) {
    TTempFolder temp;
    WriteSmallPdf(temp / "in/a.pdf");
    // Encrypted although its user password is empty; the rows show it refused, or skipped when
    // SkipEncrypted is set.
    WriteEncryptedPdf(temp / "in/locked.pdf", u"");
    fs::create_directories(temp / "empty");
    struct TCase {
        const char* What;
        std::vector<std::string> Paths;
        bool SkipEncrypted;
        bool Complete;
        std::vector<TFileStatus> Statuses;
    };
    const TCase cases[] = {
        {"a file", {temp / "in/a.pdf"}, false, true, {TFileStatus::Ready}},
        {"an encrypted file refused",
         {temp / "in"},
         false,
         false,
         {TFileStatus::Ready, TFileStatus::Refused}},
        {"an encrypted file skipped",
         {temp / "in"},
         true,
         true,
         {TFileStatus::Ready, TFileStatus::Skipped}},
        {"a folder without PDF files beside a file",
         {temp / "in/a.pdf", temp / "empty"},
         false,
         false,
         {TFileStatus::Ready}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TBatchSettings settings = BesideSources(u"user", u"owner");
        settings.DryRun = true;
        settings.SkipEncrypted = c.SkipEncrypted;
        TRunPlan plan = MakeRunPlan(settings);
        TakePaths(plan, c.Paths);
        TOutputLocks locks;
        const TRunOutcome outcome = ExecuteRunPlan(plan, {}, 1, locks);
        EXPECT_EQ(outcome.Complete, c.Complete);
        std::vector<TFileStatus> statuses;
        for (const TFileResult& result : outcome.Files) statuses.push_back(result.Status);
        EXPECT_EQ(statuses, c.Statuses);
        // The tally counts every result, so Files equals the number of statuses listed. Each row
        // has exactly one Ready file.
        const TRunTally tally = TallyResults(outcome.Files);
        EXPECT_EQ(tally.Files, c.Statuses.size());
        EXPECT_EQ(tally.Of(TFileStatus::Ready), 1u);
    }
}

} // namespace
