#include "pdf/metadata/VellixTextString.h"

#include "pdf/objects/VellixExtra.h"
#include "pdf/objects/VellixUtf.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace vellix {

namespace {

constexpr char16_t KReplacement = 0xFFFD;
constexpr char16_t KByteOrderMark = 0xFEFF;

// Copies UTF-16 units, keeping surrogate pairs and replacing unpaired surrogates and
// noncharacters with U+FFFD.
std::u16string SanitiseUtf16(std::u16string_view units) {
    std::u16string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t c = units[i];
        if (IsHighSurrogate(c) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            const char32_t code = CombineSurrogates(c, units[i + 1]);
            if (IsNoncharacter(code)) {
                out += KReplacement;
            } else {
                out += units[i];
                out += units[i + 1];
            }
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c) || IsNoncharacter(c)) {
            out += KReplacement;
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::mutex GClockMutex;
TPdfClock GClock; // empty: the system clock

} // namespace

std::u16string_view UnwrapTextValue(std::u16string_view text) {
    if (text.size() < 2 || (text[0] >> 8) != 0xE7 || (text[1] >> 8) != 0xF8) return text;
    std::size_t length = static_cast<std::size_t>(text[1] & 0xFF) * 256 + (text[0] & 0xFF);
    return text.substr(2, length);
}

TBytes EncodeTextString(std::u16string_view text, bool forceUnicode) {
    const std::u16string_view value = UnwrapTextValue(text);
    if (value.empty()) return {};
    if (!forceUnicode) {
        TBytes bytes;
        bytes.reserve(value.size());
        bool complete = true;
        for (const char16_t c : value) {
            const auto byte = PdfDocEncodingByte(c);
            if (!byte) {
                complete = false;
                break;
            }
            bytes += static_cast<char>(*byte);
        }
        if (complete) return bytes;
    }
    const std::u16string units = SanitiseUtf16(value);
    TBytes bytes = "\xFE\xFF";
    bytes.reserve(2 + 2 * units.size());
    for (const char16_t unit : units) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return bytes;
}

std::u16string DecodeTextString(TBytesView bytes) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::u16string text;
    if (bytes.size() >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF) {
        std::u16string units;
        units.reserve(bytes.size() / 2);
        for (std::size_t i = 2; i < bytes.size(); i += 2) {
            const unsigned low = i + 1 < bytes.size() ? byteAt(i + 1) : 0;
            units += static_cast<char16_t>((byteAt(i) << 8) | low);
        }
        // The units start after the byte order mark, so a further U+FEFF stays text.
        text = SanitiseUtf16(units);
    } else if (bytes.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE) {
        text.reserve(bytes.size() / 2);
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text += static_cast<char16_t>((byteAt(i + 1) << 8) | byteAt(i));
        }
    } else {
        text.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) text += PdfDocEncodingTable()[byteAt(i)];
    }
    return text;
}

std::u16string DecodeUtf8Text(TBytesView bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    while (i < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        // Length and the range of the second byte allowed after this lead (RFC 3629): the
        // narrowed ranges exclude overlong forms, surrogates and code points above U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            out += KReplacement;
            ++i;
            continue;
        }
        // Consume the longest valid start of the sequence; a broken one gives one U+FFFD.
        std::size_t taken = 1;
        while (taken < length && i + taken < bytes.size()) {
            const unsigned char next = static_cast<unsigned char>(bytes[i + taken]);
            const unsigned char min = taken == 1 ? low : 0x80;
            const unsigned char max = taken == 1 ? high : 0xBF;
            if (next < min || next > max) break;
            code = (code << 6) | (next & 0x3F);
            ++taken;
        }
        i += taken;
        if (taken < length || IsNoncharacter(code)) {
            out += KReplacement;
        } else {
            AppendUtf16(out, code);
        }
    }
    return out;
}

TBytes EncodeUtf8Text(std::u16string_view text) {
    if (!text.empty() && text[0] == KByteOrderMark) text.remove_prefix(1);
    TBytes out;
    out.reserve(text.size() + text.size() / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = CombineSurrogates(c, text[++i]);
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = KReplacement;
        }
        if (IsNoncharacter(c)) c = KReplacement;
        AppendUtf8(out, c);
    }
    return out;
}

TBytes FormatPdfDate(const TPdfDateTime& when) {
    char text[40];
    int written = std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d", when.Year,
                                when.Month, when.Day, when.Hour, when.Minute, when.Second);
    TBytes date(text, static_cast<std::size_t>(written > 0 ? written : 0));
    if (!when.ZoneKnown || when.OffsetMinutes == 0) return date + "Z";
    const int offset = when.OffsetMinutes < 0 ? -when.OffsetMinutes : when.OffsetMinutes;
    written = std::snprintf(text, sizeof text, "%c%02d'%02d'", when.OffsetMinutes < 0 ? '-' : '+',
                            offset / 60, offset % 60);
    return date + TBytes(text, static_cast<std::size_t>(written > 0 ? written : 0));
}

TPdfDateTime LocalDateTime(std::time_t moment) {
    TPdfDateTime when;
    std::tm parts{};
    long offset = 0;
    if (LocalTimeParts(moment, parts, offset)) {
        when.ZoneKnown = true;
        when.OffsetMinutes = static_cast<int>(offset / 60);
    } else if (!UtcTimeParts(moment, parts)) {
        return when;
    }
    when.Year = parts.tm_year + 1900;
    when.Month = parts.tm_mon + 1;
    when.Day = parts.tm_mday;
    when.Hour = parts.tm_hour;
    when.Minute = parts.tm_min;
    when.Second = parts.tm_sec;
    return when;
}

TBytes PdfDateNow() {
    TPdfClock clock;
    {
        std::lock_guard lock(GClockMutex);
        clock = GClock;
    }
    return FormatPdfDate(clock ? clock() : LocalDateTime(std::time(nullptr)));
}

void SetPdfDateClock(TPdfClock clock) {
    std::lock_guard lock(GClockMutex);
    GClock = std::move(clock);
}

} // namespace vellix
