// Output locks: one holder at a time across runs, and a run ended at once removes only its
// own temporaries and lock files.
#include "core/OutputLocks.h"

#include "CoreFixture.h"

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

TEST(OutputLocks, OneHolderAtATimeAndHeldAgainByTheSameRun) {
    TTempFolder temp;
    const std::string output = temp / "a.pdf";
    TOutputLocks first;
    TOutputLocks second;
    int error = 0;
    EXPECT_EQ(first.Hold(output, error), THoldOutcome::Held);
    EXPECT_EQ(first.Hold(output, error), THoldOutcome::Held);
    EXPECT_EQ(second.Hold(output, error), THoldOutcome::Busy);
    EXPECT_EQ(Names(temp.Path()), std::set<std::string>{".a.pdf.lock"});
    first.ReleaseAll();
    EXPECT_TRUE(fs::is_empty(temp.Path()));
    EXPECT_EQ(second.Hold(output, error), THoldOutcome::Held);

    EXPECT_EQ(first.Hold(temp / "missing/b.pdf", error), THoldOutcome::NotMade);
    EXPECT_EQ(error, ENOENT);
}

TEST(OutputLocks, AbandonRemovesOnlyThisRunsTemporariesOfOutputsInProgress) {
    TTempFolder temp;
    // Left by an earlier run before this one took the lock: not this run's.
    WriteFile(temp / ".a.pdf.0badf00d.tmp", "old");
    TOutputLocks locks;
    int error = 0;
    ASSERT_EQ(locks.Hold(temp / "a.pdf", error), THoldOutcome::Held);
    ASSERT_EQ(locks.Hold(temp / "done.pdf", error), THoldOutcome::Held);
    locks.Finished(temp / "done.pdf");
    for (const char* name : {".a.pdf.12345678.tmp",     // the save in progress
                             ".done.pdf.9abcdef0.tmp",  // an output no longer in progress
                             ".other.pdf.12345678.tmp", // an output this run does not hold
                             ".a.pdf.1234567.tmp",      // not the library's pattern
                             ".a.pdf.12345678.tmp.keep"})
        WriteFile(temp / name, "x");
    locks.Abandon();
    EXPECT_EQ(Names(temp.Path()),
              (std::set<std::string>{".a.pdf.0badf00d.tmp", ".done.pdf.9abcdef0.tmp",
                                     ".other.pdf.12345678.tmp", ".a.pdf.1234567.tmp",
                                     ".a.pdf.12345678.tmp.keep"}));
    EXPECT_EQ(locks.Hold(temp / "b.pdf", error), THoldOutcome::Ending);
}

} // namespace
