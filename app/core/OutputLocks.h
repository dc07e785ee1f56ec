// The outputs one run writes, each held with an advisory lock, so that two runs at once never
// both write one file and both call it theirs: the second run finds the lock taken and refuses
// that output. A lock is kept until the run ends.
//
// The locks leave nothing in the user's folders, and the descriptors they need do not grow
// with the outputs a run holds: every lock is a byte-range lock (an open-file-description
// lock) in one of 64 lock files of the user's own, "sealdoc/outputs.N.lock" in the runtime
// folder ($XDG_RUNTIME_DIR, or a private folder under /tmp), the file and the offset drawn
// from the output's identity (the device and inode of its folder, and its name, after
// following a link). The system drops the locks of a process however it ends, a kill -9
// included. Runs of one user exclude each other. On Windows the lock files are hidden ones in
// the user's local application data folder (%LOCALAPPDATA%\sealdoc), held as handles, each
// lock a byte locked with LockFileEx; the identity is the folder's volume and file ID, and
// the name as Windows compares names, without regard to letter case.
//
// The first time a run holds an output in a folder, it removes the temporaries that an
// interrupted save left there (hidden ".NAME.XXXXXXXX.tmp" files whose writer is gone: a live
// writer keeps its temporary locked), and says so.
//
// A run that must end at once (a termination request) asks the object to abandon the outputs
// in progress: it removes the named temporaries this process has open, the saves in progress
// (not on Windows, which cannot list them: the next run in their folder sweeps them).
#pragma once

#include "platform/FileSystem.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sealdoc {

enum class THoldOutcome {
    Held,    // the output is this run's until the run ends
    Busy,    // another run holds it
    NotMade, // the lock could not be taken (the reason is in the errno value given)
    Ending,  // the run is being abandoned
};

class TOutputLocks {
public:
    // How many lock files the locks are spread over.
    static constexpr int KLockFiles = 64;

    TOutputLocks();
    ~TOutputLocks(); // releases every lock
    TOutputLocks(const TOutputLocks&) = delete;
    TOutputLocks& operator=(const TOutputLocks&) = delete;

    // Takes the lock of an output for the rest of the run; an output this run holds already
    // is held again. error receives errno for NotMade (the output's folder does not exist,
    // say).
    THoldOutcome Hold(const std::string& output, int& error);
    // Releases every lock; the object can be used again.
    void ReleaseAll();
    // For a run that ends at once: removes the named temporaries of the saves in progress.
    // Later Hold calls give Ending. Safe from any thread while workers run.
    void Abandon();
    // Removes the stale temporaries of a folder the run writes to, once per folder (Hold
    // does it for the outputs' folders).
    void Sweep(const std::string& folder);
    // What the run cleaned up in the folders it wrote to, one sentence each, once.
    std::vector<std::string> TakeNotices();

private:
    void ReleaseLocked();
    void SweepLocked(const std::string& folder, const std::string& identity);

    std::mutex FMutex;
    std::array<TLockHandle, KLockFiles> FLockFiles;
    std::set<std::uint64_t> FHeld;       // by the outputs' identities
    std::set<std::string> FSweptFolders; // by identity
    std::vector<std::string> FNotices;
    std::int64_t FStartSeconds = 0;
    std::int64_t FStartNanoseconds = 0;
    bool FAbandoned = false;
};

// Whether a file name is one of the library's temporaries for the output named name:
// "." + name + "." + eight hexadecimal digits + ".tmp", or ".sealdoc." + ... where the name
// is too long for that.
bool IsTemporaryOf(const std::string& fileName, const std::string& name);
// Whether a file name has the pattern of a temporary of any output.
bool IsTemporaryName(const std::string& fileName);

// Removes the temporaries in folder whose writer is gone, made before the time given (the
// clock the file system stamps files with); how many went.
std::size_t RemoveStaleTemporaries(const std::string& folder, std::int64_t beforeSeconds,
                                   std::int64_t beforeNanoseconds);

} // namespace sealdoc
