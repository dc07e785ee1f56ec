// Output locks: one holder at a time across runs with no file in the output's folder, stale
// temporaries removed only when their writer is gone, and a run ended at once removing only
// the temporaries it has open.
#include "core/OutputLocks.h"

#include "CoreFixture.h"
#include "pdf/objects/VellixExtra.h"
#include "platform/FileSystem.h"

#include <climits>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>

using namespace sealdoc;
using namespace corefixture;

namespace {

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// An open descriptor, closed with the object.
struct TOpenFile {
    explicit TOpenFile(const std::string& path)
        : Fd(vellix::OpenFileAt(path, O_RDWR | O_CREAT, 0600)) {}
    ~TOpenFile() { vellix::CloseFile(Fd); }
    int Fd;
};

TEST(OutputLocks, OneHolderAtATimeThroughAnyNameAndNothingInTheFolder) {
    TTempFolder temp;
    const std::string output = temp / "a.pdf";
    // Another name of the output: a link to it, on Windows the name in other letters.
    const std::string other = KWindowsPaths ? temp / "A.PDF" : temp / "link.pdf";
    if (!KWindowsPaths) fs::create_symlink("a.pdf", other);
    TOutputLocks first;
    TOutputLocks second;
    int error = 0;
    EXPECT_EQ(first.Hold(output, error), THoldOutcome::Held);
    EXPECT_EQ(first.Hold(output, error), THoldOutcome::Held);
    EXPECT_EQ(second.Hold(output, error), THoldOutcome::Busy);
    EXPECT_EQ(second.Hold(other, error), THoldOutcome::Busy);
    EXPECT_EQ(second.Hold(temp / "b.pdf", error), THoldOutcome::Held);
    EXPECT_EQ(Names(temp.Path()),
              KWindowsPaths ? std::set<std::string>{} : std::set<std::string>{"link.pdf"});
    first.ReleaseAll();
    EXPECT_EQ(second.Hold(output, error), THoldOutcome::Held);

    EXPECT_EQ(first.Hold(temp / "missing/b.pdf", error), THoldOutcome::NotMade);
    EXPECT_EQ(error, ENOENT);
}

TEST(OutputLocks, DescriptorsDoNotGrowWithTheOutputsHeld) {
#ifdef _WIN32
    GTEST_SKIP() << "the lock files are handles on Windows, outside the C library's descriptors";
#endif
    TTempFolder temp;
    const auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = openDescriptors();
    TOutputLocks locks;
    int error = 0;
    const auto holdMore = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            ASSERT_EQ(locks.Hold(temp / (std::to_string(i) + ".pdf"), error), THoldOutcome::Held);
    };
    holdMore(0, 2000);
    const auto held = openDescriptors();
    EXPECT_LE(held - before, TOutputLocks::KLockFiles);
    holdMore(2000, 4000);
    EXPECT_EQ(openDescriptors(), held);
}

TEST(OutputLocks, TemporaryNamesOfShortAndLongOutputNames) {
    const std::string longName(250, 'n'); // ".NAME.XXXXXXXX.tmp" would pass 255 bytes
    struct TCase {
        std::string FileName;
        std::string Output;
        bool OfOutput; // a temporary of that output
        bool OfAny;    // a temporary of some output
    } cases[] = {
        {".a.pdf.0123abcd.tmp", "a.pdf", true, true},
        {".a.pdf.0123ABCD.tmp", "a.pdf", false, false}, // not the library's digits
        {".a.pdf.0123abc.tmp", "a.pdf", false, false},
        {".a.pdf.0123abcd.tmp.keep", "a.pdf", false, false},
        {"a.pdf.0123abcd.tmp", "a.pdf", false, false},
        {".b.pdf.0123abcd.tmp", "a.pdf", false, true},
        {".sealdoc.0123abcd.tmp", longName, true, true},
        {"." + longName + ".0123abcd.tmp", longName, false, true},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(IsTemporaryOf(c.FileName, c.Output), c.OfOutput) << c.FileName;
        EXPECT_EQ(IsTemporaryName(c.FileName), c.OfAny) << c.FileName;
    }
}

TEST(OutputLocks, StaleTemporariesGoOnlyWhenTheirWriterIsGone) {
    TTempFolder temp;
    for (const char* name : {".a.pdf.0badf00d.tmp", ".sealdoc.12345678.tmp", ".b.pdf.12345678.tmp",
                             ".a.pdf.1234567.tmp", "a.pdf.12345678.tmp"})
        WriteFile(temp / name, "x");
    TOpenFile writer(temp / ".b.pdf.12345678.tmp");    // a save in progress holds its file
    ASSERT_TRUE(vellix::LockFileExclusive(writer.Fd)); // as the library's writers lock them

    // Made after the moment given: possibly a writer's that has not locked it yet.
    EXPECT_EQ(RemoveStaleTemporaries(Utf8Of(temp.Path()), 0, 0), 0u);
    EXPECT_EQ(RemoveStaleTemporaries(Utf8Of(temp.Path()), INT_MAX, 0), 2u);
    EXPECT_EQ(
        Names(temp.Path()),
        (std::set<std::string>{".b.pdf.12345678.tmp", ".a.pdf.1234567.tmp", "a.pdf.12345678.tmp"}));
}

TEST(OutputLocks, AbandonRemovesOnlyTheTemporariesThisProcessHasOpen) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows cannot list a process's open files: the next run sweeps them";
#endif
    TTempFolder temp;
    TOutputLocks locks;
    int error = 0;
    ASSERT_EQ(locks.Hold(temp / "a.pdf", error), THoldOutcome::Held);
    WriteFile(temp / ".other.pdf.12345678.tmp", "x"); // another run's
    TOpenFile inProgress(temp / ".a.pdf.12345678.tmp");
    TOpenFile notATemporary(temp / ".a.pdf.1234567.tmp");
    locks.Abandon();
    EXPECT_EQ(Names(temp.Path()),
              (std::set<std::string>{".other.pdf.12345678.tmp", ".a.pdf.1234567.tmp"}));
    EXPECT_EQ(locks.Hold(temp / "b.pdf", error), THoldOutcome::Ending);
}

} // namespace
