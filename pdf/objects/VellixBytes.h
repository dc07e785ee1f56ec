// Byte strings: every PDF text inside the library (file bytes, object texts, string and name
// values, stream data, keys) is a sequence of 8-bit bytes with an explicit length.
#pragma once

#include <string>
#include <string_view>

namespace vellix {

using TBytes = std::string;          // owned bytes; any value 0x00..0xFF allowed
using TBytesView = std::string_view; // borrowed bytes

} // namespace vellix
