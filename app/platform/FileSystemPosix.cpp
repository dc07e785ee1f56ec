#include "platform/FileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sealdoc {

namespace {

TPathFacts FactsOf(const struct stat& status) {
    TPathFacts facts;
    if (S_ISREG(status.st_mode))
        facts.Kind = TPathKind::Regular;
    else if (S_ISDIR(status.st_mode))
        facts.Kind = TPathKind::Folder;
    else if (S_ISLNK(status.st_mode))
        facts.Kind = TPathKind::Link;
    else if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))
        facts.Kind = TPathKind::Device;
    else
        facts.Kind = TPathKind::Other;
    facts.Device = static_cast<std::uint64_t>(status.st_dev);
    facts.Inode = static_cast<std::uint64_t>(status.st_ino);
    facts.Names = static_cast<std::uint64_t>(status.st_nlink);
    facts.WriteBits = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    facts.MadeSeconds = status.st_ctim.tv_sec;
    facts.MadeNanoseconds = status.st_ctim.tv_nsec;
    return facts;
}

// A folder of the user's own that no one else can write: made when missing.
bool PrivateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 022) == 0;
}

} // namespace

TPathFacts PathFactsOf(const std::string& path, bool followLinks) {
    struct stat status {};
    if ((followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) != 0) {
        TPathFacts missing;
        missing.Error = errno;
        return missing;
    }
    return FactsOf(status);
}

TPathFacts DescriptorFactsOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        TPathFacts missing;
        missing.Error = errno;
        return missing;
    }
    return FactsOf(status);
}

void FileClockNow(std::int64_t& seconds, std::int64_t& nanoseconds) {
    // The coarse clock is the one the file system stamps files with, so that a file made
    // after this moment never looks older.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    seconds = now.tv_sec;
    nanoseconds = now.tv_nsec;
}

int WriteAccessError(const std::string& path, bool enter) {
    return ::access(path.c_str(), enter ? W_OK | X_OK : W_OK) == 0 ? 0 : errno;
}

int OpenForReading(const std::string& path, bool nonblocking) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (nonblocking ? O_NONBLOCK : 0));
}

int OpenForWriting(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

int CreateExclusive(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

std::int64_t ReadDescriptor(int fd, void* bytes, std::size_t count) {
    return ::read(fd, bytes, count);
}

std::int64_t WriteDescriptor(int fd, const void* bytes, std::size_t count) {
    return ::write(fd, bytes, count);
}

int CloseDescriptor(int fd) {
    return ::close(fd);
}

int DuplicateDescriptor(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

bool IsTerminal(int fd) {
    return ::isatty(fd) != 0;
}

void UseBinaryMode(int) {}

int MakePrivateFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

std::string MakeTemporaryFolder(const std::string& stem) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + stem + "XXXXXX";
    // mkdtemp makes the folder readable by its owner only.
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

int ReadOpenError(const std::string& path) {
    const int fd = OpenForReading(path, true);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

int RemovePathFile(const std::string& path) {
    return ::unlink(path.c_str());
}

std::optional<std::string> LinkTargetOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(length));
}

std::filesystem::path FsPath(std::string_view utf8) {
    return std::filesystem::path(std::string(utf8));
}

std::string Utf8Of(const std::filesystem::path& path) {
    return path.string();
}

std::size_t LastSeparator(std::string_view path) {
    return path.rfind(PathSeparator);
}

std::size_t RootLength(std::string_view path) {
    return path.starts_with(PathSeparator) ? 1 : 0;
}

std::string ComparedName(std::string_view name) {
    return std::string(name);
}

TLockHandle OpenUserLockFile(const std::string& name) {
    std::string folder;
    const char* runtime = ::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == PathSeparator &&
        PrivateFolder(JoinPath(runtime, "sealdoc"))) {
        folder = JoinPath(runtime, "sealdoc");
    } else {
        folder = "/tmp/sealdoc-" + std::to_string(::geteuid());
        if (!PrivateFolder(folder)) {
            errno = EACCES;
            return NoLockFile;
        }
    }
    return ::open(JoinPath(folder, name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

int LockByteOf(TLockHandle file, std::uint64_t offset) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = 1;
    if (::fcntl(static_cast<int>(file), F_OFD_SETLK, &range) == 0) return 0;
    return errno == EAGAIN || errno == EACCES ? EAGAIN : errno;
}

void CloseLockFile(TLockHandle file) {
    if (file != NoLockFile) ::close(static_cast<int>(file));
}

bool RemoveIfUnlocked(const std::string& path, const TPathFacts& facts) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    // A writer holds its temporary locked until it is renamed or removed.
    struct stat opened {};
    struct stat named {};
    const bool removed =
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino && static_cast<std::uint64_t>(named.st_dev) == facts.Device &&
        static_cast<std::uint64_t>(named.st_ino) == facts.Inode && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

void RemoveOpenTemporaries(bool (*isTemporary)(const std::string& name)) {
    // The saves in progress are the named temporaries this process has open; an unnamed one
    // goes with the process by itself.
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) return;
    while (const dirent* item = ::readdir(listing)) {
        const std::string link = std::string("/proc/self/fd/") + item->d_name;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target ||
            target[0] != PathSeparator)
            continue;
        const std::string path(target, static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind(PathSeparator);
        if (isTemporary(path.substr(slash + 1))) ::unlink(path.c_str());
    }
    ::closedir(listing);
}

} // namespace sealdoc
