/*
 * Builds the PDFDocEncoding byte-to-UTF-16 table once, at compile time, and answers lookups both
 * ways: the whole table for decoding, and a search of that same table for encoding.
 */
#include "pdf/objects/VellixPdfDocEncoding.h"

namespace vellix {

namespace {

constexpr char16_t KReplacement = 0xFFFD;

constexpr std::array<char16_t, 256> BuildPdfDocEncoding() {
    std::array<char16_t, 256> table{};
    // Every byte starts as the code point of its own value; only the codes set below are
    // overwritten.
    for (unsigned i = 0; i < 256; ++i) table[i] = static_cast<char16_t>(i);
    table[0x16] = 0x0017;
    constexpr char16_t diacritics[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                        0x02DD, 0x02DB, 0x02DA, 0x02DC};
    for (unsigned i = 0; i < 8; ++i) table[0x18 + i] = diacritics[i];
    constexpr char16_t upper[31] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                                    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                                    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                                    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};
    // Covers 0x80 through 0x9E; 0x9F lies past the list and is set separately.
    for (unsigned i = 0; i < 31; ++i) table[0x80 + i] = upper[i];
    table[0x7F] = KReplacement;
    table[0x9F] = KReplacement;
    table[0xAD] = KReplacement;
    table[0xA0] = 0x20AC;
    return table;
}

constexpr std::array<char16_t, 256> KPdfDocEncoding = BuildPdfDocEncoding();

} // namespace

const std::array<char16_t, 256>& PdfDocEncodingTable() {
    return KPdfDocEncoding;
}

std::optional<std::uint8_t> PdfDocEncodingByte(char16_t c) {
    // The c < 256 test keeps the index in range. Example: 0x41 maps to U+0041, so it answers
    // directly; U+0016 fails here and in the scan.
    if (c < 256 && KPdfDocEncoding[c] == c) return static_cast<std::uint8_t>(c);
    for (unsigned i = 0; i < 256; ++i) {
        if (KPdfDocEncoding[i] == c) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

} // namespace vellix
