// Trimming of typed texts and the UTF-8 / UTF-16 conversions at the facade.
#include "util/UserText.h"

#include <gtest/gtest.h>

using namespace sealdoc;

namespace {

TEST(UserText, TrimsCharactersUpToSpaceAtBothEndsOnly) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"", u""},
        {u" \t\r\n\x01\x1f ", u""},
        {u"  pass word  ", u"pass word"},
        {u"\x20\x21\x20", u"!"},
        {u"\x7f"
         u"a"
         u"\x7f",
         u"\x7f"
         u"a"
         u"\x7f"}, // DEL is above U+0020
        {u"\x00a0"
         u"a"
         u"\x00a0",
         u"\x00a0"
         u"a"
         u"\x00a0"}, // so is the no-break space
        {u"\x2003"
         u"x",
         u"\x2003"
         u"x"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(TrimUserText(text), expected);
        // The UTF-8 form trims the same characters.
        EXPECT_EQ(ToUtf16(TrimUserText(*ToUtf8(text))), expected);
    }
}

TEST(UserText, ShowableTextReplacesOnlyInvalidSequences) {
    EXPECT_EQ(ShowableText("a\xC3\xBC"
                           "b"),
              "a\xC3\xBC"
              "b");
    EXPECT_EQ(ShowableText("a\xFF"
                           "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(ShowableText("\xC3"), "\xEF\xBF\xBD");
    EXPECT_EQ(ShowableText("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // surrogate
    EXPECT_FALSE(ToUtf16("\xC0\xAF").has_value());                                   // overlong
}

} // namespace
