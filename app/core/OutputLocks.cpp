#include "core/OutputLocks.h"

#include "core/OutputName.h"
#include "util/UserText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sealdoc {

namespace {

// The library's temporaries end in "." + eight hexadecimal digits + ".tmp"; a name too long
// for that pattern ("." + name + 13 bytes over the file system's 255) uses "sealdoc" instead.
constexpr std::size_t KTemporaryDigits = 8;
constexpr std::string_view KTemporaryTail = ".tmp";
constexpr std::size_t KMaxFileName = 255;
constexpr std::string_view KLongNameStem = "sealdoc";

// A link is followed at most this many times, as the system does.
constexpr int KMaxLinks = 40;

// Lock offsets are kept well inside the range of a file offset.
constexpr std::uint64_t KOffsetMask = (std::uint64_t{1} << 62) - 1;
// The system keeps the locks of one file in a list that every new lock walks: the locks are
// spread over this many files (the top bits of the output's identity choose), so that a run
// of 100,000 outputs does not slow down with each one. A run opens each at most once.
constexpr int KShardBits = 6;
static_assert(TOutputLocks::KLockFiles == 1 << KShardBits);

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind(PathSeparator);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.back() == PathSeparator ? folder + name : folder + PathSeparator + name;
}

// The file a path names: the end of its chain of links, or the path itself. An output that
// is a link is written where the link leads, so its lock is that file's.
std::string FollowLinks(std::string path) {
    for (int step = 0; step < KMaxLinks; ++step) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return path;
        std::string next(target, static_cast<std::size_t>(length));
        path = next.front() == PathSeparator ? next : Join(SourceFolderOf(path), next);
    }
    return path;
}

// FNV-1a, the same in every build, so that runs of different builds agree on the offsets.
std::uint64_t Mix(std::uint64_t hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
    return hash;
}

// The identity of an output: the device and inode of its folder, and its name.
std::uint64_t OutputHash(const struct stat& folder, const std::string& name) {
    const auto device = static_cast<std::uint64_t>(folder.st_dev);
    const auto inode = static_cast<std::uint64_t>(folder.st_ino);
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    hash = Mix(hash, &device, sizeof device);
    hash = Mix(hash, &inode, sizeof inode);
    hash = Mix(hash, name.data(), name.size());
    return hash;
}

// A folder of the user's own that no one else can write: made when missing.
bool PrivateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 022) == 0;
}

// One of the user's lock files, opened; -1 with errno set when there is no private place for
// them.
int OpenLockFile(int shard) {
    std::string folder;
    const char* runtime = ::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == PathSeparator &&
        PrivateFolder(Join(runtime, "sealdoc"))) {
        folder = Join(runtime, "sealdoc");
    } else {
        folder = "/tmp/sealdoc-" + std::to_string(::geteuid());
        if (!PrivateFolder(folder)) {
            errno = EACCES;
            return -1;
        }
    }
    return ::open(Join(folder, "outputs." + std::to_string(shard) + ".lock").c_str(),
                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool IsHexDigits(std::string_view text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The name part of a temporary's file name ("a.pdf" in ".a.pdf.0123abcd.tmp"), or nothing.
std::optional<std::string_view> TemporaryStem(std::string_view fileName) {
    constexpr std::size_t Fixed = 1 + 1 + KTemporaryDigits + KTemporaryTail.size();
    if (fileName.size() <= Fixed || !fileName.starts_with('.') ||
        !fileName.ends_with(KTemporaryTail))
        return std::nullopt;
    const std::size_t digits = fileName.size() - KTemporaryTail.size() - KTemporaryDigits;
    if (fileName[digits - 1] != '.' || !IsHexDigits(fileName.substr(digits, KTemporaryDigits)))
        return std::nullopt;
    return fileName.substr(1, digits - 2);
}

} // namespace

bool IsTemporaryName(const std::string& fileName) {
    return TemporaryStem(fileName).has_value();
}

bool IsTemporaryOf(const std::string& fileName, const std::string& name) {
    const std::optional<std::string_view> stem = TemporaryStem(fileName);
    if (!stem) return false;
    const bool fits =
        1 + name.size() + 1 + KTemporaryDigits + KTemporaryTail.size() <= KMaxFileName;
    return *stem == (fits ? std::string_view(name) : KLongNameStem);
}

std::size_t RemoveStaleTemporaries(const std::string& folder, std::int64_t beforeSeconds,
                                   std::int64_t beforeNanoseconds) {
    std::size_t removed = 0;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return 0;
    while (const dirent* item = ::readdir(listing)) {
        const std::string name(item->d_name);
        if (!IsTemporaryName(name)) continue;
        const std::string path = Join(folder, name);
        struct stat named {};
        // One made since the run began may be a writer's that has not locked it yet.
        if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) ||
            named.st_ctim.tv_sec > beforeSeconds ||
            (named.st_ctim.tv_sec == beforeSeconds && named.st_ctim.tv_nsec >= beforeNanoseconds))
            continue;
        const int fd =
            ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        // A writer holds its temporary locked until it is renamed or removed.
        struct stat opened {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

TOutputLocks::TOutputLocks() {
    FLockFiles.fill(-1);
    // The clock the file system stamps files with, so that a temporary made after this
    // moment never looks older.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    FStartSeconds = now.tv_sec;
    FStartNanoseconds = now.tv_nsec;
}

TOutputLocks::~TOutputLocks() {
    ReleaseAll();
}

THoldOutcome TOutputLocks::Hold(const std::string& output, int& error) {
    std::lock_guard lock(FMutex);
    error = 0;
    if (FAbandoned) return THoldOutcome::Ending;
    const std::string target = FollowLinks(output);
    const std::string folder = SourceFolderOf(target);
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        error = errno;
        return THoldOutcome::NotMade;
    }
    if (!S_ISDIR(status.st_mode)) {
        error = ENOTDIR;
        return THoldOutcome::NotMade;
    }
    const std::uint64_t hash = OutputHash(status, NameOf(target));
    if (FHeld.count(hash) == 0) {
        int& file = FLockFiles[hash >> (64 - KShardBits)];
        if (file < 0) file = OpenLockFile(static_cast<int>(hash >> (64 - KShardBits)));
        if (file < 0) {
            error = errno;
            return THoldOutcome::NotMade;
        }
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = static_cast<off_t>(hash & KOffsetMask);
        range.l_len = 1;
        if (::fcntl(file, F_OFD_SETLK, &range) != 0) {
            if (errno == EAGAIN || errno == EACCES) return THoldOutcome::Busy;
            error = errno;
            return THoldOutcome::NotMade;
        }
        FHeld.insert(hash);
    }
    SweepLocked(folder, std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino));
    return THoldOutcome::Held;
}

void TOutputLocks::Sweep(const std::string& folder) {
    std::lock_guard lock(FMutex);
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
    SweepLocked(folder, std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino));
}

void TOutputLocks::SweepLocked(const std::string& folder, const std::string& identity) {
    if (!FSweptFolders.insert(identity).second) return;
    const std::size_t removed = RemoveStaleTemporaries(folder, FStartSeconds, FStartNanoseconds);
    if (removed == 0) return;
    FNotices.push_back("Removed " + std::to_string(removed) +
                       (removed == 1 ? " temporary file" : " temporary files") +
                       " that an interrupted run left in " + Quoted(folder) + ".");
}

std::vector<std::string> TOutputLocks::TakeNotices() {
    std::lock_guard lock(FMutex);
    return std::exchange(FNotices, {});
}

void TOutputLocks::ReleaseLocked() {
    // Closing a lock file drops every lock taken through it.
    for (int& file : FLockFiles) {
        if (file >= 0) ::close(file);
        file = -1;
    }
    FHeld.clear();
}

void TOutputLocks::ReleaseAll() {
    std::lock_guard lock(FMutex);
    ReleaseLocked();
    FSweptFolders.clear();
    FAbandoned = false;
}

void TOutputLocks::Abandon() {
    std::lock_guard lock(FMutex);
    FAbandoned = true;
    // The saves in progress are the named temporaries this process has open; an unnamed one
    // goes with the process by itself.
    if (DIR* listing = ::opendir("/proc/self/fd")) {
        while (const dirent* item = ::readdir(listing)) {
            const std::string link = std::string("/proc/self/fd/") + item->d_name;
            char target[PATH_MAX];
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
            if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target ||
                target[0] != PathSeparator)
                continue;
            const std::string path(target, static_cast<std::size_t>(length));
            if (IsTemporaryName(NameOf(path))) ::unlink(path.c_str());
        }
        ::closedir(listing);
    }
    ReleaseLocked();
}

} // namespace sealdoc
