/*
 * Checks the strict conversions between UTF-16 and UTF-8. Each conversion returns a value that
 * tests false on malformed input and otherwise holds the converted text. Well-formed text must
 * survive the trip both ways, and broken surrogates and invalid UTF-8 sequences must be refused.
 */
#include "pdf/objects/VellixUtf.h"

#include <gtest/gtest.h>

#include <string>

namespace vellix {
namespace {

using namespace std::string_literals;

TEST(UtfTest, ConversionsRoundTripAndAreStrict) {
    // One character of each UTF-8 length, the last one a surrogate pair in UTF-16.
    const std::u16string wide = u"a\u00E9\u20AC\U0001F600";
    const auto utf8 = Utf16ToUtf8(wide);
    ASSERT_TRUE(utf8);
    EXPECT_EQ(*utf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToUtf16(*utf8), wide);
    EXPECT_EQ(Utf16ToUtf8(u""), "");
    // The first and last code point of each UTF-8 length, up to the highest code point, must
    // encode to these exact bytes.
    EXPECT_EQ(Utf16ToUtf8(u"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"),
              "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");

    for (const std::u16string& bad : {u"\xD800"s, u"x\xDC00y"s, u"\xD800x"s, u"\xDBFF\xD800"s})
        EXPECT_FALSE(Utf16ToUtf8(bad));

    for (const TBytes& bad : {"\x80"s, "\xC0\x80"s, "\xC1\xBF"s, "\xE0\x80\x80"s, "\xED\xA0\x80"s,
                              "\xF4\x90\x80\x80"s, "\xF5\x80\x80\x80"s, "\xE2\x82"s, "\xC3("s})
        EXPECT_FALSE(Utf8ToUtf16(bad)) << testing::PrintToString(bad);
}

} // namespace
} // namespace vellix
