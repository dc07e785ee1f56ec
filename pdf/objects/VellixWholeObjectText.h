// Whether a piece of text is one whole dictionary or array that every reader reads alike, so
// that it can be copied as it stands instead of being parsed and written anew. The test is
// strict and cheap (no objects are made): names, numbers, strings, true, false, null and
// references "n g R" inside dictionaries and arrays, every dictionary key a name, and nothing
// after the closing delimiter but whitespace. Anything else (comments, keywords such as
// "stream" or "endobj", a broken escape, text cut short) says no, and the caller parses it.
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <optional>

namespace vellix {

// The object's text without the whitespace around it, or nothing when text is not one whole
// dictionary or array as above.
std::optional<TBytesView> WholeObjectText(TBytesView text);

} // namespace vellix
