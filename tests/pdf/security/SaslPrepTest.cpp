// SASLprep on the generated Unicode 3.2 tables against ICU's RFC 4013 profile: every code point
// alone, and strings for what one code point cannot show (composition, canonical order, the
// bidirectional rule, mapping inside a word, a long password).
#include "pdf/security/VellixSaslPrep.h"

#include <gtest/gtest.h>
#if __has_include(<unicode/usprep.h>) // the oracle; the Windows build has no ICU
#include <unicode/usprep.h>
#define SEALDOC_ICU_ORACLE 1
#endif

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace vellix;

namespace {

// The result and, when prepared, the UTF-16 units, as text a failure can show.
std::string Describe(TSaslPrepResult result, std::u16string_view text) {
    switch (result) {
    case TSaslPrepResult::Prohibited:
        return "prohibited";
    case TSaslPrepResult::BidiRefused:
        return "bidi refused";
    case TSaslPrepResult::Unassigned:
        return "unassigned";
    case TSaslPrepResult::Prepared:
        break;
    }
    std::string described = "prepared";
    for (const char16_t unit : text) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %04X", static_cast<unsigned>(unit));
        described += hex;
    }
    return described;
}

#ifdef SEALDOC_ICU_ORACLE

std::string Ours(std::u16string_view text, TSaslPrepUnassigned unassigned) {
    std::u16string prepared = u"left over";
    const TSaslPrepResult result = SaslPrepare(text, prepared, unassigned);
    if (result != TSaslPrepResult::Prepared && !prepared.empty()) return "refused, not emptied";
    return Describe(result, prepared);
}

class TIcuProfile {
public:
    TIcuProfile() {
        UErrorCode status = U_ZERO_ERROR;
        Profile.reset(usprep_openByType(USPREP_RFC4013_SASLPREP, &status));
        if (U_FAILURE(status)) Profile.reset();
    }
    explicit operator bool() const { return Profile != nullptr; }

    std::string Prepare(std::u16string_view text, TSaslPrepUnassigned unassigned) const {
        std::u16string out(text.size() * 18 + 1, u'\0');
        UParseError parseError{};
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t length = usprep_prepare(
            Profile.get(), reinterpret_cast<const UChar*>(text.data()),
            static_cast<std::int32_t>(text.size()), reinterpret_cast<UChar*>(out.data()),
            static_cast<std::int32_t>(out.size()),
            unassigned == TSaslPrepUnassigned::Allowed ? USPREP_ALLOW_UNASSIGNED : USPREP_DEFAULT,
            &parseError, &status);
        switch (status) {
        case U_ZERO_ERROR:
            return Describe(TSaslPrepResult::Prepared,
                            std::u16string_view(out).substr(0, static_cast<std::size_t>(length)));
        case U_STRINGPREP_PROHIBITED_ERROR:
            return Describe(TSaslPrepResult::Prohibited, {});
        case U_STRINGPREP_CHECK_BIDI_ERROR:
            return Describe(TSaslPrepResult::BidiRefused, {});
        case U_STRINGPREP_UNASSIGNED_ERROR:
            return Describe(TSaslPrepResult::Unassigned, {});
        default:
            return std::string("ICU status ") + u_errorName(status);
        }
    }

private:
    struct TClose {
        void operator()(UStringPrepProfile* profile) const { usprep_close(profile); }
    };
    std::unique_ptr<UStringPrepProfile, TClose> Profile;
};

std::u16string Utf16(char32_t c) {
    if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
    return {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
            static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

TEST(SaslPrep, EveryCodePointAloneAgreesWithIcu) {
    // Each code point, a lone surrogate unit included, with unassigned code points let through
    // (as passwords are prepared) and refused.
    const TIcuProfile icu;
    ASSERT_TRUE(icu);
    std::vector<std::string> differences;
    std::size_t checked = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const std::u16string text = Utf16(c);
        for (const TSaslPrepUnassigned unassigned :
             {TSaslPrepUnassigned::Allowed, TSaslPrepUnassigned::Refused}) {
            const std::string ours = Ours(text, unassigned);
            const std::string theirs = icu.Prepare(text, unassigned);
            if (ours != theirs && differences.size() < 20) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
                differences.push_back(std::string(code) + ": " + ours + ", ICU " + theirs);
            }
        }
        ++checked;
    }
    EXPECT_EQ(checked, 0x110000u);
    for (const std::string& difference : differences) ADD_FAILURE() << difference;
}

TEST(SaslPrep, StringsAgreeWithIcu) {
    struct TCase {
        const char* What;
        std::u16string Text;
        std::u16string Prepared; // empty when refused
        TSaslPrepResult Result = TSaslPrepResult::Prepared;
    };
    const std::u16string loneSurrogate = {u'a', u'b', 0xD800, u'c', u'd'};
    std::u16string longPassword;
    std::u16string longPrepared;
    for (int i = 0; i < 40; ++i) {
        longPassword += u"Pa\u00DF\u00ADw\u00F6rd\u00A0\u2168\uFB01e\u0301\uAC00\u11A8";
        longPrepared += u"Pa\u00DFw\u00F6rd IXfi\u00E9\uAC01";
    }
    const TCase cases[] = {
        {"empty", u"", u""},
        {"composed", u"e\u0301", u"\u00E9"},
        {"composed after its decomposition", u"\u1E9B\u0323", u"\u1E69"},
        {"Hangul lead, vowel, trail", u"\u1100\u1161\u11A8", u"\uAC01"},
        {"Hangul syllable and trail", u"\uAC00\u11A8", u"\uAC01"},
        {"composition exclusion", u"\u0915\u093C", u"\u0915\u093C"},
        {"marks reordered, then composed", u"a\u0301\u0316", u"\u00E1\u0316"},
        {"second mark of a class blocked", u"a\u0301\u0301", u"\u00E1\u0301"},
        {"no composition across a code point unassigned then", u"e\u0353\u0301", u"e\u0353\u0301"},
        {"mapped to nothing inside a word", u"pass\u00ADwo\u200Drd", u"password"},
        {"mapped to nothing between letter and mark", u"e\u00AD\u0301", u"\u00E9"},
        {"zero width space becomes a space", u"pass\u200Bword", u"pass word"},
        {"non-ASCII spaces become spaces", u"a\u00A0b\u3000c", u"a b c"},
        {"supplementary character", u"x\U0001D400\U0002F800", u"xA\u4E3D"},
        {"right-to-left at both ends", u"\u05D0\u05D1", u"\u05D0\u05D1"},
        {"right-to-left with a digit inside", u"\u05D01\u05D1", u"\u05D01\u05D1"},
        {"Arabic word", u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629",
         u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629"},
        {"right-to-left with left-to-right", u"\u05D0a\u05D1", u"", TSaslPrepResult::BidiRefused},
        {"right-to-left at the start only", u"\u05D01", u"", TSaslPrepResult::BidiRefused},
        {"right-to-left at the end only", u"1\u0627", u"", TSaslPrepResult::BidiRefused},
        {"right-to-left followed by a mark", u"\u05D0\u05B8", u"", TSaslPrepResult::BidiRefused},
        {"prohibited inside a word", u"pass\u0007word", u"", TSaslPrepResult::Prohibited},
        {"prohibited before the bidirectional rule", u"\u05D0a\uE000", u"",
         TSaslPrepResult::Prohibited},
        {"lone surrogate inside a word", loneSurrogate, u"", TSaslPrepResult::Prohibited},
        {"long password", longPassword, longPrepared},
    };
    const TIcuProfile icu;
    ASSERT_TRUE(icu);
    for (const TCase& c : cases) {
        const std::string expected = Describe(c.Result, c.Prepared);
        EXPECT_EQ(Ours(c.Text, TSaslPrepUnassigned::Allowed), expected) << c.What;
        EXPECT_EQ(icu.Prepare(c.Text, TSaslPrepUnassigned::Allowed), expected) << c.What;
    }
}

#else

TEST(SaslPrep, EveryCodePointAloneAgreesWithIcu) {
    GTEST_SKIP() << "ICU, the oracle, is not part of this build";
}

TEST(SaslPrep, StringsAgreeWithIcu) {
    GTEST_SKIP() << "ICU, the oracle, is not part of this build";
}

#endif

TEST(SaslPrep, DirectionsAreThoseOfUnicode32) {
    // The bidirectional rule reads the directions of Unicode 3.2, as stringprep defines it;
    // ICU reads those of its own, later, Unicode version, so it differs here: Braille patterns
    // have become left-to-right, and later Arabic letters right-to-left.
    struct TCase {
        std::u16string Text;
        TSaslPrepResult Result;
    };
    const TCase cases[] = {
        {u"\u05D0\u2800\u05D1", TSaslPrepResult::Prepared},
        {u"\u0628\u0750", TSaslPrepResult::BidiRefused},
        {u"\u0628\u0750\u0628", TSaslPrepResult::Prepared},
    };
    for (const TCase& c : cases) {
        std::u16string prepared;
        EXPECT_EQ(SaslPrepare(c.Text, prepared), c.Result) << Describe(c.Result, c.Text);
    }
}

} // namespace
