// Texts typed by the user (passwords, prefix, suffix) and the conversions between the UTF-8
// of file names and the UTF-16 that the library's facade takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sealdoc {

// Removes every leading and trailing character up to U+0020 (spaces and control characters);
// inner ones stay. In UTF-8 those characters are single bytes, so both forms trim alike.
std::u16string TrimUserText(std::u16string_view text);
std::string TrimUserText(std::string_view text);

// Strict conversions: invalid UTF-8, or UTF-16 with an unpaired surrogate, gives no result.
std::optional<std::u16string> ToUtf16(std::string_view utf8);
std::optional<std::string> ToUtf8(std::u16string_view utf16);

// The text between double quotes, as file names appear in messages.
std::string Quoted(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD, for showing file names that
// are not valid UTF-8.
std::string ShowableText(std::string_view text);

} // namespace sealdoc
