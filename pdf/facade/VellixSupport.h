// What the library offers an application besides documents: the UTF-8/UTF-16 conversions its
// documents use, and AES-256 sealing of a small secret with the library's cipher and random
// source. Together with Vellix0816.h this is the library's whole public surface: the folder
// pdf/facade is the only include root an application is given.
#pragma once

#include <cstddef>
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

} // namespace vellix
