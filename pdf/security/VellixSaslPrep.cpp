#include "pdf/security/VellixSaslPrep.h"

#include "pdf/security/VellixDigest.h"
#include "pdf/security/VellixSaslPrepTables.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace vellix {

namespace {

using namespace saslprep;

// Hangul syllables compose and decompose by arithmetic.
constexpr char32_t KHangulBase = 0xAC00;
constexpr char32_t KLeadBase = 0x1100;
constexpr char32_t KVowelBase = 0x1161;
constexpr char32_t KTrailBase = 0x11A7;
constexpr char32_t KLeadCount = 19;
constexpr char32_t KVowelCount = 21;
constexpr char32_t KTrailCount = 28;
constexpr char32_t KSyllablesPerLead = KVowelCount * KTrailCount;
constexpr char32_t KHangulCount = KLeadCount * KSyllablesPerLead;

// The value of the packed range that holds c.
std::uint8_t RangeValue(const std::uint32_t* ranges, std::size_t count, char32_t c) {
    const std::uint32_t key = static_cast<std::uint32_t>(c) << KRangeValueBits | 0xFF;
    const std::uint32_t* after = std::upper_bound(ranges, ranges + count, key);
    return after == ranges ? 0 : static_cast<std::uint8_t>(after[-1] & 0xFF);
}

std::uint8_t FlagsOf(char32_t c) {
    return RangeValue(KFlagRanges, KFlagRangeCount, c);
}

std::uint8_t ClassOf(char32_t c) {
    return RangeValue(KClassRanges, KClassRangeCount, c);
}

// The full compatibility decomposition of c: c itself when it has none. `own` holds the
// characters that are not in the pool (c itself, one character at a distance, Hangul jamo).
std::u32string_view DecompositionOf(char32_t c, char32_t (&own)[3]) {
    if (c >= KHangulBase && c < KHangulBase + KHangulCount) {
        const char32_t index = c - KHangulBase;
        own[0] = KLeadBase + index / KSyllablesPerLead;
        own[1] = KVowelBase + index % KSyllablesPerLead / KTrailCount;
        own[2] = KTrailBase + index % KTrailCount;
        return {own, index % KTrailCount != 0 ? 3u : 2u};
    }
    const TDecomposition* end = KDecompositions + KDecompositionCount;
    const TDecomposition* after =
        std::upper_bound(KDecompositions, end, c, [](char32_t value, const TDecomposition& entry) {
            return value < entry.First;
        });
    if (after != KDecompositions) {
        const TDecomposition& entry = after[-1];
        if (entry.Run && c - entry.First < entry.Length) {
            own[0] = static_cast<char32_t>(static_cast<std::int32_t>(c) + entry.Value);
            return {own, 1};
        }
        if (!entry.Run && c == entry.First) return {KDecompositionPool + entry.Value, entry.Length};
    }
    own[0] = c;
    return {own, 1};
}

// The character first and second compose to, or 0.
char32_t Composite(char32_t first, char32_t second) {
    if (first >= KLeadBase && first < KLeadBase + KLeadCount && second >= KVowelBase &&
        second < KVowelBase + KVowelCount) {
        return KHangulBase +
               ((first - KLeadBase) * KVowelCount + second - KVowelBase) * KTrailCount;
    }
    if (first >= KHangulBase && first < KHangulBase + KHangulCount &&
        (first - KHangulBase) % KTrailCount == 0 && second > KTrailBase &&
        second < KTrailBase + KTrailCount) {
        return first + (second - KTrailBase);
    }
    if (first > 0xFFFF || second > 0xFFFF) return 0;
    const std::uint32_t key = static_cast<std::uint32_t>(first) << 16 | second;
    const std::uint32_t* end = KCompositionPairs + KCompositionCount;
    const std::uint32_t* found = std::lower_bound(KCompositionPairs, end, key);
    return found != end && *found == key ? KCompositions[found - KCompositionPairs] : 0;
}

void Wipe(std::u32string& text) {
    WipeBytes(text.data(), text.size() * sizeof(char32_t));
    text.clear();
}

// NFKC in place: decomposition, canonical order of the combining marks, canonical composition.
// Each buffer is given its full size before it is filled, so that no copy of the text is left
// behind in memory that a buffer grew out of.
void NormalizeKC(std::u32string& text, std::u32string& work) {
    char32_t own[3];
    std::size_t length = 0;
    for (const char32_t c : text) length += DecompositionOf(c, own).size();
    work.clear();
    work.reserve(length);
    for (const char32_t c : text) work += DecompositionOf(c, own);
    WipeBytes(own, sizeof own);
    Wipe(text);
    text.reserve(length);
    // Each run of marks sorted by class, stably (an insertion sort: runs are short).
    for (std::size_t i = 1; i < work.size(); ++i) {
        const std::uint8_t cls = ClassOf(work[i]);
        if (cls == 0) continue;
        std::size_t j = i;
        while (j > 0 && ClassOf(work[j - 1]) > cls) {
            std::swap(work[j - 1], work[j]);
            --j;
        }
    }
    // A character joins the last starter before it unless a character between them has class
    // 0 or one at least its own (it is blocked).
    std::size_t starter = 0;
    bool haveStarter = false;
    int lastClass = -1;
    for (const char32_t c : work) {
        const std::uint8_t cls = ClassOf(c);
        if (haveStarter && (lastClass < cls || lastClass == 0)) {
            if (const char32_t composite = Composite(text[starter], c)) {
                text[starter] = composite;
                continue;
            }
        }
        if (cls == 0) {
            starter = text.size();
            haveStarter = true;
        }
        lastClass = haveStarter ? cls : 256;
        text += c;
    }
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

TSaslPrepResult Prepare(std::u16string_view text, std::u32string& chars, std::u32string& work,
                        TSaslPrepUnassigned unassigned) {
    // UTF-16 to code points; a lone surrogate stays one (it is prohibited below).
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        const std::uint8_t flags = FlagsOf(c);
        if ((flags & Unassigned) && unassigned == TSaslPrepUnassigned::Refused)
            return TSaslPrepResult::Unassigned;
        if (flags & MapToSpace)
            chars += U' ';
        else if (!(flags & MapToNothing))
            chars += c;
    }
    NormalizeKC(chars, work);
    bool rightToLeft = false;
    bool leftToRight = false;
    for (const char32_t c : chars) {
        const std::uint8_t flags = FlagsOf(c);
        if (flags & Prohibited) return TSaslPrepResult::Prohibited;
        rightToLeft = rightToLeft || (flags & RightToLeft);
        leftToRight = leftToRight || (flags & LeftToRight);
    }
    // Right-to-left text holds no left-to-right character and begins and ends with a
    // right-to-left one.
    if (rightToLeft && (leftToRight || !(FlagsOf(chars.front()) & RightToLeft) ||
                        !(FlagsOf(chars.back()) & RightToLeft))) {
        return TSaslPrepResult::BidiRefused;
    }
    return TSaslPrepResult::Prepared;
}

} // namespace

TSaslPrepResult SaslPrepare(std::u16string_view text, std::u16string& prepared,
                            TSaslPrepUnassigned unassigned) {
    WipeBytes(prepared.data(), prepared.size() * sizeof(char16_t));
    prepared.clear();
    // Mapping gives at most one code point per UTF-16 unit.
    std::u32string chars;
    std::u32string work;
    chars.reserve(text.size());
    const TSaslPrepResult result = Prepare(text, chars, work, unassigned);
    if (result == TSaslPrepResult::Prepared) {
        prepared.reserve(chars.size() * 2);
        for (const char32_t c : chars) {
            if (c >= 0x10000) {
                prepared += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                prepared += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            } else {
                prepared += static_cast<char16_t>(c);
            }
        }
    }
    Wipe(chars);
    Wipe(work);
    return result;
}

} // namespace vellix
