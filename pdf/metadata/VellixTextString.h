// PDF text strings and dates: the byte forms in which the information dictionary stores text
// (PDFDocEncoding, or FE FF and UTF-16BE), the "D:" date text, and the lenient UTF-8
// conversions used for XMP packets.
#pragma once

#include "pdf/objects/VellixBytes.h"
#include "pdf/objects/VellixPdfDocEncoding.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellix {

// ---------------------------------------------------------------------------------------------
// PDFDocEncoding

// PdfDocEncodingTable and PdfDocEncodingByte live with the objects (VellixPdfDocEncoding.h):
// password bytes of the security handler use them too.

// ---------------------------------------------------------------------------------------------
// Text strings

// The bytes of a PDF text string for text: PDFDocEncoding when every unit has a byte there
// (and forceUnicode is off), else FE FF followed by UTF-16BE. Empty text gives no bytes.
//
// A text whose first two units have the high bytes E7 and F8 is a length-prefixed value: the
// low bytes give its length (second * 256 + first, capped at what follows), and only that many
// units after the two are encoded. UnwrapTextValue gives the value such a text stands for.
TBytes EncodeTextString(std::u16string_view text, bool forceUnicode = false);
std::u16string_view UnwrapTextValue(std::u16string_view text);

// The text of PDF text string bytes: FE FF starts UTF-16BE (malformed units become U+FFFD, the
// byte order mark is dropped), FF FE starts UTF-16LE (taken as it is), anything else is
// PDFDocEncoding.
std::u16string DecodeTextString(TBytesView bytes);

// ---------------------------------------------------------------------------------------------
// Lenient UTF-8

// UTF-8 to UTF-16: each malformed sequence (overlong, surrogate, above U+10FFFF, truncated) and
// each noncharacter becomes U+FFFD; one leading byte order mark is dropped.
std::u16string DecodeUtf8Text(TBytesView bytes);
// UTF-16 to UTF-8: unpaired surrogates and noncharacters become U+FFFD; a leading U+FEFF is
// dropped and no byte order mark is written.
TBytes EncodeUtf8Text(std::u16string_view text);

// True for U+FDD0..U+FDEF and the last two code points of every plane.
constexpr bool IsNoncharacter(char32_t c) {
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// ---------------------------------------------------------------------------------------------
// Dates

// A local date and time with its offset from UT. ZoneKnown false means the offset could not be
// told; such a date is written with the zone "Z".
struct TPdfDateTime {
    int Year = 0;
    int Month = 0; // 1..12
    int Day = 0;   // 1..31
    int Hour = 0;  // 0..23
    int Minute = 0;
    int Second = 0;
    bool ZoneKnown = false;
    int OffsetMinutes = 0; // local time minus UT
};

// "D:YYYYMMDDHHmmSS" and the zone: "Z" for a zero or unknown offset, else the sign, the
// offset's hours, an apostrophe, its minutes and an apostrophe (D:20240102133005+05'30').
TBytes FormatPdfDate(const TPdfDateTime& when);

// The local time of moment from the C library, offset included (daylight saving too).
TPdfDateTime LocalDateTime(std::time_t moment);

// The current local date text. The clock is read once.
TBytes PdfDateNow();

// Replaces the clock that PdfDateNow reads (so tests get fixed dates); an empty function
// restores the system clock. Meant to be set while no other thread takes dates.
using TPdfClock = std::function<TPdfDateTime()>;
void SetPdfDateClock(TPdfClock clock);

} // namespace vellix
