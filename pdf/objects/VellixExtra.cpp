/*
 * Implements the library's helpers below the object layer: a paged bitmap set of 32-bit numbers,
 * thin file-system calls built twice (once on the Windows wide-character API plus C runtime
 * descriptors, once on POSIX), a byte stream opened by UTF-16 name, and decimal integer text. A
 * UTF-16 name is refused when it holds a NUL or does not convert, before the system sees it. On
 * Windows a path passes WindowsPathOf, then CreateFileW in OpenHandle, then DescriptorOf, so every
 * later call works on a C runtime descriptor just as on POSIX. The stream's constructors open
 * through OpenPath and throw EVellixFileError, while the free functions report failure through
 * errno and -1 or false.
 */
#include "pdf/objects/VellixExtra.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace vellix {

// ---------------------------------------------------------------------------------------------
// Integer set

bool TVlxSortedUniqueIntegerList::Add(std::uint32_t value) {
    // Worked example: 70000 gives page 1 (70000 >> 16), word 69 (70000 & 0xFFFF is 4464, shifted
    // right by 6) and bit 48 (4464 & 63); the vector grows to two entries, and page 0 stays null
    // until a value below 65536 arrives.
    const std::size_t page = value >> 16;
    const std::size_t word = (value & 0xFFFFu) >> 6;
    const std::uint64_t bit = std::uint64_t{1} << (value & 63u);
    if (page >= FPages.size()) FPages.resize(page + 1);
    if (!FPages[page]) FPages[page] = std::make_unique<TPage>(); // value-initialised: all clear
    std::uint64_t& flags = (*FPages[page])[word];
    // A value already present leaves the set unchanged and reports false, so a repeated number is
    // told apart from a new one in one lookup.
    if (flags & bit) return false;
    flags |= bit;
    return true;
}

bool TVlxSortedUniqueIntegerList::Contains(std::uint32_t value) const {
    const std::size_t page = value >> 16;
    // A page never allocated holds no values; lookup never allocates, so numbers far beyond the
    // highest one added cost nothing here.
    if (page >= FPages.size() || !FPages[page]) return false;
    const std::size_t word = (value & 0xFFFFu) >> 6;
    return ((*FPages[page])[word] >> (value & 63u)) & 1u;
}

// ---------------------------------------------------------------------------------------------
// Files by UTF-16 name

namespace {

// The open flags of an access mode; sharing modes are checked but not enforced, on either
// system.
int OpenFlags(std::uint32_t access, std::uint32_t sharing) {
    // Sharing is validated before access, so a bad sharing value fails even with a good access
    // value; both failures throw with code 0, not an errno.
    switch (sharing) {
    case FileShareCompat:
    case FileShareExclusive:
    case FileShareDenyWrite:
    case FileShareDenyRead:
    case FileShareDenyNone:
        break;
    default:
        throw EVellixFileError();
    }
    switch (access) {
    case FileAccessRead:
        return O_RDONLY;
    case FileAccessWrite:
        return O_WRONLY;
    case FileAccessReadWrite:
        return O_RDWR;
    default:
        throw EVellixFileError();
    }
}

} // namespace

#ifdef _WIN32

namespace {

int ErrnoOf(DWORD error) {
    return ErrnoOfWindowsError(error);
}

} // namespace

int ErrnoOfWindowsError(unsigned long error) {
    // Windows codes not listed here fall back to EIO, so callers always get an errno value rather
    // than a raw Windows number.
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    default:
        return EIO;
    }
}

namespace {} // namespace

std::optional<std::wstring> WindowsPathOf(TBytesView path) {
    const std::optional<std::u16string> utf16 = Utf8ToUtf16(path);
    // An empty path reports ENOENT; bytes that do not convert, or a NUL inside the name, report
    // EINVAL, all before any Windows call.
    if (!utf16 || utf16->empty() || utf16->find(u'\0') != std::u16string::npos) {
        errno = path.empty() ? ENOENT : EINVAL;
        return std::nullopt;
    }
    // Each UTF-16 unit is copied into a wchar_t, which is 16 bits on Windows, so the units pass
    // unchanged.
    std::wstring wide(utf16->begin(), utf16->end());
    // Paths near MAX_PATH characters and longer are given in their "\\?\" form, which Windows
    // takes up to 32767 characters long; it skips Windows' own clean-up of "." and "..", which
    // GetFullPathNameW does first.
    if (wide.size() < MAX_PATH - 12 || wide.starts_with(L"\\\\?\\")) return wide;
    // The first call, given no buffer, asks for the size including the terminating NUL; any
    // failure keeps the path as given.
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return wide;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    // The second call returns the length without the terminator; a result not below the buffer
    // size means the answer changed between calls, so the unexpanded path is kept.
    if (length == 0 || length >= needed) return wide;
    full.resize(length);
    // A network path "\\server\share\x" becomes "\\?\UNC\server\share\x" with its two leading
    // backslashes dropped; a drive path such as "C:\x" just gains the prefix; any other full form
    // is returned unexpanded.
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':') return L"\\\\?\\" + full;
    return wide;
}

void UnixTimeOfFileTime(std::uint32_t high, std::uint32_t low, std::int64_t& seconds,
                        std::int64_t& nanoseconds) {
    // The two 32-bit halves form one 64-bit tick count, high half first.
    const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
    constexpr std::int64_t KTicksFrom1601To1970 = 116444736000000000;
    const std::int64_t since1970 = ticks - KTicksFrom1601To1970;
    // Division truncates toward zero, so a time before 1970 gives two non-positive parts: 15 ticks
    // before the epoch yield 0 seconds and -1500 nanoseconds, and exactly the epoch constant
    // yields 0 and 0.
    seconds = since1970 / 10000000;
    nanoseconds = (since1970 % 10000000) * 100;
}

namespace {

std::optional<std::wstring> WidePath(TBytesView path) {
    return WindowsPathOf(path);
}

HANDLE OsHandle(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

void SplitFileTime(const FILETIME& time, std::int64_t& seconds, std::int64_t& nanoseconds) {
    UnixTimeOfFileTime(time.dwHighDateTime, time.dwLowDateTime, seconds, nanoseconds);
}

std::optional<TVellixFileFacts> FactsOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    // A bad handle and a failed query both return nothing, with errno mapped from the last Windows
    // error.
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) {
        errno = ErrnoOf(::GetLastError());
        return std::nullopt;
    }
    TVellixFileFacts facts;
    facts.Device = info.dwVolumeSerialNumber;
    // The volume serial number and the file index built from its two halves fill Device and Inode,
    // the pair SameFile compares.
    facts.Inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // Windows gives only the read-only attribute, so Mode is 0444 when it is set and 0666
    // otherwise; Owner and Group keep their default 0.
    facts.Mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    facts.Size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    SplitFileTime(info.ftLastWriteTime, facts.ModifiedSeconds, facts.ModifiedNanoseconds);
    return facts;
}

// Opens a path as CreateFileW does, sharing everything; the handle or INVALID_HANDLE_VALUE
// with errno set. A folder is refused with EISDIR unless folders are wanted.
HANDLE OpenHandle(const std::string& path, DWORD access, DWORD disposition, DWORD flags,
                  bool folders = false) {
    const std::optional<std::wstring> wide = WidePath(path);
    if (!wide) return INVALID_HANDLE_VALUE;
    HANDLE handle = ::CreateFileW(
        wide->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        disposition, flags | (folders ? FILE_FLAG_BACKUP_SEMANTICS : 0), nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // The attributes are read again by name to explain the failure: whenever the name is an
        // existing folder, errno becomes EISDIR.
        const DWORD attributes = ::GetFileAttributesW(wide->c_str());
        // A name longer than file systems take (255 UTF-16 units) is not always reported so.
        const std::size_t slash = wide->find_last_of(L"/\\");
        // Only the last component counts: for "C:\docs\" followed by 300 characters, the last
        // slash is at index 7 and nameLength is 300, above 255, so ENAMETOOLONG.
        const std::size_t nameLength = wide->size() - (slash == std::wstring::npos ? 0 : slash + 1);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            errno = EISDIR;
        else if (nameLength > 255)
            errno = ENAMETOOLONG;
        else
            errno = ErrnoOf(error);
    }
    return handle;
}

// A C library descriptor for a handle (which it then owns), or -1.
int DescriptorOf(HANDLE handle, int flags) {
    if (handle == INVALID_HANDLE_VALUE) return -1;
    // Only the access mode and append flags pass to _open_osfhandle; _O_BINARY keeps line-end
    // bytes untranslated.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

int OpenPath(std::u16string_view fileName, int flags) {
    // A name holding a NUL, or one that does not convert, throws with code 0 before any system
    // call.
    const std::optional<TBytes> path =
        fileName.find(u'\0') == std::u16string_view::npos ? Utf16ToUtf8(fileName) : std::nullopt;
    if (!path) throw EVellixFileError();
    // Mode 0666 keeps the owner's write bit, so a file created here does not get the read-only
    // attribute.
    const int handle = OpenFileAt(*path, flags, 0666);
    if (handle < 0) throw EVellixFileError(errno);
    return handle;
}

// The C library moves at most this many bytes in one call.
constexpr std::size_t KMaxTransfer = std::size_t{1} << 30;

} // namespace

void TVellixWideFileStream::Close() {
    // std::exchange marks the stream closed before _close runs, so a second Close or the
    // destructor does nothing.
    if (FHandle >= 0) ::_close(std::exchange(FHandle, -1));
}

std::size_t TVellixWideFileStream::Read(void* buffer, std::size_t count) {
    if (FHandle < 0) return 0;
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // Each request is capped at 1 GiB (KMaxTransfer) because _read takes an unsigned count; a
        // larger count is read in several calls.
        const int n = ::_read(FHandle, bytes + done,
                              static_cast<unsigned>(std::min(count - done, KMaxTransfer)));
        if (n <= 0) break; // end of file or failure
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t TVellixWideFileStream::Write(const void* buffer, std::size_t count) {
    if (FHandle < 0) return 0;
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // WriteToFile caps each call the same way; a zero or negative result stops the loop,
        // leaving done as the partial count.
        const std::int64_t n = WriteToFile(FHandle, bytes + done, count - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::int64_t TVellixWideFileStream::Seek(std::int64_t offset, TVellixSeekOrigin origin) {
    if (FHandle < 0) return -1;
    switch (origin) {
    case TVellixSeekOrigin::Begin:
        return ::_lseeki64(FHandle, offset, SEEK_SET);
    case TVellixSeekOrigin::Current:
        return ::_lseeki64(FHandle, offset, SEEK_CUR);
    case TVellixSeekOrigin::End:
        return ::_lseeki64(FHandle, offset, SEEK_END);
    // An origin outside the three enumerators returns -1 without moving the position.
    default:
        return -1;
    }
}

std::int64_t TVellixWideFileStream::Size() const {
    // _filelengthi64 returns -1 on failure, matching the closed-stream result.
    return FHandle < 0 ? -1 : ::_filelengthi64(FHandle);
}

bool WideFileExists(std::u16string_view fileName) {
    if (fileName.find(u'\0') != std::u16string_view::npos) return false;
    const std::optional<TBytes> path = Utf16ToUtf8(fileName);
    // Goes through PathKindOf, so only Regular counts: folders, devices and reparse points such as
    // links report false.
    return path && PathKindOf(*path) == TVellixPathKind::Regular;
}

std::optional<TVellixFileFacts> FileFactsOf(int fd) {
    return FactsOfHandle(OsHandle(fd));
}

std::optional<TVellixFileFacts> FileFactsAt(const std::string& path) {
    // Access 0 opens for querying only, and folders=true adds backup semantics so a folder's facts
    // can be read too; the handle is closed whatever the query gives.
    HANDLE handle = OpenHandle(path, 0, OPEN_EXISTING, 0, true);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<TVellixFileFacts> facts = FactsOfHandle(handle);
    ::CloseHandle(handle);
    return facts;
}

TVellixPathKind PathKindOf(const std::string& path) {
    const std::optional<std::wstring> wide = WidePath(path);
    if (!wide) return TVellixPathKind::Missing;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return TVellixPathKind::Missing;
    // The folder test comes first, so a folder that is also a reparse point reports Folder; other
    // reparse points and devices report Other.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return TVellixPathKind::Folder;
    if (attributes & (FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT))
        return TVellixPathKind::Other;
    return TVellixPathKind::Regular;
}

int OpenFileAt(const std::string& path, int flags, unsigned mode) {
    DWORD access = GENERIC_READ;
    // Access follows O_ACCMODE, with read as the default. Worked example: O_WRONLY | O_CREAT |
    // O_TRUNC gives GENERIC_WRITE and CREATE_ALWAYS; O_TRUNC alone gives TRUNCATE_EXISTING, which
    // needs the file to exist.
    if ((flags & O_ACCMODE) == O_WRONLY) access = GENERIC_WRITE;
    if ((flags & O_ACCMODE) == O_RDWR) access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    // O_EXCL is tested before O_TRUNC, so O_CREAT | O_EXCL | O_TRUNC fails on an existing file
    // instead of emptying it.
    if ((flags & O_CREAT) && (flags & O_EXCL)) {
        disposition = CREATE_NEW;
    } else if ((flags & O_CREAT) && (flags & O_TRUNC)) {
        disposition = CREATE_ALWAYS;
    } else if (flags & O_CREAT) {
        disposition = OPEN_ALWAYS;
    } else if (flags & O_TRUNC) {
        disposition = TRUNCATE_EXISTING;
    }
    // A file created without the owner's write bit is read-only, as far as Windows has it.
    const DWORD attributes =
        ((flags & O_CREAT) && !(mode & 0200)) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    return DescriptorOf(OpenHandle(path, access, disposition, attributes),
                        flags & (O_ACCMODE | O_APPEND));
}

int CloseFile(int fd) {
    return ::_close(fd);
}

std::int64_t WriteToFile(int fd, const void* bytes, std::size_t count) {
    // A count above 1 GiB is written only up to that cap; callers such as Write loop on the
    // returned count.
    return ::_write(fd, bytes, static_cast<unsigned>(std::min(count, KMaxTransfer)));
}

std::int64_t WriteToFileAt(int fd, const void* bytes, std::size_t count, std::int64_t offset) {
    // pwrite is built from seeks: remember the position, seek to offset, write, seek back; errno
    // from the write survives the restoring seek, and a failed seek back turns even a successful
    // write into -1.
    const std::int64_t position = ::_lseeki64(fd, 0, SEEK_CUR);
    if (position < 0 || ::_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    const std::int64_t written = WriteToFile(fd, bytes, count);
    const int error = errno;
    if (::_lseeki64(fd, position, SEEK_SET) < 0) return -1;
    errno = error;
    return written;
}

std::int64_t ReadFromFileAt(int fd, void* bytes, std::size_t count, std::int64_t offset) {
    OVERLAPPED at{};
    // The 64-bit offset is split into OVERLAPPED's low and high 32-bit halves.
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD done = 0;
    // A read at an offset moves a synchronous handle's position: it is put back.
    const std::int64_t position = ::_lseeki64(fd, 0, SEEK_CUR);
    const BOOL read = ::ReadFile(OsHandle(fd), bytes,
                                 static_cast<DWORD>(std::min(count, KMaxTransfer)), &done, &at);
    const DWORD error = read ? 0 : ::GetLastError();
    // The position is put back before errno is set, and only when it could be read.
    if (position >= 0) ::_lseeki64(fd, position, SEEK_SET);
    // A read at or past the end reports ERROR_HANDLE_EOF; that is no failure and returns the bytes
    // read, 0 at the end.
    if (!read && error != ERROR_HANDLE_EOF) {
        errno = ErrnoOf(error);
        return -1;
    }
    return done;
}

bool SkipInFile(int fd, std::int64_t count) {
    // A position past the end is allowed; the gap becomes part of the file only once bytes are
    // written after it.
    return ::_lseeki64(fd, count, SEEK_CUR) >= 0;
}

int DuplicateFile(int fd) {
    return ::_dup(fd);
}

bool SyncOpenFile(int fd) {
    // The Windows handle behind the descriptor is flushed; a failure maps the Windows error into
    // errno.
    if (::FlushFileBuffers(OsHandle(fd))) return true;
    errno = ErrnoOf(::GetLastError());
    return false;
}

bool LockFileExclusive(int fd) {
    OVERLAPPED beyond{};
    // LOCKFILE_FAIL_IMMEDIATELY makes a held lock return false at once instead of waiting; one
    // byte at the offset built from these halves is locked.
    beyond.Offset = 0xFFFFFFFE;
    beyond.OffsetHigh = 0x7FFFFFFF;
    return ::LockFileEx(OsHandle(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                        &beyond) != 0;
}

bool TakeOwnerAndMode(int, std::uint32_t, std::uint32_t, std::uint32_t) {
    return true;
}

int RemoveFile(const std::string& path) {
    const std::optional<std::wstring> wide = WidePath(path);
    if (!wide) return -1;
    // A DeleteFileW failure is mapped to errno, so callers read the reason as they do on POSIX.
    if (::DeleteFileW(wide->c_str())) return 0;
    errno = ErrnoOf(::GetLastError());
    return -1;
}

bool LocalTimeParts(std::time_t moment, std::tm& parts, long& offsetSeconds) {
    if (::localtime_s(&parts, &moment) != 0) return false;
    // _mkgmtime reads the local fields as if they were UTC, so the difference is the local offset:
    // a moment at 12:00 UTC shown locally as 14:00 gives asUtc two hours later and offsetSeconds
    // 7200. It works on a copy because _mkgmtime normalises its argument.
    std::tm copy = parts;
    const std::time_t asUtc = ::_mkgmtime(&copy);
    if (asUtc == static_cast<std::time_t>(-1)) return false;
    offsetSeconds = static_cast<long>(asUtc - moment);
    return true;
}

bool UtcTimeParts(std::time_t moment, std::tm& parts) {
    return ::gmtime_s(&parts, &moment) == 0;
}

void WipeMemory(void* bytes, std::size_t count) {
    if (count != 0) ::SecureZeroMemory(bytes, count);
}

#else // POSIX

namespace {

// The file-system path of a UTF-16 name; nothing for a name that cannot be a path.
std::optional<TBytes> PathOf(std::u16string_view fileName) {
    // A NUL inside would cut the path short at c_str(), so such a name is refused.
    if (fileName.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    return Utf16ToUtf8(fileName);
}

int OpenPath(std::u16string_view fileName, int flags) {
    const std::optional<TBytes> path = PathOf(fileName);
    if (!path) throw EVellixFileError();
    int handle;
    do {
        // O_CLOEXEC keeps the descriptor out of child processes; an open interrupted by a signal
        // (EINTR) is retried.
        handle = ::open(path->c_str(), flags | O_CLOEXEC, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) throw EVellixFileError(errno);
    // A folder can be opened for reading here, but it is no file.
    struct stat info {};
    if (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode)) {
        // info stays zeroed when fstat fails, so S_ISDIR is false there and fstat's errno is
        // reported; the code is taken before close so close cannot change it.
        const int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(handle);
        throw EVellixFileError(code);
    }
    return handle;
}

std::optional<TVellixFileFacts> FactsOf(const struct stat& info) {
    TVellixFileFacts facts;
    facts.Device = static_cast<std::uint64_t>(info.st_dev);
    facts.Inode = static_cast<std::uint64_t>(info.st_ino);
    // Only the permission bits 0777 are kept; the file type and the setuid, setgid and sticky bits
    // are dropped.
    facts.Mode = static_cast<std::uint32_t>(info.st_mode & 0777);
    facts.Owner = static_cast<std::uint32_t>(info.st_uid);
    facts.Group = static_cast<std::uint32_t>(info.st_gid);
    facts.Size = static_cast<std::uint64_t>(info.st_size);
    facts.ModifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    facts.ModifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return facts;
}

} // namespace

void TVellixWideFileStream::Close() {
    // close() is not retried on EINTR: the handle is released either way on this platform.
    if (FHandle >= 0) ::close(std::exchange(FHandle, -1));
}

std::size_t TVellixWideFileStream::Read(void* buffer, std::size_t count) {
    if (FHandle < 0) return 0;
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // read may return fewer bytes than asked, so the loop goes on from done; EINTR retries,
        // while zero (the end) or another error stops.
        const ssize_t n = ::read(FHandle, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // end of file or failure
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t TVellixWideFileStream::Write(const void* buffer, std::size_t count) {
    if (FHandle < 0) return 0;
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // As in Read, EINTR retries and a partial write continues from done.
        const ssize_t n = ::write(FHandle, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::int64_t TVellixWideFileStream::Seek(std::int64_t offset, TVellixSeekOrigin origin) {
    if (FHandle < 0) return -1;
    int whence;
    switch (origin) {
    case TVellixSeekOrigin::Begin:
        whence = SEEK_SET;
        break;
    case TVellixSeekOrigin::Current:
        whence = SEEK_CUR;
        break;
    case TVellixSeekOrigin::End:
        whence = SEEK_END;
        break;
    default:
        return -1;
    }
    // lseek works in off_t; the build requires it to be 64 bits so that large offsets are not cut.
    static_assert(sizeof(off_t) == sizeof(std::int64_t), "64-bit file offsets required");
    return ::lseek(FHandle, static_cast<off_t>(offset), whence);
}

std::int64_t TVellixWideFileStream::Size() const {
    struct stat info {};
    // A closed stream and a failed fstat both give -1.
    if (FHandle < 0 || ::fstat(FHandle, &info) != 0) return -1;
    return info.st_size;
}

bool WideFileExists(std::u16string_view fileName) {
    const std::optional<TBytes> path = PathOf(fileName);
    struct stat info {};
    // stat follows links, so a link to a regular file counts and a folder does not.
    return path && ::stat(path->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<TVellixFileFacts> FileFactsOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return FactsOf(info);
}

std::optional<TVellixFileFacts> FileFactsAt(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FactsOf(info);
}

TVellixPathKind PathKindOf(const std::string& path) {
    struct stat info {};
    // lstat does not follow links: a symbolic link is Other whatever it points to.
    if (::lstat(path.c_str(), &info) != 0) return TVellixPathKind::Missing;
    if (S_ISREG(info.st_mode)) return TVellixPathKind::Regular;
    return S_ISDIR(info.st_mode) ? TVellixPathKind::Folder : TVellixPathKind::Other;
}

int OpenFileAt(const std::string& path, int flags, unsigned mode) {
    // When a file is created, the process umask removes bits from mode, as open(2) does.
    return ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
}

int CloseFile(int fd) {
    return ::close(fd);
}

std::int64_t WriteToFile(int fd, const void* bytes, std::size_t count) {
    // A single write; it may move fewer bytes than count, which Write's loop handles.
    return ::write(fd, bytes, count);
}

std::int64_t WriteToFileAt(int fd, const void* bytes, std::size_t count, std::int64_t offset) {
    // pwrite leaves the descriptor's position untouched, as the Windows version does by seeking
    // back.
    return ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
}

std::int64_t ReadFromFileAt(int fd, void* bytes, std::size_t count, std::int64_t offset) {
    return ::pread(fd, bytes, count, static_cast<off_t>(offset));
}

bool SkipInFile(int fd, std::int64_t count) {
    return ::lseek(fd, static_cast<off_t>(count), SEEK_CUR) >= 0;
}

int DuplicateFile(int fd) {
    // F_DUPFD_CLOEXEC takes the lowest free descriptor and sets close-on-exec in one step.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

bool SyncOpenFile(int fd) {
    return ::fsync(fd) == 0;
}

bool LockFileExclusive(int fd) {
    // LOCK_NB makes a lock held elsewhere fail at once with false instead of waiting.
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Only a privileged process may give a file to another user; a member of the group may still
// give it that group.
bool TakeOwnerAndMode(int fd, std::uint32_t owner, std::uint32_t group, std::uint32_t mode) {
    // Owner -1 in the second call keeps the current owner and changes only the group.
    if (::fchown(fd, owner, group) != 0 && ::fchown(fd, static_cast<uid_t>(-1), group) != 0) {
        // Neither: the mode below still applies.
    }
    return ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

int RemoveFile(const std::string& path) {
    return ::unlink(path.c_str());
}

bool LocalTimeParts(std::time_t moment, std::tm& parts, long& offsetSeconds) {
    if (!::localtime_r(&moment, &parts)) return false;
    // localtime_r fills tm_gmtoff, the offset east of UTC: 7200 for a zone two hours ahead.
    offsetSeconds = parts.tm_gmtoff;
    return true;
}

bool UtcTimeParts(std::time_t moment, std::tm& parts) {
    return ::gmtime_r(&moment, &parts) != nullptr;
}

void WipeMemory(void* bytes, std::size_t count) {
    // explicit_bzero is the zeroing call the compiler may not remove.
    if (count != 0) ::explicit_bzero(bytes, count);
}

#endif

// Both systems open through their own OpenPath, with the same flags.
TVellixWideFileStream::TVellixWideFileStream(std::u16string_view fileName, TVellixFileCreate)
    : FHandle(OpenPath(fileName, O_RDWR | O_CREAT | O_TRUNC)) {}

// Open mode adds neither O_CREAT nor O_TRUNC, so a missing file fails; a bad access or sharing
// value throws from OpenFlags before the name is converted.
TVellixWideFileStream::TVellixWideFileStream(std::u16string_view fileName, std::uint32_t access,
                                             std::uint32_t sharing)
    : FHandle(OpenPath(fileName, OpenFlags(access, sharing))) {}

TVellixWideFileStream::~TVellixWideFileStream() {
    Close();
}

// ---------------------------------------------------------------------------------------------
// Number and byte text

void AppendIntegerText(TBytes& out, std::int64_t value) {
    // 24 chars hold any int64: the longest text, the minimum value with its sign, takes 20, so
    // to_chars cannot run out of room. Example: -42 appends "-42".
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

TBytes IntegerText(std::int64_t value) {
    TBytes out;
    AppendIntegerText(out, value);
    return out;
}

void AppendFixedWidthIntegerText(TBytes& out, std::int64_t value, int width) {
    // A width of zero or less means no padding.
    const std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
    if (value < 0) {
        // Worked example: -7 with width 5 appends "00000"; with width 0 it appends nothing.
        out.append(wanted, '0');
        return;
    }
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const auto length = static_cast<std::size_t>(result.ptr - digits);
    // Worked example: 42 with width 10 gives "0000000042"; 12345678901 with width 10 keeps all 11
    // digits.
    if (length < wanted) out.append(wanted - length, '0');
    out.append(digits, length);
}

TBytes FixedWidthIntegerText(std::int64_t value, int width) {
    TBytes out;
    AppendFixedWidthIntegerText(out, value, width);
    return out;
}

TBytes TrimBytes(TBytesView bytes) {
    // The cast to unsigned char keeps bytes 0x80 and above out of the test; NUL, tabs, line ends
    // and every other byte up to space are trimmed.
    auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t first = 0;
    std::size_t last = bytes.size();
    while (first < last && isSpace(bytes[first])) ++first;
    while (last > first && isSpace(bytes[last - 1])) --last;
    // An input made only of such bytes leaves first equal to last and gives an empty result.
    return TBytes(bytes.substr(first, last - first));
}

} // namespace vellix
