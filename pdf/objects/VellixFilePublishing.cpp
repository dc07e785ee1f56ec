#include "pdf/objects/VellixFilePublishing.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellix {

namespace {

// The longest file name the file systems in use take; a temporary name made from a longer
// output name would fail where the output name itself does not.
constexpr std::size_t KMaxFileName = 255;

// Flushes a closed file's bytes to the disk.
bool SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    return (::close(fd) == 0) && synced;
}

// A random number for a temporary's name. The generator is seeded once per thread: opening
// the system's random device for every file was a noticeable share of a batch of small files.
unsigned RandomForName() {
    static thread_local std::mt19937 random{std::random_device{}()};
    return static_cast<unsigned>(random());
}

} // namespace

std::string FollowLinks(std::string path) {
    constexpr int MaxLinks = 40; // as the system follows them
    for (int step = 0; step < MaxLinks; ++step) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return path;
        target.resize(static_cast<std::size_t>(length));
        if (target.front() != '/') {
            const std::size_t slash = path.find_last_of('/');
            if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
        }
        path = std::move(target);
    }
    return path;
}

std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string TemporaryName(const std::string& folder, const std::string& name, unsigned random) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", random);
    const std::string stem =
        name.size() + 1 + std::strlen(suffix) <= KMaxFileName ? name : "sealdoc";
    return (folder.ends_with('/') ? folder : folder + "/") + "." + stem + suffix;
}

TTemporaryFile CreateTemporaryBeside(const std::string& folder, const std::string& name,
                                     unsigned mode) {
    TTemporaryFile made;
    made.Error = EEXIST;
    for (int attempt = 0; attempt < 16 && made.Error == EEXIST; ++attempt) {
        std::string temporary = TemporaryName(folder, name, RandomForName());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              static_cast<mode_t>(mode));
        if (fd < 0) {
            made.Error = errno;
            continue;
        }
        ::flock(fd, LOCK_EX | LOCK_NB);
        made = {fd, std::move(temporary), 0};
    }
    return made;
}

int OpenUnnamedIn(const std::string& folder, unsigned mode) {
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
}

int NameUnnamed(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) return errno;
    if (::fsync(fd) != 0) return errno;
    const auto [folder, name] = SplitPath(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temporary = TemporaryName(folder, name, RandomForName());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        if (::rename(temporary.c_str(), path.c_str()) == 0) return 0;
        const int error = errno;
        ::unlink(temporary.c_str());
        return error;
    }
    return EEXIST;
}

// Only when the temporary replaces an existing file (a source encrypted in place, say) do
// its bytes reach the disk before the rename; a new file replaces nothing, and skipping that
// wait (and a look-up of the name beforehand, which waits for other saves into the same
// folder) is what keeps a batch of small files fast.
int PublishTemporary(const std::string& temporary, const std::string& path) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return errno;
    struct stat existing {};
    // EINVAL and ENOSYS: a file system that cannot refuse an existing name in the rename.
    const bool replaces = errno == EEXIST || ::lstat(path.c_str(), &existing) == 0;
    if (replaces && !SyncFile(temporary)) return errno != 0 ? errno : EIO;
    return ::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
}

} // namespace vellix
