// PDFDocEncoding (ISO 32000-1, Annex D.2): the 8-bit encoding of PDF text strings, and of the
// passwords of the standard security handler before revision 5.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vellix {

// Byte to UTF-16 code unit. Codes that the PDF standard leaves open follow fixed rules: 0x16
// reads as U+0017, 0x7F, 0x9F and 0xAD read as U+FFFD, the other open codes below 0x20 read as
// the code point of the same number.
const std::array<char16_t, 256>& PdfDocEncodingTable();

// The byte that writes c in PDFDocEncoding: c itself when the table maps byte c to c, else the
// lowest byte whose entry is c; nothing when no byte has c (U+0016, for one).
std::optional<std::uint8_t> PdfDocEncodingByte(char16_t c);

} // namespace vellix
