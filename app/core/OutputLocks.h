// The outputs one run writes, each held with an advisory lock on a hidden lock file beside it
// (".NAME.lock"), so that two runs at once never both write one file and both call it theirs:
// the second run finds the lock taken and refuses that output. A lock is kept until the run
// ends, then the lock file is removed.
//
// A run that must end at once (a termination request) asks the object to abandon the outputs
// in progress: it removes the temporary files their saves left (".NAME.XXXXXXXX.tmp" beside
// the output, as the library writes them) and the lock files. Only temporaries of outputs this
// run holds are touched, and not those that were there before the run took the lock.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace sealdoc {

enum class THoldOutcome {
    Held,    // the output is this run's until the run ends
    Busy,    // another run holds it
    NotMade, // the lock file could not be made (the reason is in the errno value given)
    Ending,  // the run is being abandoned
};

class TOutputLocks {
public:
    TOutputLocks();
    ~TOutputLocks(); // releases every lock and removes the lock files
    TOutputLocks(const TOutputLocks&) = delete;
    TOutputLocks& operator=(const TOutputLocks&) = delete;

    // Takes the lock of an output for the rest of the run and marks it in progress; an output
    // this run holds already is simply marked again. error receives errno for NotMade.
    THoldOutcome Hold(const std::string& output, int& error);
    // The output's save is over (written or not); its temporaries are the library's concern.
    void Finished(const std::string& output);
    // Releases every lock and removes the lock files; the object can be used again.
    void ReleaseAll();
    // For a run that ends at once: removes the temporaries of the outputs in progress and
    // every lock file. Later Hold calls give Ending. Safe from any thread while workers run.
    void Abandon();

private:
    struct THeld {
        int Fd = -1;
        std::string LockPath;
        bool InProgress = false;
    };
    void ReleaseLocked();
    // The hidden temporary names in a folder when this run first held an output there.
    const std::set<std::string>& TemporariesBefore(const std::string& folder);

    std::mutex FMutex;
    std::map<std::string, THeld> FHeld;                              // by output name
    std::map<std::string, std::set<std::string>> FTemporariesBefore; // by folder
    bool FAbandoned = false;
};

// The name of the lock file of an output: ".NAME.lock" beside it.
std::string LockFileOf(const std::string& output);

// Whether a file name is one of the library's temporaries for the output named name:
// "." + name + "." + eight hexadecimal digits + ".tmp".
bool IsTemporaryOf(const std::string& fileName, const std::string& name);

} // namespace sealdoc
