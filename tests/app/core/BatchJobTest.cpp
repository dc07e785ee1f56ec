// The encryption run: the per-file road, refusals and failures, duplicate outputs, sources
// that must not be replaced, parallel workers and cancellation.
#include "core/BatchJob.h"
#include "core/FileIntake.h"
#include "core/RunPlan.h"
#include "core/RunReport.h"

#include "Vellix0816.h"
#include "util/UserText.h"

#include "CoreFixture.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace sealdoc;
using namespace corefixture;

namespace {

TBatchSettings SettingsInto(const std::string& folder) {
    TBatchSettings settings;
    settings.UserPassword = u"user";
    settings.OwnerPassword = u"owner";
    settings.Output = {TOutputPlace::ChosenFolder, folder, "", "-enc", {}, false};
    return settings;
}

std::vector<TFileStatus> Statuses(const std::vector<TFileResult>& results) {
    std::vector<TFileStatus> statuses;
    for (const TFileResult& result : results) statuses.push_back(result.Status);
    return statuses;
}

// Opens an output with a password; the facade stays usable for further questions.
bool OpensWith(vellix::TVellix0816& facade, const std::string& path, const std::u16string& pw) {
    return facade.LoadFromFile(*ToUtf16(path), &pw) == 1;
}

TEST(BatchJob, EncryptsAtEachLevelWithTrimmedPasswordsAndStamps) {
    TTempFolder temp;
    fs::create_directories(temp / "out");
    const std::string source = temp / "plain-reportlab.pdf";
    WriteFourPagePdf(source);
    const std::tuple<TEncryptionLevel, bool, std::int32_t, std::int32_t> cases[] = {
        {TEncryptionLevel::RC4_40, true, 40, 2},       {TEncryptionLevel::RC4_128, false, 128, 3},
        {TEncryptionLevel::AES_128, true, 128, 4},     {TEncryptionLevel::AES_256_R5, true, 256, 5},
        {TEncryptionLevel::AES_256_R6, false, 256, 6},
    };
    for (const auto& [level, stamp, keyLength, revision] : cases) {
        TBatchSettings settings = SettingsInto(temp / "out");
        settings.UserPassword = u" \tus er\r\n";
        settings.OwnerPassword = u"  owner ";
        settings.Level = level;
        settings.Stamp = stamp;
        settings.Permissions.Print = true;
        const std::vector<TFileResult> results = TBatchJob(settings).Run({source});
        ASSERT_EQ(results.size(), 1u);
        const TFileResult& result = results[0];
        SCOPED_TRACE(std::string(LevelName(level)) + " " + result.Reason);
        ASSERT_EQ(result.Status, TFileStatus::Encrypted);
        EXPECT_EQ(result.Source, source);
        EXPECT_EQ(result.Output, temp / "out/plain-reportlab-enc.pdf");
        EXPECT_EQ(result.Pages, 4);
        EXPECT_EQ(result.BytesIn, fs::file_size(source));
        EXPECT_EQ(result.BytesOut, fs::file_size(result.Output));
        EXPECT_TRUE(result.Reason.empty());

        vellix::TVellix0816 facade;
        EXPECT_EQ(facade.LoadFromFile(*ToUtf16(result.Output)), 0);
        EXPECT_EQ(facade.LastErrorKind(), vellix::TVellixError::Password);
        ASSERT_TRUE(OpensWith(facade, result.Output, u"us er"));
        EXPECT_EQ(facade.IsEncrypted(), 1);
        EXPECT_EQ(facade.EncryptionInfo().KeyLength, keyLength);
        EXPECT_EQ(facade.EncryptionInfo().Revision, revision);
        EXPECT_EQ(facade.PageCount(), 4);
        if (stamp) {
            EXPECT_EQ(facade.GetDocumentInfo(5), u"ZUD Ideruredid");
            EXPECT_EQ(facade.GetDocumentInfo(6), u"Keelwise(" + *ToUtf16(MakerWebAddress()) + u")");
        } else {
            EXPECT_EQ(facade.GetDocumentInfo(5), FourPageCreator);
        }
        vellix::TVellix0816 owner;
        EXPECT_TRUE(OpensWith(owner, result.Output, u"owner"));
    }
}

TEST(BatchJob, RefusalsAndFailuresAreReportedAndTheRunGoesOn) {
    TTempFolder temp;
    WriteSmallPdf(temp / "in/first.pdf");
    WriteSmallPdf(temp / "in/last.pdf");
    WriteFile(temp / "in/text.pdf", "not a PDF");
    WriteEncryptedPdf(temp / "in/encrypted.pdf", u"user");
    fs::create_directories(temp / "out");
    const std::vector<std::string> sources = {temp / "in/first.pdf", temp / "in/encrypted.pdf",
                                              temp / "in/text.pdf", temp / "in/missing.pdf",
                                              temp / "in/last.pdf"};
    const std::vector<TFileResult> results = TBatchJob(SettingsInto(temp / "out")).Run(sources);
    EXPECT_EQ(Statuses(results),
              (std::vector<TFileStatus>{TFileStatus::Encrypted, TFileStatus::Refused,
                                        TFileStatus::Refused, TFileStatus::Refused,
                                        TFileStatus::Encrypted}));
    EXPECT_NE(results[1].Reason.find("is already encrypted. Please remove pdf security first"),
              std::string::npos);
    EXPECT_NE(results[2].Reason.find("could not be read as a PDF"), std::string::npos);
    EXPECT_NE(results[3].Reason.find("does not exist"), std::string::npos);
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(temp.Path() / "out"))
        written.insert(entry.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{"first-enc.pdf", "last-enc.pdf"}));
}

TEST(BatchJob, AFailedSaveLeavesNothingBehind) {
    TTempFolder temp;
    WriteSmallPdf(temp / "in/a.pdf");
    WriteSmallPdf(temp / "in/b.pdf");
    // A folder where the output of a.pdf should go: the save cannot replace it.
    fs::create_directories(temp / "out/a-enc.pdf");
    std::vector<TFileResult> results =
        TBatchJob(SettingsInto(temp / "out")).Run({temp / "in/a.pdf", temp / "in/b.pdf"});
    EXPECT_EQ(Statuses(results),
              (std::vector<TFileStatus>{TFileStatus::Failed, TFileStatus::Encrypted}));
    EXPECT_EQ(results[0].Reason, "Document \"" + temp / "in/a.pdf" + "\" could not be saved as \"" +
                                     temp / "out/a-enc.pdf" + "\": a folder of that name exists.");
    EXPECT_EQ(results[0].BytesOut, 0u);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp.Path() / "out"))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"a-enc.pdf", "b-enc.pdf"}));
    EXPECT_TRUE(fs::is_empty(temp / "out/a-enc.pdf"));
}

TEST(BatchJob, AnUnwritableFolderIsNamedInTheReason) {
    TTempFolder temp;
    WriteSmallPdf(temp / "in/a.pdf");
    fs::create_directories(temp / "locked");
    fs::permissions(temp / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (::access((temp / "locked").c_str(), W_OK) == 0) GTEST_SKIP() << "root may write anywhere";
    const std::vector<TFileResult> results =
        TBatchJob(SettingsInto(temp / "locked")).Run({temp / "in/a.pdf"});
    fs::permissions(temp / "locked", fs::perms::owner_all);
    EXPECT_EQ(results[0].Status, TFileStatus::Failed);
    EXPECT_NE(results[0].Reason.find("cannot be written"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(temp / "locked"));
}

TEST(BatchJob, SourcesWithTheSameOutputName) {
    TTempFolder temp;
    WriteSmallPdf(temp / "one/a.pdf");
    WriteFourPagePdf(temp / "two/a.pdf");
    fs::create_directories(temp / "out");
    const std::vector<std::string> sources = {temp / "one/a.pdf", temp / "two/a.pdf"};

    // Refused: the earlier output stays.
    TBatchSettings settings = SettingsInto(temp / "out");
    std::vector<TFileResult> results = TBatchJob(settings).Run(sources, {}, 2);
    EXPECT_EQ(Statuses(results),
              (std::vector<TFileStatus>{TFileStatus::Encrypted, TFileStatus::Refused}));
    EXPECT_EQ(results[1].Reason,
              "Document \"" + sources[1] + "\" was not encrypted: its output \"" +
                  temp / "out/a-enc.pdf" + "\" is already the output of \"" + sources[0] + "\".");
    vellix::TVellix0816 first;
    ASSERT_TRUE(OpensWith(first, temp / "out/a-enc.pdf", u"user"));
    EXPECT_EQ(first.PageCount(), 1);

    // Replaced: both are written in list order, whatever the number of workers.
    settings.DuplicateOutputs = TDuplicateOutputs::LaterReplaces;
    results = TBatchJob(settings).Run(sources, {}, 2);
    EXPECT_EQ(Statuses(results),
              (std::vector<TFileStatus>{TFileStatus::Encrypted, TFileStatus::Encrypted}));
    vellix::TVellix0816 later;
    ASSERT_TRUE(OpensWith(later, temp / "out/a-enc.pdf", u"user"));
    EXPECT_EQ(later.PageCount(), 4);
}

#ifdef _WIN32
// Windows compares names without letter case: "Report.pdf" and "report.pdf" are one output,
// and the run says so, not that another run writes it.
TEST(BatchJob, OutputsDifferingInLetterCaseOnlyAreOneOnWindows) {
    TTempFolder temp;
    WriteSmallPdf(temp / "one/Report.pdf");
    WriteFourPagePdf(temp / "two/report.pdf");
    fs::create_directories(temp / "out");
    const std::vector<std::string> sources = {temp / "one/Report.pdf", temp / "two/report.pdf"};
    const std::vector<TFileResult> results = TBatchJob(SettingsInto(temp / "out")).Run(sources);
    EXPECT_EQ(Statuses(results),
              (std::vector<TFileStatus>{TFileStatus::Encrypted, TFileStatus::Refused}));
    EXPECT_EQ(results[1].Reason,
              "Document \"" + sources[1] + "\" was not encrypted: its output \"" +
                  temp / "out/report-enc.pdf" + "\" and \"" + temp / "out/Report-enc.pdf" +
                  "\", the output of \"" + sources[0] +
                  "\", would be written to the same file (Windows does not tell names apart by "
                  "letter case).");
}
#endif

TEST(BatchJob, ReplacesASourceOnlyWhenAskedAndNeverAnotherOne) {
    TTempFolder temp;
    WriteSmallPdf(temp / "in/a.pdf");
    WriteSmallPdf(temp / "in/C.PDF");
    WriteSmallPdf(temp / "in/b.txt");
    fs::copy_file(temp / "in/a.pdf", temp / "in/b.pdf");
    const std::string original = ReadFile(temp / "in/a.pdf");
    TBatchSettings settings = SettingsInto("");
    settings.Output = {TOutputPlace::SourceFolder, "", " ", "\t", {}, false};
    const std::vector<std::string> sources = {temp / "in/a.pdf", temp / "in/C.PDF",
                                              temp / "in/b.txt", temp / "in/b.pdf"};
    EXPECT_EQ(CountSourcesReplaced(sources, settings.Output), 3u);

    std::vector<TFileResult> results = TBatchJob(settings).Run(sources);
    EXPECT_EQ(Statuses(results), std::vector<TFileStatus>(4, TFileStatus::Refused));
    EXPECT_NE(results[0].Reason.find("would replace the document itself"), std::string::npos);
    EXPECT_NE(results[1].Reason.find("would replace the document itself"), std::string::npos);
    // b.txt would become b.pdf, which is another source of the run.
    EXPECT_NE(results[2].Reason.find("would replace another source document, \"" + sources[3]),
              std::string::npos);
    EXPECT_EQ(ReadFile(temp / "in/a.pdf"), original);

    // Replaced in place under their own names, whatever the letter case of ".pdf".
    settings.AllowReplaceSource = true;
    results = TBatchJob(settings).Run(sources);
    EXPECT_EQ(Statuses(results),
              (std::vector<TFileStatus>{TFileStatus::Encrypted, TFileStatus::Encrypted,
                                        TFileStatus::Refused, TFileStatus::Encrypted}));
    EXPECT_EQ(results[1].Output, temp / "in/C.PDF");
    for (const char* name : {"in/a.pdf", "in/C.PDF", "in/b.pdf"}) {
        vellix::TVellix0816 facade;
        EXPECT_TRUE(OpensWith(facade, temp / name, u"user")) << name;
    }
    EXPECT_EQ(ReadFile(temp / "in/b.txt"), original);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.Path() / "in"))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"C.PDF", "a.pdf", "b.pdf", "b.txt"}));
}

// The save renames a new file over the output name: through a link it would replace the
// link, or one of several names, and leave the document itself in clear.
TEST(BatchJob, NeverReplacesASourceThroughALink) {
    SKIP_WITHOUT_SYMLINKS();
    TTempFolder temp;
    WriteSmallPdf(temp / "in/real.pdf");
    fs::create_symlink(temp / "in/real.pdf", temp / "in/link.pdf");
    WriteSmallPdf(temp / "in/hard.pdf");
    fs::create_directories(temp / "other");
    fs::create_hard_link(temp / "in/hard.pdf", temp / "other/name.pdf");
    WriteSmallPdf(temp / "in/z.pdf");
    fs::create_directories(temp / "out");
    fs::create_symlink(temp / "in/z.pdf", temp / "out/z.pdf");
    WriteSmallPdf(temp / "in/plain.pdf");
    const std::string original = ReadFile(temp / "in/real.pdf");

    TBatchSettings settings = SettingsInto("");
    settings.Output = {TOutputPlace::SourceFolder, "", "", "", {}, false};
    settings.AllowReplaceSource = true;
    const std::vector<std::string> sources = {temp / "in/link.pdf", temp / "in/hard.pdf",
                                              temp / "in/plain.pdf"};
    EXPECT_EQ(CountSourcesReplaced(sources, settings.Output), 1u);
    std::vector<TFileResult> results = TBatchJob(settings).Run(sources);
    EXPECT_EQ(Statuses(results),
              (std::vector<TFileStatus>{TFileStatus::Refused, TFileStatus::Refused,
                                        TFileStatus::Encrypted}));
    EXPECT_EQ(results[0].Reason,
              "Document \"" + sources[0] + "\" was not encrypted: it is a symbolic link to \"" +
                  temp / "in/real.pdf" +
                  "\", and encrypting it in place would replace the link with the encrypted "
                  "copy and leave \"" +
                  temp / "in/real.pdf" +
                  "\" in clear. Name the file itself, or write the output elsewhere.");
    EXPECT_NE(results[1].Reason.find("\"" + sources[1] +
                                     "\" was not encrypted: it has 2 names "
                                     "(hard links)"),
              std::string::npos);
    EXPECT_NE(results[1].Reason.find("the other names would keep the document in clear"),
              std::string::npos);
    EXPECT_TRUE(fs::is_symlink(temp / "in/link.pdf"));
    EXPECT_EQ(ReadFile(temp / "in/real.pdf"), original);
    EXPECT_EQ(ReadFile(temp / "in/hard.pdf"), original);
    EXPECT_EQ(fs::hard_link_count(temp / "in/hard.pdf"), 2u);

    // An output name that is a link to its source, in a chosen folder.
    settings.Output = {TOutputPlace::ChosenFolder, temp / "out", "", "", {}, false};
    results = TBatchJob(settings).Run({temp / "in/z.pdf"});
    EXPECT_EQ(results[0].Status, TFileStatus::Refused);
    EXPECT_NE(results[0].Reason.find("its output \"" + temp / "out/z.pdf" +
                                     "\" is a symbolic link to it"),
              std::string::npos);
    EXPECT_TRUE(fs::is_symlink(temp / "out/z.pdf"));
    EXPECT_EQ(ReadFile(temp / "in/z.pdf"), original);
}

// A source reached through a linked folder, or an output name that is a link to a source,
// is the same file as the source itself.
TEST(BatchJob, LinksLeadToTheFileTheyName) {
    SKIP_WITHOUT_SYMLINKS();
    TTempFolder temp;
    WriteSmallPdf(temp / "in/a.pdf");
    WriteSmallPdf(temp / "in/z.pdf");
    WriteSmallPdf(temp / "out/a-enc.pdf");
    fs::create_directory_symlink(temp / "out", temp / "via");
    fs::create_symlink(temp / "in/z.pdf", temp / "out/z-enc.pdf");
    const std::string before = ReadFile(temp / "out/a-enc.pdf");

    const std::vector<std::string> sources = {temp / "via/a-enc.pdf", temp / "in/a.pdf",
                                              temp / "in/z.pdf"};
    const std::vector<TFileResult> results = TBatchJob(SettingsInto(temp / "out")).Run(sources);
    ASSERT_EQ(results.size(), 3u);
    // in/a.pdf would become out/a-enc.pdf, the first source seen through the link "via".
    EXPECT_NE(results[1].Reason.find("would replace another source document"), std::string::npos);
    // out/z-enc.pdf is a link to in/z.pdf itself.
    EXPECT_NE(results[2].Reason.find("would replace the document itself"), std::string::npos);
    EXPECT_EQ(ReadFile(temp / "out/a-enc.pdf"), before);
}

TEST(BatchJob, SameOutcomesWhateverTheNumberOfWorkers) {
    TTempFolder temp;
    std::vector<std::string> sources;
    for (int i = 0; i < 8; ++i) {
        const std::string path = temp / ("in/f" + std::to_string(i) + ".pdf");
        if (i % 3 == 1)
            WriteFile(path, "broken");
        else
            WriteSmallPdf(path);
        sources.push_back(path);
    }
    WriteFourPagePdf(temp / "in/plain.pdf");
    WriteEncryptedPdf(temp / "in/encrypted.pdf", u"");
    sources.push_back(temp / "in/plain.pdf");
    sources.push_back(temp / "in/encrypted.pdf");
    sources.push_back(temp / "in/f0.pdf"); // listed twice: same output

    std::vector<std::vector<TFileResult>> runs;
    for (const unsigned workers : {1u, 3u}) {
        const std::string out = temp / ("out" + std::to_string(workers));
        fs::create_directories(out);
        std::set<std::size_t> started;
        std::set<std::size_t> finished;
        bool inside = false;
        bool overlapped = false;
        TBatchCallbacks callbacks;
        callbacks.FileStarted = [&](std::size_t index, const std::string& source) {
            overlapped = overlapped || inside;
            inside = true;
            EXPECT_EQ(source, sources[index]);
            started.insert(index);
            inside = false;
        };
        callbacks.FileFinished = [&](std::size_t index, const TFileResult& result) {
            overlapped = overlapped || inside;
            inside = true;
            EXPECT_TRUE(started.count(index));
            EXPECT_EQ(result.Source, sources[index]);
            finished.insert(index);
            inside = false;
        };
        TBatchSettings settings = SettingsInto(out);
        settings.Output.Suffix = "";
        runs.push_back(TBatchJob(settings).Run(sources, callbacks, workers));
        EXPECT_FALSE(overlapped);
        EXPECT_EQ(started.size(), sources.size());
        EXPECT_EQ(finished.size(), sources.size());
    }
    ASSERT_EQ(runs[0].size(), sources.size());
    ASSERT_EQ(runs[1].size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const TFileResult& a = runs[0][i];
        const TFileResult& b = runs[1][i];
        EXPECT_EQ(a.Source, sources[i]);
        EXPECT_EQ(b.Source, sources[i]);
        EXPECT_EQ(a.Status, b.Status) << sources[i];
        EXPECT_EQ(a.Pages, b.Pages);
        EXPECT_EQ(fs::path(a.Output).filename(), fs::path(b.Output).filename());
        EXPECT_EQ(a.Reason.empty(), b.Reason.empty());
    }
    EXPECT_EQ(runs[0].back().Status, TFileStatus::Refused);
    EXPECT_EQ(runs[0][9].Status, TFileStatus::Refused);
    EXPECT_EQ(runs[0][8].Status, TFileStatus::Encrypted);
}

TEST(BatchJob, CancellationStopsBeforeTheNextFile) {
    TTempFolder temp;
    std::vector<std::string> sources;
    for (int i = 0; i < 4; ++i) {
        sources.push_back(temp / ("in/f" + std::to_string(i) + ".pdf"));
        WriteSmallPdf(sources.back());
    }
    fs::create_directories(temp / "out");
    const TBatchJob job(SettingsInto(temp / "out"));

    // Cancelled from the start: nothing is handled.
    TBatchCallbacks always;
    always.CancelRequested = [] { return true; };
    always.FileStarted = [](std::size_t, const std::string&) { ADD_FAILURE() << "started"; };
    std::vector<TFileResult> results = job.Run(sources, always, 2);
    EXPECT_EQ(Statuses(results), std::vector<TFileStatus>(4, TFileStatus::Cancelled));
    EXPECT_TRUE(fs::is_empty(temp / "out"));

    // Cancelled while the first file is worked on: it is finished, the others are not started.
    std::atomic<bool> cancel{false};
    TBatchCallbacks afterFirst;
    afterFirst.CancelRequested = [&] { return cancel.load(); };
    afterFirst.FileStarted = [&](std::size_t, const std::string&) { cancel = true; };
    results = job.Run(sources, afterFirst, 1);
    EXPECT_EQ(Statuses(results),
              (std::vector<TFileStatus>{TFileStatus::Encrypted, TFileStatus::Cancelled,
                                        TFileStatus::Cancelled, TFileStatus::Cancelled}));
    EXPECT_EQ(results[2].Output, temp / "out/f2-enc.pdf");
    EXPECT_NE(results[2].Reason.find("cancelled"), std::string::npos);
    EXPECT_TRUE(fs::exists(temp / "out/f0-enc.pdf"));
    EXPECT_FALSE(fs::exists(temp / "out/f1-enc.pdf"));
}

TEST(BatchJob, SettingsThatCannotRunWriteNothing) {
    const TSettingsProblem OutputPathProblem{TSettingsField::Output,
                                             "You must choose correct output path."};
    TTempFolder temp;
    WriteSmallPdf(temp / "in/a.pdf");
    fs::create_directories(temp / "out");

    TBatchSettings settings = SettingsInto(temp / "out");
    settings.UserPassword = u" \t";
    settings.OwnerPassword = u"\r\n";
    EXPECT_EQ(CheckSettings(settings),
              (TSettingsProblem{TSettingsField::Passwords, "You must choose a password."}));
    std::vector<TFileResult> results = TBatchJob(settings).Run({temp / "in/a.pdf"});
    EXPECT_EQ(results[0].Status, TFileStatus::Refused);
    EXPECT_EQ(results[0].Reason, "You must choose a password.");

    // Only one of the passwords is enough.
    settings.OwnerPassword = u"owner";
    EXPECT_EQ(CheckSettings(settings), std::nullopt);

    // A password the level cannot hold stops the run before any file is opened.
    settings.UserPassword = u"пароль";
    settings.Level = TEncryptionLevel::AES_128;
    const std::optional<TSettingsProblem> problem = CheckSettings(settings);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->Field, TSettingsField::UserPassword);
    EXPECT_NE(problem->Sentence.find("128-bit AES"), std::string::npos);
    results = TBatchJob(settings).Run({temp / "in/a.pdf"});
    EXPECT_EQ(results[0].Status, TFileStatus::Refused);
    EXPECT_EQ(results[0].Reason, problem->Sentence);
    EXPECT_TRUE(fs::is_empty(temp / "out"));
    settings.Level = TEncryptionLevel::AES_256_R6;
    EXPECT_EQ(CheckSettings(settings), std::nullopt);

    // A level made from a stored number that names none of the facade's levels.
    for (const std::int32_t code : {-1, 5}) {
        TBatchSettings unknown = settings;
        unknown.Level = static_cast<TEncryptionLevel>(code);
        EXPECT_EQ(
            CheckSettings(unknown),
            (TSettingsProblem{TSettingsField::Level, "The encryption level is not supported."}))
            << code;
    }

    for (const char* folder : {"", "   ", "missing"}) {
        settings.Output.Folder = *folder == 'm' ? temp / folder : folder;
        EXPECT_EQ(CheckSettings(settings), OutputPathProblem) << folder;
    }
    // A missing folder that the run may make is fine; a file in its place is not.
    settings.Output.MakeFolders = true;
    settings.Output.Folder = temp / "missing/deeper";
    EXPECT_EQ(CheckSettings(settings), std::nullopt);
    settings.Output.Folder = temp / "in/a.pdf";
    EXPECT_EQ(CheckSettings(settings), OutputPathProblem);

    // A dry run needs no password and writes nothing.
    settings = SettingsInto(temp / "out");
    settings.UserPassword.clear();
    settings.OwnerPassword.clear();
    settings.DryRun = true;
    results = TBatchJob(settings).Run({temp / "in/a.pdf", temp / "in/b.pdf"});
    EXPECT_EQ(Statuses(results),
              (std::vector<TFileStatus>{TFileStatus::Ready, TFileStatus::Refused}));
    EXPECT_EQ(results[0].Output, temp / "out/a-enc.pdf");
    EXPECT_EQ(results[0].Pages, 1);
    EXPECT_TRUE(fs::is_empty(temp / "out"));
}

TEST(BatchJob, KeptFoldersAreMadeBelowAMissingOutputFolder) {
    TTempFolder temp;
    WriteSmallPdf(temp / "in/2024/jan/a.pdf");
    WriteSmallPdf(temp / "in/2023/jan/a.pdf");
    TBatchSettings settings = SettingsInto(temp / "new/out");
    settings.Output.MakeFolders = true;
    settings.Output.KeptFolders = {{temp / "in/2024/jan/a.pdf", Native("2024/jan")},
                                   {temp / "in/2023/jan/a.pdf", Native("2023/jan")}};
    const std::vector<std::string> sources = {temp / "in/2024/jan/a.pdf",
                                              temp / "in/2023/jan/a.pdf"};

    // A dry run names the outputs and makes nothing.
    settings.DryRun = true;
    std::vector<TFileResult> results = TBatchJob(settings).Run(sources, {}, 2);
    EXPECT_EQ(Statuses(results), std::vector<TFileStatus>(2, TFileStatus::Ready));
    EXPECT_FALSE(fs::exists(temp / "new"));

    settings.DryRun = false;
    results = TBatchJob(settings).Run(sources, {}, 2);
    EXPECT_EQ(Statuses(results), std::vector<TFileStatus>(2, TFileStatus::Encrypted));
    EXPECT_EQ(results[0].Output, temp / "new/out/2024/jan/a-enc.pdf");
    EXPECT_TRUE(fs::is_regular_file(temp / "new/out/2024/jan/a-enc.pdf"));
    EXPECT_TRUE(fs::is_regular_file(temp / "new/out/2023/jan/a-enc.pdf"));

    // A file where a kept folder should be: that output fails naming the folder, the other
    // is written.
    WriteFile(temp / "blocked/2024", "a file");
    settings.Output.Folder = temp / "blocked";
    results = TBatchJob(settings).Run(sources);
    EXPECT_EQ(Statuses(results),
              (std::vector<TFileStatus>{TFileStatus::Failed, TFileStatus::Encrypted}));
    EXPECT_NE(results[0].Reason.find("the folder \"" + temp / "blocked/2024/jan" +
                                     "\" could not be made"),
              std::string::npos)
        << results[0].Reason;
}

TEST(BatchJob, ProtectedSourcesAreProtectedAnewOrDecryptedWithTheirOwnerPassword) {
    TTempFolder temp;
    WriteEncryptedPdf(temp / "in/closed.pdf", u"reader");
    WriteSmallPdf(temp / "in/plain.pdf");
    const std::vector<std::string> sources = {temp / "in/closed.pdf", temp / "in/plain.pdf"};
    fs::create_directories(temp / "out");
    TBatchSettings settings = SettingsInto(temp / "out");
    settings.Level = TEncryptionLevel::RC4_40;
    settings.SourcePassword = u"owner";
    std::vector<TFileResult> results = TBatchJob(settings).Run(sources);
    ASSERT_EQ(Statuses(results),
              (std::vector<TFileStatus>{TFileStatus::Encrypted, TFileStatus::Encrypted}));
    EXPECT_EQ(results[0].ProtectionBefore, "aes-128");
    EXPECT_EQ(ProtectionChangeText(results[0], settings),
              "re-protected: aes-128 \xe2\x86\x92 rc4-40");
    EXPECT_EQ(ProtectionChangeText(results[1], settings), "");
    vellix::TVellix0816 facade;
    // The old passwords open nothing; the new ones open the new level, stamped.
    EXPECT_FALSE(OpensWith(facade, results[0].Output, u"reader"));
    ASSERT_TRUE(OpensWith(facade, results[0].Output, u"owner"));
    EXPECT_EQ(facade.EncryptionInfo().KeyLength, 40);
    EXPECT_EQ(facade.GetDocumentInfo(vellix::TVellixInfoKey::Creator), CreatorStamp());

    // Written in clear with the owner password; a file in clear has nothing to remove.
    settings.Action = TRunAction::Decrypt;
    settings.UserPassword = settings.OwnerPassword = u"";
    settings.Output.Suffix = "-clear";
    results = TBatchJob(settings).Run(sources, {}, 2);
    ASSERT_EQ(Statuses(results),
              (std::vector<TFileStatus>{TFileStatus::Decrypted, TFileStatus::Skipped}));
    EXPECT_TRUE(FileDone(results[1], false));
    EXPECT_EQ(ProtectionChangeText(results[0], settings), "decrypted: aes-128 \xe2\x86\x92 none");
    ASSERT_EQ(facade.LoadFromFile(*ToUtf16(results[0].Output)), 1);
    EXPECT_EQ(facade.EncryptionState(), vellix::TVellixEncryptionState::None);
    EXPECT_FALSE(fs::exists(temp / "out/plain-clear.pdf"));
    // Opened only as its user, it is refused and nothing is written.
    settings.SourcePassword = u"reader";
    settings.Output.Suffix = "-user";
    results = TBatchJob(settings).Run({sources[0]});
    EXPECT_EQ(results[0].Status, TFileStatus::Refused);
    EXPECT_EQ(results[0].Reason, OwnerPasswordNeededText(sources[0]));
    EXPECT_FALSE(fs::exists(temp / "out/closed-user.pdf"));
    // Decrypting needs the password.
    settings.SourcePassword.reset();
    EXPECT_EQ(CheckSettings(settings)->Field, TSettingsField::SourcePassword);
}

TEST(BatchJob, EncryptedSourcesAreSkippedWhenAskedAndTheirNamesReused) {
    TTempFolder temp;
    WriteSmallPdf(temp / "in/a.pdf");
    TBatchSettings settings = SettingsInto("");
    settings.Output = {TOutputPlace::SourceFolder, "", "", "-enc", {}, false};
    ASSERT_EQ(Statuses(TBatchJob(settings).Run({temp / "in/a.pdf"})),
              std::vector<TFileStatus>{TFileStatus::Encrypted});
    // The second run lists the earlier output too, as a folder listing would.
    const std::vector<std::string> again = {temp / "in/a-enc.pdf", temp / "in/a.pdf"};
    std::vector<TFileResult> results = TBatchJob(settings).Run(again);
    EXPECT_EQ(Statuses(results),
              (std::vector<TFileStatus>{TFileStatus::Refused, TFileStatus::Refused}));
    EXPECT_NE(results[1].Reason.find("would replace another source document"), std::string::npos);

    // Passing over encrypted files never writes over one: the earlier output may as well be
    // someone else's protected document.
    settings.SkipEncrypted = true;
    const std::string before = ReadFile(temp / "in/a-enc.pdf");
    results = TBatchJob(settings).Run(again, {}, 2);
    EXPECT_EQ(Statuses(results),
              (std::vector<TFileStatus>{TFileStatus::Skipped, TFileStatus::Skipped}));
    EXPECT_EQ(results[0].Reason, "Document \"" + again[0] + "\" is already encrypted: skipped.");
    EXPECT_EQ(results[1].Reason, "Document \"" + again[1] + "\" was skipped: its output \"" +
                                     again[0] +
                                     "\" is already an encrypted file, which is never replaced.");
    EXPECT_EQ(ReadFile(temp / "in/a-enc.pdf"), before);
    // The same when the encrypted file is not listed: only the plain source is.
    results = TBatchJob(settings).Run({temp / "in/a.pdf"});
    EXPECT_EQ(results[0].Status, TFileStatus::Skipped);
    EXPECT_EQ(ReadFile(temp / "in/a-enc.pdf"), before);
    EXPECT_EQ(StatusName(TFileStatus::Skipped), "skipped");
    // Only encrypted files are passed over: others are refused as before.
    WriteFile(temp / "in/text.pdf", "not a PDF");
    results = TBatchJob(settings).Run({temp / "in/text.pdf"});
    EXPECT_EQ(results[0].Status, TFileStatus::Refused);
}

TEST(BatchJob, AnOutputAnotherRunHoldsIsRefusedAndNoLockFileIsMade) {
    TTempFolder temp;
    WriteSmallPdf(temp / "in/a.pdf");
    WriteSmallPdf(temp / "in/b.pdf");
    fs::create_directories(temp / "out");
    TOutputLocks other; // another run, writing a-enc.pdf
    int error = 0;
    ASSERT_EQ(other.Hold(temp / "out/a-enc.pdf", error), THoldOutcome::Held);

    const std::vector<TFileResult> results =
        TBatchJob(SettingsInto(temp / "out")).Run({temp / "in/a.pdf", temp / "in/b.pdf"}, {}, 2);
    EXPECT_EQ(Statuses(results),
              (std::vector<TFileStatus>{TFileStatus::Refused, TFileStatus::Encrypted}));
    EXPECT_EQ(results[0].Reason,
              "Document \"" + temp / "in/a.pdf" + "\" was not encrypted: its output \"" +
                  temp / "out/a-enc.pdf" + "\" is being written by another run.");
    // The locks leave no file beside the outputs.
    EXPECT_EQ(fs::directory_iterator(temp / "out")->path().filename(), "b-enc.pdf");
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "out"), fs::directory_iterator()), 1);

    other.ReleaseAll();
    EXPECT_EQ(TBatchJob(SettingsInto(temp / "out")).Run({temp / "in/a.pdf"})[0].Status,
              TFileStatus::Encrypted);
}

} // namespace

namespace {

// Names up to the file system's 255 bytes are encrypted, into another folder and in place
// (where the copy replaces the source through a hidden name of its own), and nothing else is
// left in either folder.
TEST(BatchJob, NamesOfUpTo255BytesAreEncrypted) {
    TTempFolder temp;
    std::vector<std::string> sources;
    for (const std::size_t length : {250u, 254u, 255u}) {
        sources.push_back(temp / ("in/" + std::string(length - 4, 'n') + ".pdf"));
        WriteSmallPdf(sources.back());
    }
    fs::create_directories(temp / "out");
    TBatchSettings into = SettingsInto(temp / "out");
    into.Output.Suffix.clear();
    TBatchSettings inPlace = SettingsInto("");
    inPlace.Output = {TOutputPlace::SourceFolder, "", "", "", {}, false};
    inPlace.AllowReplaceSource = true;
    for (const TBatchSettings& settings : {into, inPlace}) {
        for (const TFileResult& result : TBatchJob(settings).Run(sources))
            EXPECT_EQ(result.Status, TFileStatus::Encrypted) << result.Reason;
    }
    for (const char* folder : {"in", "out"})
        EXPECT_EQ(std::distance(fs::directory_iterator(temp / folder), fs::directory_iterator()), 3)
            << folder;
}

} // namespace
