// PDF text strings, lenient UTF-8 and PDF dates.
#include "pdf/metadata/VellixTextString.h"
#include "pdf/metadata/VellixXmp.h"

#include "../objects/ByteList.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>

using namespace vellix;

namespace {

using fixture::Bytes;

std::string Hex(TBytesView bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

struct TEncodeCase {
    std::u16string Text;
    bool Force;
    TBytes Bytes;
};

TEST(TextString, Encode) {
    const TEncodeCase cases[] = {
        {u"ZUD Ideruredid", false, "ZUD Ideruredid"},
        {u"", false, ""},
        {u"", true, ""},
        {u"ab", true, Bytes({0xFE, 0xFF, 0, 'a', 0, 'b'})},
        // Characters of the upper half of the table, and the replacement character.
        {u"\u2022\u20AC\u02D8\u00E9\uFFFD", false, Bytes({0x80, 0xA0, 0x18, 0xE9, 0x7F})},
        // U+0017 has a byte of its own; U+0016 has none, so the text goes to UTF-16.
        {u"a\u0017b", false, Bytes({'a', 0x17, 'b'})},
        {u"a\u0016b", false, Bytes({0xFE, 0xFF, 0, 'a', 0, 0x16, 0, 'b'})},
        {u"\u00A0", false, Bytes({0xFE, 0xFF, 0x00, 0xA0})},
        {u"x\u6587", false, Bytes({0xFE, 0xFF, 0, 'x', 0x65, 0x87})},
        // A pair stays a pair; an unpaired surrogate and noncharacters become U+FFFD.
        {u"\U0001F600", false, Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00})},
        {std::u16string{0xD800, u'x'}, false, Bytes({0xFE, 0xFF, 0xFF, 0xFD, 0, 'x'})},
        {std::u16string{u'x', 0xDC00}, false, Bytes({0xFE, 0xFF, 0, 'x', 0xFF, 0xFD})},
        {u"\uFDD0\uFFFE", false, Bytes({0xFE, 0xFF, 0xFF, 0xFD, 0xFF, 0xFD})},
        {u"\U0010FFFF", false, Bytes({0xFE, 0xFF, 0xFF, 0xFD})},
        // A leading U+FEFF is kept after the written marker.
        {u"\uFEFFa", false, Bytes({0xFE, 0xFF, 0xFE, 0xFF, 0, 'a'})},
        // Length-prefixed values: the length is second low byte * 256 + first low byte,
        // capped at the units that follow.
        {std::u16string{0xE703, 0xF800, u'a', u'b', u'c', u'd'}, false, "abc"},
        {std::u16string{0xE7FF, 0xF8FF, u'a', u'b'}, false, "ab"},
        {std::u16string{0xE700, 0xF800, u'a'}, false, ""},
        {std::u16string{0xE702, 0xF800, 0x6587, u'a'}, false,
         Bytes({0xFE, 0xFF, 0x65, 0x87, 0, 'a'})},
        // Only the first unit in the wrapper's range: an ordinary text.
        {std::u16string{0xE703, u'a'}, false, Bytes({0xFE, 0xFF, 0xE7, 0x03, 0, 'a'})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(EncodeTextString(c.Text, c.Force)), Hex(c.Bytes)) << Hex(c.Bytes);
    }
}

struct TDecodeCase {
    TBytes Bytes;
    std::u16string Text;
};

TEST(TextString, Decode) {
    const TDecodeCase cases[] = {
        {"", u""},
        {Bytes({0xFE, 0xFF}), u""},
        {Bytes({0xFE}), u"\u00FE"},
        {Bytes({0xFF}), u"\u00FF"},
        {Bytes({0xFE, 0xFF, 0, 'a', 0x65, 0x87}), u"a\u6587"},
        // Only the marker itself is dropped: a second U+FEFF belongs to the text.
        {Bytes({0xFE, 0xFF, 0xFE, 0xFF, 0, 'a'}), u"\uFEFFa"},
        // An odd last byte is the high byte of a last unit.
        {Bytes({0xFE, 0xFF, 0, 'a', 0x65}), u"a\u6500"},
        {Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), u"\U0001F600"},
        {Bytes({0xFE, 0xFF, 0xD8, 0x00, 0, 'a'}), u"\uFFFDa"},
        {Bytes({0xFE, 0xFF, 0xFF, 0xFF}), u"\uFFFD"},
        // Little-endian text is taken as it is; an odd last byte is dropped.
        {Bytes({0xFF, 0xFE, 'a', 0, 0x87, 0x65, 'b'}), u"a\u6587"},
        {Bytes({0xFF, 0xFE, 0x00, 0xD8}), std::u16string{0xD800}},
        {Bytes({'a', 0x16, 0x17, 0x18, 0x7F, 0x80, 0x9E, 0x9F, 0xA0, 0xAD, 0xE9}),
         u"a\u0017\u0017\u02D8\uFFFD\u2022\u017E\uFFFD\u20AC\uFFFD\u00E9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeTextString(c.Bytes), c.Text) << Hex(c.Bytes);
    }
}

// Every byte read through the table writes back as itself, except the codes that share a
// character with a lower code.
TEST(TextString, PdfDocEncodingRoundTrip) {
    for (int b = 0; b < 256; ++b) {
        const std::u16string text = DecodeTextString(TBytes(1, static_cast<char>(b)));
        ASSERT_EQ(text.size(), 1u);
        int expected = b;
        if (b == 0x16) expected = 0x17;
        if (b == 0x9F || b == 0xAD) expected = 0x7F;
        EXPECT_EQ(EncodeTextString(text), TBytes(1, static_cast<char>(expected))) << b;
    }
    EXPECT_FALSE(PdfDocEncodingByte(0x0016));
    EXPECT_FALSE(PdfDocEncodingByte(0x0080));
}

struct TUtf8Case {
    TBytes Bytes;
    std::u16string Text;
};

TEST(TextString, LenientUtf8) {
    const TUtf8Case decoding[] = {
        {"\xEF\xBB\xBF"
         "a\xC3\xA9",
         u"a\u00E9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        // Overlong, surrogate and out-of-range forms: one U+FFFD per byte that cannot start
        // a valid sequence.
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        // A truncated sequence is one U+FFFD, and the next character survives.
        {"\xE6\x96"
         "a",
         u"\uFFFDa"},
        {"\xF0\x9F\x98", u"\uFFFD"},
        // Noncharacters.
        {"\xEF\xB7\x90"
         "\xEF\xBF\xBE",
         u"\uFFFD\uFFFD"},
    };
    for (const auto& c : decoding) EXPECT_EQ(DecodeUtf8Text(c.Bytes), c.Text) << Hex(c.Bytes);

    EXPECT_EQ(EncodeUtf8Text(u"\uFEFFa\u00E9\u6587\U0001F600"),
              "a\xC3\xA9\xE6\x96\x87\xF0\x9F\x98\x80");
    EXPECT_EQ(EncodeUtf8Text(std::u16string{0xDC00, u'a', 0xD800, 0xFFFF}),
              "\xEF\xBF\xBD"
              "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(PdfDate, ZoneForms) {
    TPdfDateTime when{2024, 1, 2, 13, 30, 5, true, 330};
    EXPECT_EQ(FormatPdfDate(when), "D:20240102133005+05'30'");
    const std::pair<int, const char*> zones[] = {
        {-300, "-05'00'"}, {0, "Z"}, {345, "+05'45'"}, {-210, "-03'30'"}, {840, "+14'00'"}};
    for (const auto& [offset, zone] : zones) {
        when.OffsetMinutes = offset;
        EXPECT_EQ(FormatPdfDate(when), std::string("D:20240102133005") + zone) << offset;
    }
    when.ZoneKnown = false;
    when.OffsetMinutes = 60;
    EXPECT_EQ(FormatPdfDate(when), "D:20240102133005Z");
}

// The zone comes from the C library's local time, daylight saving included.
TEST(PdfDate, LocalTimeFollowsTimeZone) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows' C library takes no POSIX TZ rules (daylight saving dates)";
#else
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    struct TCase {
        const char* Zone;
        std::time_t Moment;
        const char* Date;
    };
    const TCase cases[] = {
        {"EST5EDT,M3.2.0,M11.1.0", 1704202205, "D:20240102083005-05'00'"}, // winter
        {"EST5EDT,M3.2.0,M11.1.0", 1719840605, "D:20240701093005-04'00'"}, // summer
        {"<+0545>-5:45", 1704202205, "D:20240102191505+05'45'"},
        {"UTC0", 1704202205, "D:20240102133005Z"},
    };
    for (const auto& c : cases) {
        setenv("TZ", c.Zone, 1);
        tzset();
        EXPECT_EQ(FormatPdfDate(LocalDateTime(c.Moment)), c.Date) << c.Zone;
    }
    if (saved) {
        setenv("TZ", before.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
#endif
}

TEST(PdfDate, NowUsesTheInstalledClock) {
    SetPdfDateClock([] { return TPdfDateTime{1999, 12, 31, 23, 59, 58, true, -90}; });
    EXPECT_EQ(PdfDateNow(), "D:19991231235958-01'30'");
    SetPdfDateClock({});
    const std::regex form(R"(D:\d{14}(Z|[+-]\d\d'\d\d'))");
    EXPECT_TRUE(std::regex_match(PdfDateNow(), form)) << PdfDateNow();
}

TEST(PdfDate, XmpForm) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"D:20240102133005Z", u"2024-01-02T13:30:05Z"},
        {u"D:20240102133005-05'00'", u"2024-01-02T13:30:05-05:00"},
        {u"D:20240102133005+05'45'", u"2024-01-02T13:30:05+05:45"},
        {u"D:20240102133005", u"2024-01-02T13:30:05"},
        {u"D:20240102133005+05", u"2024-01-02T13:30:05+05:00"},
        // Not a complete date: kept as it is.
        {u"2024-01-02T13:30:05Z", u"2024-01-02T13:30:05Z"},
        {u"D:2024", u"D:2024"},
        {u"D:2024010213300x", u"D:2024010213300x"},
    };
    for (const auto& [pdf, xmp] : cases) EXPECT_EQ(XmpDateFromPdfDate(pdf), xmp);
}

} // namespace
