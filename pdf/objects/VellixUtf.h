// UTF-16 and UTF-8: the code point steps that every conversion in the library shares, and the
// strict conversions used for file names and passwords. The lenient forms that replace what
// they cannot convert (for XMP packets and text strings) build on the same steps.
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace vellix {

constexpr bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
// The code point of a high and a low surrogate.
constexpr char32_t CombineSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Appends one code point (at most U+10FFFF) as UTF-8 or as UTF-16. Whether a surrogate or a
// noncharacter may be written is the caller's choice.
void AppendUtf8(TBytes& out, char32_t code);
void AppendUtf16(std::u16string& out, char32_t code);

// Strict conversions: an unpaired surrogate (UTF-16), or an invalid, overlong, truncated or
// surrogate-encoding sequence (UTF-8) gives no result.
std::optional<TBytes> Utf16ToUtf8(std::u16string_view text);
std::optional<std::u16string> Utf8ToUtf16(TBytesView text);

} // namespace vellix
