#include "pdf/objects/VellixFilePublishing.h"

#include "pdf/objects/VellixExtra.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace vellix {

namespace {

// The longest file name the file systems in use take; a temporary name made from a longer
// output name would fail where the output name itself does not.
constexpr std::size_t KMaxFileName = 255;

// Flushes a closed file's bytes to the disk (Windows flushes only through a handle that may
// write).
bool SyncFile(const std::string& path) {
#ifdef _WIN32
    const int fd = OpenFileAt(path, O_RDWR, 0);
#else
    const int fd = OpenFileAt(path, O_RDONLY, 0);
#endif
    if (fd < 0) return false;
    const bool synced = SyncOpenFile(fd);
    return (CloseFile(fd) == 0) && synced;
}

// Whether c separates the parts of a path: "/", and on Windows the backslash too.
constexpr bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

#ifdef _WIN32
constexpr const char* KSeparators = "/\\";
#else
constexpr const char* KSeparators = "/";
#endif

// A random number for a temporary's name. The generator is seeded once per thread: opening
// the system's random device for every file was a noticeable share of a batch of small files.
unsigned RandomForName() {
    static thread_local std::mt19937 random{std::random_device{}()};
    return static_cast<unsigned>(random());
}

} // namespace

#ifdef _WIN32
// Windows' links are rare on desktops and are not followed: the copy takes the name itself.
std::string FollowLinks(std::string path) {
    return path;
}
#else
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
#endif

std::pair<std::string, std::string> SplitPath(const std::string& path) {
#ifdef _WIN32
    // "C:name" is in the current folder of drive C:, "C:\name" in its root.
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    const std::size_t slash = path.find_last_of(KSeparators);
    if (drive && slash == std::string::npos) return {path.substr(0, 2) + ".", path.substr(2)};
    if (drive && slash == 2) return {path.substr(0, 3), path.substr(3)};
#else
    const std::size_t slash = path.find_last_of(KSeparators);
#endif
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

std::string TemporaryName(const std::string& folder, const std::string& name, unsigned random) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", random);
    const std::string stem =
        name.size() + 1 + std::strlen(suffix) <= KMaxFileName ? name : "sealdoc";
    return (!folder.empty() && IsSeparator(folder.back()) ? folder : folder + "/") + "." + stem +
           suffix;
}

TTemporaryFile CreateTemporaryBeside(const std::string& folder, const std::string& name,
                                     unsigned mode) {
    TTemporaryFile made;
    made.Error = EEXIST;
    for (int attempt = 0; attempt < 16 && made.Error == EEXIST; ++attempt) {
        std::string temporary = TemporaryName(folder, name, RandomForName());
        const int fd = OpenFileAt(temporary, O_WRONLY | O_CREAT | O_EXCL, mode);
        if (fd < 0) {
            made.Error = errno;
            continue;
        }
        LockFileExclusive(fd);
#ifdef _WIN32
        // A leading dot hides nothing on Windows: the attribute does.
        if (const auto wide = WindowsPathOf(temporary))
            ::SetFileAttributesW(wide->c_str(), FILE_ATTRIBUTE_HIDDEN);
#endif
        made = {fd, std::move(temporary), 0};
    }
    return made;
}

#ifdef _WIN32

// Windows has no unnamed files: every save goes through a hidden temporary.
int OpenUnnamedIn(const std::string&, unsigned) {
    return -1;
}

int NameUnnamed(int, const std::string&) {
    return ENOSYS;
}

namespace {

// MoveFileExW with the temporary's hidden attribute taken off first (a rename keeps a file's
// attributes); 0 or the Windows error.
DWORD MoveTemporary(const std::wstring& from, const std::wstring& to, DWORD flags) {
    ::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (::MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return 0;
    const DWORD error = ::GetLastError();
    ::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_HIDDEN);
    return error;
}

} // namespace

// A new name is taken in one step that fails when it exists; an existing file is replaced
// once the temporary's bytes reached the disk.
int PublishTemporary(const std::string& temporary, const std::string& path) {
    const auto from = WindowsPathOf(temporary);
    const auto to = WindowsPathOf(path);
    if (!from || !to) return EINVAL;
    const std::wstring& wideFrom = *from;
    const std::wstring& wideTo = *to;
    DWORD error = MoveTemporary(wideFrom, wideTo, 0);
    if (error == 0) return 0;
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
        // A name longer than file systems take (255 UTF-16 units) is not always reported so.
        const std::size_t slash = wideTo.find_last_of(L"/\\");
        const std::size_t nameLength =
            wideTo.size() - (slash == std::wstring::npos ? 0 : slash + 1);
        return nameLength > 255 ? ENAMETOOLONG : ErrnoOfWindowsError(error);
    }
    if (!SyncFile(temporary)) return errno != 0 ? errno : EIO;
    error = MoveTemporary(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING);
    return error == 0 ? 0 : ErrnoOfWindowsError(error);
}

#else

int OpenUnnamedIn(const std::string& folder, unsigned mode) {
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
}

int NameUnnamed(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) return errno;
    if (!SyncOpenFile(fd)) return errno;
    const auto [folder, name] = SplitPath(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temporary = TemporaryName(folder, name, RandomForName());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        if (::rename(temporary.c_str(), path.c_str()) == 0) return 0;
        const int error = errno;
        RemoveFile(temporary);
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

#endif

} // namespace vellix
