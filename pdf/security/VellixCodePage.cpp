#include "pdf/security/VellixCodePage.h"

#include <cstdint>

namespace vellix {

namespace {

// Characters of the bytes 0x80 to 0x9F. Windows maps the five bytes that the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) to the C1 controls of the same value, and back.
constexpr char16_t KHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char ToWindows1252(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (std::uint8_t i = 0; i < 32; ++i) {
        if (KHighControls[i] == c) return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

TBytes Utf16ToWindows1252(std::u16string_view text) {
    TBytes bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i; // one character outside the code page: one "?"
            bytes += '?';
            continue;
        }
        bytes += ToWindows1252(c); // a lone surrogate is no character of the code page either
    }
    return bytes;
}

} // namespace vellix
