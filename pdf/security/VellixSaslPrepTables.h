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

struct TFlagRange {
    char32_t First;
    char32_t Last;
    std::uint8_t Flags;
};

struct TClassRange {
    char32_t First;
    char32_t Last;
    std::uint8_t Class;
};

// Either one character and its decomposition, Length characters of the pool from Value on; or,
// when Run, the Length characters from First on, each decomposing to itself plus Value.
struct TDecomposition {
    char32_t First;
    std::int32_t Value;
    std::uint16_t Length;
    bool Run;
};

struct TComposition {
    char32_t First;
    char32_t Second;
    char32_t Composite;
};

extern const TFlagRange KFlagRanges[];
extern const std::size_t KFlagRangeCount;
extern const TClassRange KClassRanges[];
extern const std::size_t KClassRangeCount;
extern const TDecomposition KDecompositions[];
extern const std::size_t KDecompositionCount;
extern const char32_t KDecompositionPool[];
extern const TComposition KCompositions[];
extern const std::size_t KCompositionCount;

} // namespace vellix::saslprep
