// The 8-bit code page of passwords: Windows-1252, the code page of the program's users on
// Windows, in which passwords of the RC4 and AES-128 security handler are given as bytes.
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <string_view>

namespace vellix {

// The Windows-1252 bytes of UTF-16 text, one byte per character. A character that the code
// page cannot represent (a character outside it, a pair of surrogates or a lone surrogate)
// becomes "?", as in Windows' own conversion without best-fit mapping.
TBytes Utf16ToWindows1252(std::u16string_view text);

} // namespace vellix
