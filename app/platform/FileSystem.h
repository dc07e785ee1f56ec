// The few requests the application makes of the file system itself, by UTF-8 path: what a
// path names (kind, identity, names, write permission, age), whether it opens, descriptors
// and lock files. FileSystemPosix.cpp and FileSystemWindows.cpp answer them; on Windows paths
// are opened through their UTF-16 form, never the ANSI code page, and a file's identity is
// its volume serial number and file ID. Failures leave an errno value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sealdoc {

// What a path names; Link only where links are not followed.
enum class TPathKind { Missing, Regular, Folder, Link, Device, Other };

struct TPathFacts {
    TPathKind Kind = TPathKind::Missing;
    int Error = 0; // errno when the path could not be looked at (Kind is then Missing)
    // The file's identity: device and inode, on Windows volume serial number and file ID.
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint64_t Names = 1;          // hard links
    bool WriteBits = true;            // its mode lets someone write it (Windows: not read-only)
    std::int64_t MadeSeconds = 0;     // status change (Windows: creation), for the stale
    std::int64_t MadeNanoseconds = 0; // temporaries' age
};

TPathFacts PathFactsOf(const std::string& path, bool followLinks = true);
// The facts of an open descriptor (Kind and identity).
TPathFacts DescriptorFactsOf(int fd);
inline bool SameFile(const TPathFacts& a, const TPathFacts& b) {
    return a.Device == b.Device && a.Inode == b.Inode;
}
// The clock files are stamped with (MadeSeconds), now.
void FileClockNow(std::int64_t& seconds, std::int64_t& nanoseconds);

// 0 when this user may write the path (enter too when enter is set), or errno.
int WriteAccessError(const std::string& path, bool enter = false);
// A descriptor of the C library, binary, not inherited: read only (nonblocking where asked
// and the system has it, so that a pipe does not hold the opener up), or write only onto an
// existing file or device. -1 with errno.
int OpenForReading(const std::string& path, bool nonblocking);
int OpenForWriting(const std::string& path);
// Creates a new file for writing that no one else may read; fails when the name exists.
int CreateExclusive(const std::string& path);
// read(2), write(2), close(2) and a duplicate that is not inherited, for the C library's
// descriptors; -1 with errno on failure.
std::int64_t ReadDescriptor(int fd, void* bytes, std::size_t count);
std::int64_t WriteDescriptor(int fd, const void* bytes, std::size_t count);
int CloseDescriptor(int fd);
int DuplicateDescriptor(int fd);
// The descriptors of the standard streams.
inline constexpr int StdinDescriptor = 0;
inline constexpr int StdoutDescriptor = 1;
inline constexpr int StderrDescriptor = 2;
// Whether the descriptor is a terminal (a console on Windows).
bool IsTerminal(int fd);
// Standard input or output carrying a file's bytes (Windows would otherwise translate line
// ends in them).
void UseBinaryMode(int fd);
// Makes a folder only its owner may enter: 0, or errno.
int MakePrivateFolder(const std::string& path);
// Makes a new private folder in the temporary folder ($TMPDIR, /tmp; on Windows the user's
// temporary folder) named stem + six random characters; its path, or "" with errno.
std::string MakeTemporaryFolder(const std::string& stem);
// Whether the path opens for reading: 0, or errno.
int ReadOpenError(const std::string& path);
int RemovePathFile(const std::string& path);
// Where a symbolic link leads (as written in it); nothing when the path is no link.
std::optional<std::string> LinkTargetOf(const std::string& path);

// The std::filesystem path of a UTF-8 path and back: on Windows std::string is the ANSI code
// page to std::filesystem, so every path crosses through these.
std::filesystem::path FsPath(std::string_view utf8);
std::string Utf8Of(const std::filesystem::path& path);

// Paths as the system spells them. Windows takes "\" as well as "/", "C:" and "\\server\share"
// as the start of a path, and compares names without regard to letter case.
#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
inline constexpr bool KCaseBlindNames = true;
#else
inline constexpr char PathSeparator = '/';
inline constexpr bool KCaseBlindNames = false;
#endif
inline constexpr bool KWindowsPaths = PathSeparator == '\\';
inline constexpr bool IsPathSeparator(char c) {
    return c == '/' || (KWindowsPaths && c == '\\');
}
// The position of the last separator, npos when none.
std::size_t LastSeparator(std::string_view path);
// The length of the part of a path that names its root or drive ("/", "C:\", "C:",
// "\\server\share\"); 0 for a relative path.
std::size_t RootLength(std::string_view path);
// Where the file name part of a path begins: after its last separator and its root ("C:x").
inline std::size_t NameStart(std::string_view path) {
    const std::size_t slash = LastSeparator(path);
    const std::size_t after = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t root = RootLength(path);
    return after > root ? after : root;
}
// folder and name joined by one separator: none is added after a separator, to an empty
// folder, or (on Windows) after a bare root such as "C:", where it would name another folder.
inline std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && !IsPathSeparator(path.back()) &&
        !(KWindowsPaths && RootLength(path) == path.size()))
        path += PathSeparator;
    return path.append(name);
}
// A name as the file system compares it: upper-cased where names are case-blind.
std::string ComparedName(std::string_view name);

// A lock file's system handle (a descriptor, on Windows a HANDLE), NoLockFile when none.
using TLockHandle = std::intptr_t;
inline constexpr TLockHandle NoLockFile = -1;
// Opens (and makes) a lock file of the user's own, hidden from listings where the system
// hides files; NoLockFile with errno set when there is no private place for it.
TLockHandle OpenUserLockFile(const std::string& name);
// Locks one byte of the lock file without waiting: 0, EAGAIN when another holder has it
// (another process, or another open of the file in this one), or errno.
int LockByteOf(TLockHandle file, std::uint64_t offset);
void CloseLockFile(TLockHandle file);
// Removes a file when no writer holds it locked (the library's writers lock their
// temporaries) and it is still the file that facts describe; whether it went.
bool RemoveIfUnlocked(const std::string& path, const TPathFacts& facts);
// Removes this process's open temporaries of the library (named so that isTemporary says
// so): the saves in progress of a run ended at once. Where the system cannot list a
// process's open files (Windows), nothing: a later run sweeps them.
void RemoveOpenTemporaries(bool (*isTemporary)(const std::string& name));

} // namespace sealdoc
