#include "platform/FileSystem.h"

#include "VellixSupport.h"
#include "util/UserText.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace sealdoc {

namespace {

// A file time as seconds and nanoseconds since 1970, as the library reads them.
void SplitFileTime(const FILETIME& time, std::int64_t& seconds, std::int64_t& nanoseconds) {
    vellix::UnixTimeOfFileTime(time.dwHighDateTime, time.dwLowDateTime, seconds, nanoseconds);
}

constexpr DWORD KShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TPathFacts Missing(int error) {
    TPathFacts facts;
    facts.Error = error;
    return facts;
}

// Whether a file opened as itself is a symbolic link or a junction; other reparse points (the
// placeholders of files kept in the cloud, say) are the files they stand for.
bool IsLink(HANDLE handle, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return false;
    return tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
}

TPathFacts FactsOfHandle(HANDLE handle, bool followed) {
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        TPathFacts facts;
        facts.Kind = TPathKind::Device;
        return facts;
    }
    if (!::GetFileInformationByHandle(handle, &info))
        return Missing(vellix::ErrnoOfWindowsError(::GetLastError()));
    TPathFacts facts;
    if (!followed && IsLink(handle, info.dwFileAttributes))
        facts.Kind = TPathKind::Link;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        facts.Kind = TPathKind::Folder;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        facts.Kind = TPathKind::Device;
    else
        facts.Kind = TPathKind::Regular;
    facts.Device = info.dwVolumeSerialNumber;
    facts.Inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    facts.Names = info.nNumberOfLinks;
    facts.WriteBits = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    // Windows keeps no time of the last status change: a file's creation is its age.
    SplitFileTime(info.ftCreationTime, facts.MadeSeconds, facts.MadeNanoseconds);
    return facts;
}

// A handle of the path for looking at it (a folder too), or INVALID_HANDLE_VALUE with errno.
HANDLE LookAt(const std::string& path, DWORD access, bool followLinks) {
    const std::optional<std::wstring> wide = vellix::WindowsPathOf(path);
    if (!wide) return INVALID_HANDLE_VALUE;
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle =
        ::CreateFileW(wide->c_str(), access, KShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) errno = vellix::ErrnoOfWindowsError(::GetLastError());
    return handle;
}

std::wstring WideOf(std::string_view utf8) {
    const std::optional<std::u16string> utf16 = ToUtf16(utf8);
    return utf16 ? std::wstring(utf16->begin(), utf16->end()) : std::wstring();
}

} // namespace

TPathFacts PathFactsOf(const std::string& path, bool followLinks) {
    HANDLE handle = LookAt(path, FILE_READ_ATTRIBUTES, followLinks);
    if (handle == INVALID_HANDLE_VALUE) return Missing(errno);
    TPathFacts facts = FactsOfHandle(handle, followLinks);
    ::CloseHandle(handle);
    return facts;
}

TPathFacts DescriptorFactsOf(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) return Missing(EBADF);
    return FactsOfHandle(handle, true);
}

void FileClockNow(std::int64_t& seconds, std::int64_t& nanoseconds) {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    SplitFileTime(now, seconds, nanoseconds);
}

int WriteAccessError(const std::string& path, bool) {
    // Windows decides by the file's access list: asking for the right to write (to add a file,
    // for a folder) says whether this user has it, and changes nothing.
    const TPathFacts facts = PathFactsOf(path);
    if (facts.Kind == TPathKind::Missing) return facts.Error;
    if (facts.Kind == TPathKind::Regular && !facts.WriteBits) return EACCES;
    HANDLE handle =
        LookAt(path, facts.Kind == TPathKind::Folder ? FILE_ADD_FILE : FILE_WRITE_DATA, true);
    if (handle == INVALID_HANDLE_VALUE) return errno;
    ::CloseHandle(handle);
    return 0;
}

int OpenForReading(const std::string& path, bool) {
    return vellix::OpenFileAt(path, O_RDONLY, 0);
}

int OpenForWriting(const std::string& path) {
    return vellix::OpenFileAt(path, O_WRONLY, 0);
}

int CreateExclusive(const std::string& path) {
    return vellix::OpenFileAt(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
}

// The C library moves at most this many bytes in one call.
constexpr std::size_t KMaxTransfer = std::size_t{1} << 30;

std::int64_t ReadDescriptor(int fd, void* bytes, std::size_t count) {
    return ::_read(fd, bytes, static_cast<unsigned>(count < KMaxTransfer ? count : KMaxTransfer));
}

std::int64_t WriteDescriptor(int fd, const void* bytes, std::size_t count) {
    return ::_write(fd, bytes, static_cast<unsigned>(count < KMaxTransfer ? count : KMaxTransfer));
}

int CloseDescriptor(int fd) {
    return ::_close(fd);
}

int DuplicateDescriptor(int fd) {
    return ::_dup(fd);
}

bool IsTerminal(int fd) {
    return ::_isatty(fd) != 0;
}

void UseBinaryMode(int fd) {
    ::_setmode(fd, _O_BINARY);
}

int MakePrivateFolder(const std::string& path) {
    // A new folder takes the access list of the folder it is made in: the user's own
    // temporary folder is private to the user.
    const std::optional<std::wstring> wide = vellix::WindowsPathOf(path);
    if (!wide) return errno;
    if (::CreateDirectoryW(wide->c_str(), nullptr)) return 0;
    return vellix::ErrnoOfWindowsError(::GetLastError());
}

std::string MakeTemporaryFolder(const std::string& stem) {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) {
        errno = ENOENT;
        return {};
    }
    const std::string folder = Utf8Of(std::filesystem::path(std::wstring(base, length)));
    constexpr char KLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folder + stem;
        LARGE_INTEGER tick{};
        ::QueryPerformanceCounter(&tick);
        std::uint64_t seed = (static_cast<std::uint64_t>(tick.QuadPart) * 0x9E3779B97F4A7C15ULL) ^
                             (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 20) ^
                             static_cast<std::uint64_t>(attempt);
        for (int i = 0; i < 6; ++i, seed /= 36) path += KLetters[seed % 36];
        const int error = MakePrivateFolder(path);
        if (error == 0) return path;
        if (error != EEXIST) {
            errno = error;
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

int ReadOpenError(const std::string& path) {
    const int fd = OpenForReading(path, true);
    if (fd < 0) return errno;
    ::_close(fd);
    return 0;
}

int RemovePathFile(const std::string& path) {
    const std::optional<std::wstring> wide = vellix::WindowsPathOf(path);
    if (!wide) return -1;
    if (::DeleteFileW(wide->c_str())) return 0;
    errno = vellix::ErrnoOfWindowsError(::GetLastError());
    return -1;
}

std::optional<std::string> LinkTargetOf(const std::string&) {
    // Windows' links are followed by the system itself when a file is opened, saved or
    // renamed over; the library writes through them as it finds them.
    return std::nullopt;
}

std::filesystem::path FsPath(std::string_view utf8) {
    return std::filesystem::path(WideOf(utf8));
}

std::string Utf8Of(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    return ToUtf8(std::u16string(wide.begin(), wide.end())).value_or(std::string());
}

std::size_t LastSeparator(std::string_view path) {
    return path.find_last_of("/\\");
}

std::size_t RootLength(std::string_view path) {
    if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        // "\\server\share\": the server and the share name the root.
        std::size_t end = 2;
        for (int part = 0; part < 2 && end < path.size(); ++part) {
            while (end < path.size() && !IsPathSeparator(path[end])) ++end;
            if (end < path.size()) ++end;
        }
        return end;
    }
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return path.size() >= 3 && IsPathSeparator(path[2]) ? 3 : 2;
    return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
}

std::string ComparedName(std::string_view name) {
    std::wstring wide = WideOf(name);
    if (wide.empty()) return std::string(name);
    ::CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return ToUtf8(std::u16string(wide.begin(), wide.end())).value_or(std::string(name));
}

TLockHandle OpenUserLockFile(const std::string& name) {
    // The user's own local application data folder; the lock files are hidden there.
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    if (local == nullptr || local[0] == L'\0') {
        errno = EACCES;
        return NoLockFile;
    }
    std::wstring folder = std::wstring(local) + L"\\sealdoc";
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        errno = vellix::ErrnoOfWindowsError(::GetLastError());
        return NoLockFile;
    }
    const std::wstring path = folder + L"\\" + WideOf(name);
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, KShareAll, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = vellix::ErrnoOfWindowsError(::GetLastError());
        return NoLockFile;
    }
    return reinterpret_cast<TLockHandle>(handle);
}

int LockByteOf(TLockHandle file, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (::LockFileEx(reinterpret_cast<HANDLE>(file),
                     LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return 0;
    const DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
               ? EAGAIN
               : vellix::ErrnoOfWindowsError(error);
}

void CloseLockFile(TLockHandle file) {
    if (file != NoLockFile) ::CloseHandle(reinterpret_cast<HANDLE>(file));
}

bool RemoveIfUnlocked(const std::string& path, const TPathFacts& facts) {
    const int fd = OpenForReading(path, true);
    if (fd < 0) return false;
    // A writer holds its temporary locked until it is renamed or removed; the file is opened
    // sharing deletion, so it can go while this descriptor holds its lock.
    const TPathFacts opened = DescriptorFactsOf(fd);
    const bool removed = vellix::LockFileExclusive(fd) && opened.Kind == TPathKind::Regular &&
                         SameFile(opened, facts) && RemovePathFile(path) == 0;
    ::_close(fd);
    return removed;
}

void RemoveOpenTemporaries(bool (*)(const std::string&)) {
    // Windows cannot list the files a process has open; the temporaries of the saves in
    // progress stay locked until the process ends, and the next run in their folder sweeps
    // them.
}

} // namespace sealdoc
