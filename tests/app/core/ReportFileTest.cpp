// The report file of a run: the paths it refuses, and a report written whole or not at all.
#include "core/ReportFile.h"

#include "core/RunPlan.h"

#include "CoreFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sealdoc;
using namespace corefixture;

namespace {

// The plan holds one source, in/a.pdf, written to out/a-e.pdf. Through "..", a path still matches
// the source, so ReportClash compares paths after resolving them. A file with junk before its %PDF
// header still counts as a PDF. An existing report, or a path in a missing folder, is accepted.
TEST(ReportFile, RefusesPathsThatWouldDestroyAFileOfTheRun) {
    TTempFolder temp;
    WriteFile(temp / "in/a.pdf", "%PDF-1.4\n");
    WriteFile(temp / "other.pdf", "junk first\n%PDF-1.7\n");
    WriteFile(temp / "old-report.json", "{}\n");
    TBatchSettings settings;
    settings.UserPassword = u"user";
    // Chosen folder temp/out with suffix "-e", which names the one output out/a-e.pdf.
    settings.Output = {TOutputPlace::ChosenFolder, temp / "out", "", "-e", {}, true};
    TRunPlan plan = MakeRunPlan(settings);
    TakePaths(plan, {temp / "in"});
    // Stops before the rows if the folder did not expand to its one PDF, since they rely on that
    // source and its output.
    ASSERT_EQ(plan.Outputs.size(), 1u);
    const struct {
        std::string Report;
        const char* Said; // a part of the refusal, or nullptr when the path is fine
    } cases[] = {
        {temp / "in", "is a folder"},
        {temp / "in/../in/a.pdf", "is a source of the run"},
        {temp / "out/a-e.pdf", "is the output of"},
        {temp / "other.pdf", "is a PDF document"},
        {temp / "old-report.json", nullptr},
        {temp / "new/report.json", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Report);
        const std::optional<std::string> clash = ReportClash(c.Report, plan);
        ASSERT_EQ(clash.has_value(), c.Said != nullptr) << clash.value_or("");
        if (clash) {
            EXPECT_NE(clash->find(c.Said), std::string::npos) << *clash;
        }
    }
}

// Open returns a reason when it refuses and nothing when it opens; Kind then tells a regular file
// from a device. A missing parent folder is refused here, so Open makes no folders.
TEST(ReportFile, OpensWhatCanTakeAReport) {
    TTempFolder temp;
    fs::create_directories(temp / "folder");
#ifdef _WIN32
    // Windows has no named pipes in folders; its null device is "NUL".
    const std::string null = "NUL";
    // Both rows use the null device here, so the pipe row repeats the null one.
    const std::string pipe = "NUL";
#else
    const std::string null = "/dev/null";
    const std::string pipe = temp / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
#endif
    const struct {
        std::string Path;
        bool Refused;
        TReportFile::TKind Kind;
    } cases[] = {
        {temp / "report.json", false, TReportFile::TKind::File},
        {null, false, TReportFile::TKind::Device},
        {pipe, false, TReportFile::TKind::Device},
        {temp / "folder", true, TReportFile::TKind::File},
        {temp / "missing/report.json", true, TReportFile::TKind::File},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        TReportFile file;
        const std::optional<std::string> why = file.Open(c.Path);
        EXPECT_EQ(why.has_value(), c.Refused) << why.value_or("");
        if (!why) {
            EXPECT_EQ(file.Kind(), c.Kind);
        }
    }
}

// Commit must write through the link: the link stays a link, its target takes the new text, and
// the target's folder ends with one entry, so nothing is left beside it. Folder() names the
// target's folder, not the link's.
TEST(ReportFile, ReplacesTheFileALinkLeadsToAndLeavesNothingBeside) {
    SKIP_WITHOUT_SYMLINKS();
    TTempFolder temp;
    WriteFile(temp / "reports/run.json", "old\n");
    fs::create_symlink("reports/run.json", temp / "link.json");
    TReportFile file;
    ASSERT_FALSE(file.Open(temp / "link.json"));
    EXPECT_EQ(file.Folder(), temp / "reports");
    ASSERT_FALSE(file.Commit("{\"files\": []}\n"));
    EXPECT_TRUE(fs::is_symlink(temp / "link.json"));
    EXPECT_EQ(ReadFile(temp / "reports/run.json"), "{\"files\": []}\n");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp / "reports")) ++entries;
    EXPECT_EQ(entries, 1u);
}

// A missing chain of folders is made and gives no reason. A regular file in the path gives the
// system's text for that error.
TEST(ReportFile, MakesTheFolderOfAReport) {
    TTempFolder temp;
    EXPECT_FALSE(MakeReportFolder(temp / "a/b/report.json"));
    EXPECT_TRUE(fs::is_directory(temp / "a/b"));
    WriteFile(temp / "file", "x");
    const std::optional<std::string> why = MakeReportFolder(temp / "file/report.json");
    ASSERT_TRUE(why);
    EXPECT_EQ(*why, "not a directory");
}

} // namespace
