// Small support containers and text routines shared by the object layer and the document code:
// a set of object numbers, a file stream opened by a UTF-16 name, and the integer texts that
// PDF files need. The UTF-16 and UTF-8 conversions come with it (VellixUtf.h).
#pragma once

#include "pdf/objects/VellixBytes.h"
#include "pdf/objects/VellixError.h"
#include "pdf/objects/VellixUtf.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellix {

// ---------------------------------------------------------------------------------------------
// Integer set

// A set of 32-bit unsigned integers (object numbers) with constant-time insertion and lookup.
// Values are grouped in pages of 65536 presence bits, one page per value of the upper 16 bits,
// allocated on first use: numbers below 65536 cost one 8 KB page.
class TVlxSortedUniqueIntegerList {
public:
    TVlxSortedUniqueIntegerList() = default;
    TVlxSortedUniqueIntegerList(const TVlxSortedUniqueIntegerList&) = delete;
    TVlxSortedUniqueIntegerList& operator=(const TVlxSortedUniqueIntegerList&) = delete;
    TVlxSortedUniqueIntegerList(TVlxSortedUniqueIntegerList&&) noexcept = default;
    TVlxSortedUniqueIntegerList& operator=(TVlxSortedUniqueIntegerList&&) noexcept = default;
    ~TVlxSortedUniqueIntegerList() = default;

    // Records value; true when it was not yet in the set, false otherwise.
    bool Add(std::uint32_t value);
    bool Contains(std::uint32_t value) const;
    void Clear() { FPages.clear(); }

private:
    static constexpr std::size_t WordsPerPage = 65536 / 64;
    using TPage = std::array<std::uint64_t, WordsPerPage>;

    // Indexed by the upper 16 bits; grown only as far as the highest page in use.
    std::vector<std::unique_ptr<TPage>> FPages;
};

// ---------------------------------------------------------------------------------------------
// Files by UTF-16 name

// Raised when a file cannot be created or opened. The message is the system's reason ("no such
// file or directory"); Code() keeps the operating system's error number (0 when the name
// itself was not acceptable).
class EVellixFileError : public EVellixSystemError {
public:
    explicit EVellixFileError(int code = 0) : EVellixSystemError(code) {}
};

// Access values of open mode.
inline constexpr std::uint32_t FileAccessRead = 0;
inline constexpr std::uint32_t FileAccessWrite = 1;
inline constexpr std::uint32_t FileAccessReadWrite = 2;
// Sharing values of open mode: what other openers of the same file may do.
inline constexpr std::uint32_t FileShareCompat = 0x00;    // nothing
inline constexpr std::uint32_t FileShareExclusive = 0x10; // nothing
inline constexpr std::uint32_t FileShareDenyWrite = 0x20; // read
inline constexpr std::uint32_t FileShareDenyRead = 0x30;  // write
inline constexpr std::uint32_t FileShareDenyNone = 0x40;  // read and write

// Selects create mode in the constructor of TVellixWideFileStream.
struct TVellixFileCreate {
    explicit TVellixFileCreate() = default;
};
inline constexpr TVellixFileCreate FileCreate{};

enum class TVellixSeekOrigin : std::uint8_t { Begin = 0, Current = 1, End = 2 };

// A seekable byte stream over a file handle, opened by a UTF-16 file name.
//
// The sharing value is checked but not enforced: POSIX systems have no mandatory sharing
// modes, and advisory locks would also make two handles of the same process refuse each other.
// On Windows every file is opened sharing reading, writing and deletion with others, as a POSIX
// file is: a copy can then replace a source that is still open.
class TVellixWideFileStream {
public:
    // Create mode: creates the file, replacing an existing one, for reading and writing.
    TVellixWideFileStream(std::u16string_view fileName, TVellixFileCreate);
    // Open mode: the file must exist and be a file, not a folder. access is one of the FileAccess
    // values, sharing one of the FileShare values; any other value fails.
    TVellixWideFileStream(std::u16string_view fileName, std::uint32_t access,
                          std::uint32_t sharing);
    TVellixWideFileStream(const TVellixWideFileStream&) = delete;
    TVellixWideFileStream& operator=(const TVellixWideFileStream&) = delete;
    ~TVellixWideFileStream();

    // Bytes moved; fewer than count at the end of the file, 0 on failure or when closed. When a
    // failure interrupts a transfer, the bytes moved before it are reported.
    std::size_t Read(void* buffer, std::size_t count);
    std::size_t Write(const void* buffer, std::size_t count);
    std::size_t Write(TBytesView bytes) { return Write(bytes.data(), bytes.size()); }

    // Moves the position and returns the new one, or -1 on failure.
    std::int64_t Seek(std::int64_t offset, TVellixSeekOrigin origin);
    std::int64_t Position() { return Seek(0, TVellixSeekOrigin::Current); }
    // Length of the file in bytes, or -1 on failure.
    std::int64_t Size() const;

    // The operating system's descriptor of the open file, or -1.
    int Handle() const { return FHandle; }
    // Closes the handle (also done by the destructor); later calls do nothing.
    void Close();

private:
    int FHandle = -1;
};

// Whether name denotes an existing file (a folder does not count).
bool WideFileExists(std::u16string_view fileName);

// ---------------------------------------------------------------------------------------------
// Files by UTF-8 path and by descriptor
//
// The library's few direct requests to the file system. Paths are UTF-8 (on Windows they are
// opened through their UTF-16 form, never the ANSI code page); descriptors are those of the C
// library, opened in binary mode. Failures return false or -1 and leave the reason in errno.

// What the system says of a file: its identity (device and file number; on Windows the volume
// serial number and file ID), permission bits, owner and group (0 where the system has none),
// size and modification time.
struct TVellixFileFacts {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint32_t Mode = 0;
    std::uint32_t Owner = 0;
    std::uint32_t Group = 0;
    std::uint64_t Size = 0;
    std::int64_t ModifiedSeconds = 0;
    std::int64_t ModifiedNanoseconds = 0;
};

// The facts of an open file, and of the file a path leads to (links followed).
std::optional<TVellixFileFacts> FileFactsOf(int fd);
std::optional<TVellixFileFacts> FileFactsAt(const std::string& path);
// Whether two sets of facts are of one file.
inline bool SameFile(const TVellixFileFacts& a, const TVellixFileFacts& b) {
    return a.Device == b.Device && a.Inode == b.Inode;
}

// What a path names itself (a link is not followed).
enum class TVellixPathKind : std::uint8_t { Missing, Regular, Folder, Other };
TVellixPathKind PathKindOf(const std::string& path);

// Opens path with open(2)'s flags and mode (binary, not inherited by child processes).
int OpenFileAt(const std::string& path, int flags, unsigned mode);
// close(2), write(2) and pwrite(2), the last leaving the file position where it was.
int CloseFile(int fd);
std::int64_t WriteToFile(int fd, const void* bytes, std::size_t count);
std::int64_t WriteToFileAt(int fd, const void* bytes, std::size_t count, std::int64_t offset);
// Reads at offset without moving the file position (pread(2)).
std::int64_t ReadFromFileAt(int fd, void* bytes, std::size_t count, std::int64_t offset);
// Moves the file position count bytes on (leaving a gap to be filled later).
bool SkipInFile(int fd, std::int64_t count);
// A second descriptor of the open file, not inherited by child processes.
int DuplicateFile(int fd);
// Flushes the file's bytes to the disk.
bool SyncOpenFile(int fd);
// Takes the file's exclusive lock without waiting (flock(2); on Windows a lock of a byte far
// past any end, so that reading the file stays open to everyone). Held until the descriptor
// (and every duplicate of it) is closed; false when another holder has it.
bool LockFileExclusive(int fd);
// Gives the open file owner, group and mode where the system has them; only the mode's
// failure counts (a process may not give a file away). Windows has neither: true.
bool TakeOwnerAndMode(int fd, std::uint32_t owner, std::uint32_t group, std::uint32_t mode);
// Removes the file path names (unlink(2)).
int RemoveFile(const std::string& path);
#ifdef _WIN32
// The errno value closest to a Windows error code (GetLastError()).
int ErrnoOfWindowsError(unsigned long error);
// The UTF-16 path Windows' wide functions take for a UTF-8 path (long ones in their "\\?\"
// form); nothing, with errno set, for one that cannot be a path.
std::optional<std::wstring> WindowsPathOf(TBytesView path);
// A file time (100-nanosecond units since 1601, in its two halves) as seconds and
// nanoseconds since 1970.
void UnixTimeOfFileTime(std::uint32_t high, std::uint32_t low, std::int64_t& seconds,
                        std::int64_t& nanoseconds);
#endif

// ---------------------------------------------------------------------------------------------
// Time and memory

// The local date and time of moment and its offset from UTC in seconds; false when the system
// cannot say (the caller may then take UTC from UtcTimeParts).
bool LocalTimeParts(std::time_t moment, std::tm& parts, long& offsetSeconds);
bool UtcTimeParts(std::time_t moment, std::tm& parts);
// Overwrites count bytes with zeros in a way the compiler does not remove.
void WipeMemory(void* bytes, std::size_t count);

// ---------------------------------------------------------------------------------------------
// Number and byte text

// Decimal digits, with "-" for negative values.
TBytes IntegerText(std::int64_t value);
void AppendIntegerText(TBytes& out, std::int64_t value);
// Decimal digits padded on the left with "0" to width (unchanged when longer); a negative value
// gives width zeros. Used for the 10-digit offsets and 5-digit generations of xref tables.
TBytes FixedWidthIntegerText(std::int64_t value, int width);
void AppendFixedWidthIntegerText(TBytes& out, std::int64_t value, int width);
// The bytes between the leading and trailing runs of bytes up to 0x20.
TBytes TrimBytes(TBytesView bytes);

} // namespace vellix
