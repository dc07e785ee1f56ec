/*
 * Converts between UTF-16 and UTF-8 one code point at a time. AppendUtf8 and AppendUtf16 encode a
 * single code point; the two strict converters decode their input, give no result at the first
 * ill-formed unit, and pass each decoded code point to the other form's append step. No state is
 * kept between calls.
 */
#include "pdf/objects/VellixUtf.h"

#include <cstddef>
#include <cstdint>

namespace vellix {

// The byte count follows from the code point's range: U+00E9 is below 0x800, so it gives 0xC0|0x03
// = 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(TBytes& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t code) {
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
    } else {
        // After subtracting 0x10000, 20 bits remain. U+1F600 leaves 0xF600, giving 0xD800+0x3D =
        // 0xD83D and 0xDC00+0x200 = 0xDE00.
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (code >> 10));
        out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    }
}

std::optional<TBytes> Utf16ToUtf8(std::u16string_view text) {
    TBytes out;
    // This is a lower bound: one byte per unit fits ASCII, and longer encodings grow the string.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (IsHighSurrogate(code)) {
            if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1])) return std::nullopt;
            // The pre-increment consumes the low surrogate, so the loop's ++i moves past the whole
            // pair.
            code = CombineSurrogates(code, text[++i]);
        } else if (IsLowSurrogate(code)) {
            return std::nullopt;
        }
        AppendUtf8(out, code);
    }
    return out;
}

std::optional<std::u16string> Utf8ToUtf16(TBytesView text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code;
        std::uint32_t minimum;
        // Leads 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms;
        // longer overlong forms are caught by the minimum check.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1Fu, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0Fu, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07u, minimum = 0x10000;
        } else {
            return std::nullopt; // continuation byte, C0/C1 or F5..FF
        }
        // Checks the room before reading continuation bytes, so a sequence cut off at the end
        // fails instead of reading past the view.
        if (text.size() - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            code = (code << 6) | (c & 0x3Fu);
        }
        // For example, E0 80 80 decodes to 0, below 0x800, and is refused; F4 90 80 80 decodes to
        // 0x110000 and is also refused.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        AppendUtf16(out, code);
        i += length;
    }
    return out;
}

} // namespace vellix
