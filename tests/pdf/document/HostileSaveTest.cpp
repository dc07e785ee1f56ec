// Saves under hostile conditions: a source rewritten or replaced between its load and the
// copy's publishing fails the save and leaves nothing; a target that is a link is followed and
// keeps its link; a target that is a device or a pipe is never replaced.
#include "pdf/document/VellixDocument.h"

#include "PdfFixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace vellix;
namespace fs = std::filesystem;

namespace {

class THostileSave : public ::testing::Test {
protected:
    void SetUp() override {
        FFolder = fs::temp_directory_path() /
                  ("sealdoc-hostile-save-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                   "-" + std::to_string(::getpid()));
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
    }
    void TearDown() override { fs::remove_all(FFolder); }

    std::string Path(const std::string& name) const { return (FFolder / name).string(); }

    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).good());
    }

    // A one-page file whose content stream holds size bytes (large ones are mapped).
    static std::string PdfOf(std::size_t size, char fill) {
        auto builder = fixture::TPdfBuilder::OnePage(" /Contents 4 0 R");
        builder.Add(4, "<< /Length " + std::to_string(size) + " >>\nstream\n" +
                           std::string(size, fill) + "\nendstream");
        return builder.Build();
    }

    static bool Load(TPDFDocument& document, const std::string& path) {
        return document.LoadFromFileName(std::u16string(path.begin(), path.end())) ==
               TPDFLoadStatus::Loaded;
    }

    std::size_t FileCount() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()));
    }

    fs::path FFolder;
};

// Rewrites part of a file in place, keeping its size, and gives it a modification time of
// its own (a rewrite within one tick of the clock keeps the old one).
void RewriteInPlace(const std::string& path) {
    {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        ASSERT_TRUE(file.is_open());
        const std::string fresh(64, 'N');
        file.seekp(200);
        ASSERT_TRUE(file.write(fresh.data(), static_cast<std::streamsize>(fresh.size())).good());
    }
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
}

TEST_F(THostileSave, ASourceChangedBeforeTheCopyIsPublishedFailsTheSave) {
    struct TCase {
        const char* What;
        std::size_t Size;
        std::function<void(const std::string&)> Change;
    } cases[] = {
        {"mapped, rewritten in place", 2u << 20, RewriteInPlace},
        {"read, rewritten in place", 1000, RewriteInPlace},
        {"mapped, replaced under its name", 2u << 20,
         [](const std::string& path) {
             Write(path + ".new", PdfOf(2u << 20, 'z'));
             fs::rename(path + ".new", path);
         }},
        {"read, grown", 1000,
         [](const std::string& path) {
             std::ofstream out(path, std::ios::binary | std::ios::app);
             ASSERT_TRUE(out.write("\n%%", 3).good());
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string source = Path("source.pdf");
        Write(source, PdfOf(c.Size, 'o'));
        TPDFDocument document;
        ASSERT_TRUE(Load(document, source));
        c.Change(source);
        EXPECT_FALSE(document.SaveToPath(Path("out.pdf")));
        EXPECT_EQ(document.LoadReport().Reason, KChangedWhileRead);
        EXPECT_EQ(FileCount(), 1u); // the source alone: no copy, no temporary
    }
    // Unchanged, the same saves succeed, and so does a second save over the copy itself.
    TPDFDocument document;
    ASSERT_TRUE(Load(document, Path("source.pdf")));
    EXPECT_TRUE(document.SaveToPath(Path("out.pdf"))) << document.LoadReport().Reason;
    EXPECT_TRUE(document.SaveToPath(Path("source.pdf"))) << document.LoadReport().Reason;
    EXPECT_TRUE(document.SaveToPath(Path("source.pdf"))) << document.LoadReport().Reason;
}

TEST_F(THostileSave, ALinkIsFollowedAndAFileThatIsNotRegularIsNeverReplaced) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links and named pipes in folders are POSIX files";
#else
    const std::string source = Path("source.pdf");
    Write(source, PdfOf(100, 'o'));
    fs::create_directories(FFolder / "elsewhere");
    Write(Path("elsewhere/old.pdf"), "old");
    fs::create_symlink("elsewhere/old.pdf", Path("to-old.pdf"));
    fs::create_symlink(Path("elsewhere/new.pdf"), Path("to-new.pdf")); // leads nowhere yet
    ASSERT_EQ(::mkfifo(Path("pipe.pdf").c_str(), 0600), 0);
    fs::create_symlink("pipe.pdf", Path("to-pipe.pdf"));

    TPDFDocument document;
    ASSERT_TRUE(Load(document, source));
    for (const char* link : {"to-old.pdf", "to-new.pdf"}) {
        SCOPED_TRACE(link);
        EXPECT_TRUE(document.SaveToPath(Path(link)));
        EXPECT_TRUE(fs::is_symlink(Path(link)));
        TPDFDocument copy;
        EXPECT_TRUE(Load(copy, Path(link)));
    }
    for (const char* pipe : {"pipe.pdf", "to-pipe.pdf"}) {
        SCOPED_TRACE(pipe);
        EXPECT_FALSE(document.SaveToPath(Path(pipe)));
        EXPECT_NE(document.LoadReport().Reason.find("not a regular file"), std::string::npos);
        EXPECT_TRUE(fs::is_fifo(Path("pipe.pdf")));
    }
    EXPECT_EQ(FileCount(), 6u); // nothing was added beside them
#endif
}

} // namespace
