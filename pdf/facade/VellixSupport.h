// What the library offers an application besides documents: the UTF-8/UTF-16 conversions its
// documents use, AES-256 sealing of a small secret with the library's cipher and random
// source, and the way it publishes a new file (for the application's own files, a report). Together
// with Vellix0816.h this is the library's whole public surface: the folder pdf/facade is the only
// include root an application is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellix {

// Strict conversions: an unpaired surrogate (UTF-16), or an invalid, overlong, truncated or
// surrogate-encoding sequence (UTF-8) gives no result.
std::optional<std::string> ConvertUtf16ToUtf8(std::u16string_view text);
std::optional<std::u16string> ConvertUtf8ToUtf16(std::string_view text);

// AES-256 in CBC mode with a fresh random IV in front and RFC 5652 padding: 16 + n + (1..16)
// bytes for n bytes of `plain`. Empty when `key` is not 32 bytes long.
std::string SealWithAes256(std::string_view key, std::string_view plain);
// The inverse; empty when `sealed` is no such value for `key` (wrong length or padding).
std::string OpenAes256Seal(std::string_view key, std::string_view sealed);
// The length of the shortest sealed value: the IV and one block.
inline constexpr std::size_t ShortestAes256Seal = 32;

// A new file is written into a hidden temporary beside its name and renamed over it once
// complete, as the library writes saved documents: a name that is a link leads to the file
// that is replaced (FollowFileLinks); the temporary is created exclusively and held locked
// while it exists; publishing a file that replaces another waits for the new bytes to reach
// the disk first.
std::string FollowFileLinks(std::string path);
struct TVellixTemporaryFile {
    int Fd = -1;      // open for writing, locked
    std::string Name; // the temporary's path
    int Error = 0;    // the system's error number when none could be made
};
TVellixTemporaryFile CreateHiddenTemporary(const std::string& target, unsigned mode);
// Gives the complete temporary the target's name; 0, or the system's error number.
int PublishFile(const std::string& temporary, const std::string& target);

#ifdef _WIN32
// The library's way into Windows' file system, for an application's own requests: the
// UTF-16 path the wide functions take for a UTF-8 path (long ones in their "\\?\" form;
// nothing, with errno set, for one that cannot be a path), the errno value closest to a
// Windows error code, a C library descriptor opened with open(2)'s flags (binary, sharing
// everything, not inherited) and the lock the library's writers hold on their temporaries.
std::optional<std::wstring> WindowsPathOf(std::string_view path);
int ErrnoOfWindowsError(unsigned long error);
int OpenFileAt(const std::string& path, int flags, unsigned mode);
bool LockFileExclusive(int fd);
// A file time (100-nanosecond units since 1601, in its two halves) as seconds and
// nanoseconds since 1970.
void UnixTimeOfFileTime(std::uint32_t high, std::uint32_t low, std::int64_t& seconds,
                        std::int64_t& nanoseconds);
#endif

} // namespace vellix
