// The Unicode 3.2 tables of SASLprep, generated at build time by generate_saslprep_tables.py
// (which describes each table). All are sorted by their first code point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vellix::saslprep {

// What stringprep does with the code points of a range.
enum TFlag : std::uint8_t {
    MapToNothing = 1,
    MapToSpace = 2,
    Prohibited = 4,
    Unassigned = 8,
    RightToLeft = 16, // RandALCat
    LeftToRight = 32, // LCat
};

// A range of code points with the same flags or canonical combining class is packed as
// `first code point << 8 | value`, and runs to the first code point of the next range; the first
// range starts at U+0000.
constexpr unsigned KRangeValueBits = 8;

// Either, when Run, the Length characters from First on, each decomposing to one character: its
// own code plus Value; or one character and its decomposition, Length characters of the pool
// from Value on.
struct TDecomposition {
    std::uint32_t First : 21;
    std::uint32_t Length : 10;
    std::uint32_t Run : 1;
    std::int32_t Value;
};

extern const std::uint32_t KFlagRanges[];
extern const std::size_t KFlagRangeCount;
extern const std::uint32_t KClassRanges[];
extern const std::size_t KClassRangeCount;
extern const TDecomposition KDecompositions[];
extern const std::size_t KDecompositionCount;
extern const char32_t KDecompositionPool[];
// The pairs that compose, each `first << 16 | second` (all are in the BMP), sorted, and the
// character each composes to.
extern const std::uint32_t KCompositionPairs[];
extern const char16_t KCompositions[];
extern const std::size_t KCompositionCount;

} // namespace vellix::saslprep
