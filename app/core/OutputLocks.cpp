#include "core/OutputLocks.h"

#include "core/OutputName.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>

namespace sealdoc {

namespace {

// Tries to take a lock file that other runs keep removing and making again; beyond this the
// output is taken as busy rather than tried forever.
constexpr int KMaxLockAttempts = 8;

// A run keeps one open lock file per output until it ends; the soft limit on open files is
// raised towards the hard one, up to this many, so that large batches are not stopped by it.
constexpr rlim_t KOpenFilesWanted = 1 << 16;

// The library's temporaries end in "." + eight hexadecimal digits + ".tmp".
constexpr std::size_t KTemporaryDigits = 8;

void RaiseOpenFileLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
        const rlim_t wanted = limit.rlim_max == RLIM_INFINITY
                                  ? KOpenFilesWanted
                                  : std::min<rlim_t>(limit.rlim_max, KOpenFilesWanted);
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
            limit.rlim_cur = wanted;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind(PathSeparator);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.back() == PathSeparator ? folder + name : folder + PathSeparator + name;
}

std::set<std::string> HiddenTemporaries(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* item = ::readdir(listing)) {
            const std::string_view name(item->d_name);
            if (name.starts_with('.') && name.ends_with(".tmp")) names.emplace(name);
        }
        ::closedir(listing);
    }
    return names;
}

} // namespace

std::string LockFileOf(const std::string& output) {
    return Join(SourceFolderOf(output), "." + NameOf(output) + ".lock");
}

bool IsTemporaryOf(const std::string& fileName, const std::string& name) {
    const std::string head = "." + name + ".";
    constexpr std::string_view Tail = ".tmp";
    if (fileName.size() != head.size() + KTemporaryDigits + Tail.size() ||
        !fileName.starts_with(head) || !fileName.ends_with(Tail))
        return false;
    for (std::size_t i = head.size(); i < head.size() + KTemporaryDigits; ++i) {
        const char c = fileName[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

TOutputLocks::TOutputLocks() {
    RaiseOpenFileLimit();
}

TOutputLocks::~TOutputLocks() {
    ReleaseAll();
}

const std::set<std::string>& TOutputLocks::TemporariesBefore(const std::string& folder) {
    const auto known = FTemporariesBefore.find(folder);
    if (known != FTemporariesBefore.end()) return known->second;
    return FTemporariesBefore.emplace(folder, HiddenTemporaries(folder)).first->second;
}

THoldOutcome TOutputLocks::Hold(const std::string& output, int& error) {
    std::lock_guard lock(FMutex);
    error = 0;
    if (FAbandoned) return THoldOutcome::Ending;
    const auto held = FHeld.find(output);
    if (held != FHeld.end()) {
        held->second.InProgress = true;
        return THoldOutcome::Held;
    }
    TemporariesBefore(SourceFolderOf(output));
    const std::string lockPath = LockFileOf(output);
    for (int attempt = 0; attempt < KMaxLockAttempts; ++attempt) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error = errno;
            return THoldOutcome::NotMade;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            ::close(fd);
            if (why == EWOULDBLOCK) return THoldOutcome::Busy;
            error = why;
            return THoldOutcome::NotMade;
        }
        // The run that held it may have removed the file between our open and our lock: the
        // lock then guards nothing, and the name is tried again.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && ::lstat(lockPath.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            FHeld.emplace(output, THeld{fd, lockPath, true});
            return THoldOutcome::Held;
        }
        ::close(fd);
    }
    return THoldOutcome::Busy;
}

void TOutputLocks::Finished(const std::string& output) {
    std::lock_guard lock(FMutex);
    const auto held = FHeld.find(output);
    if (held != FHeld.end()) held->second.InProgress = false;
}

void TOutputLocks::ReleaseLocked() {
    // Each lock file is removed while it is still locked, so no other run takes a lock on a
    // file that is about to go.
    for (auto& [output, held] : FHeld) {
        ::unlink(held.LockPath.c_str());
        ::close(held.Fd);
    }
    FHeld.clear();
}

void TOutputLocks::ReleaseAll() {
    std::lock_guard lock(FMutex);
    ReleaseLocked();
    FTemporariesBefore.clear();
    FAbandoned = false;
}

void TOutputLocks::Abandon() {
    std::lock_guard lock(FMutex);
    FAbandoned = true;
    std::map<std::string, std::set<std::string>> current; // by folder, listed once
    for (const auto& [output, held] : FHeld) {
        if (!held.InProgress) continue;
        const std::string folder = SourceFolderOf(output);
        auto listed = current.find(folder);
        if (listed == current.end()) listed = current.emplace(folder, HiddenTemporaries(folder)).first;
        const std::set<std::string>& before = TemporariesBefore(folder);
        const std::string name = NameOf(output);
        for (const std::string& temporary : listed->second)
            if (IsTemporaryOf(temporary, name) && before.count(temporary) == 0)
                ::unlink(Join(folder, temporary).c_str());
    }
    ReleaseLocked();
}

} // namespace sealdoc
