#!/usr/bin/env python3
"""Writes the C++ tables of SASLprep (RFC 4013, a profile of stringprep, RFC 3454).

Every table comes from Python's standard library, whose stringprep module and
unicodedata.ucd_3_2_0 hold the Unicode 3.2 data that stringprep is defined on, so the tables are
the same whichever Python version runs this script:

  flags          the ranges of code points with the same flags: mapped to nothing (B.1),
                 mapped to a space (C.1.2, and U+200B, which B.1 also lists: it is taken as a
                 space, as ICU takes it), prohibited (C.1.2, C.2.1, C.2.2, C.3 to C.9),
                 unassigned (A.1), right-to-left (D.1) and left-to-right (D.2);
  classes        the ranges of code points with the same canonical combining class;
  decompositions the full compatibility decomposition of each character that has one (Hangul
                 syllables are left to the code): a run of consecutive characters that each
                 decompose to one character at the same distance is one entry, a decomposition
                 to more characters an entry of its own, its characters in a pool;
  compositions   the canonical pairs that compose: the two characters a character decomposes
                 to canonically, unless NFC leaves the character decomposed (the composition
                 exclusions, singletons and non-starters). All are in the BMP.

Each table is sorted by code point; a range is packed as its first code point shifted left by
8 bits, or-ed with its value, and runs to the first code point of the next.

Code points unassigned in Unicode 3.2 get no class, decomposition or composition, so NFKC
passes them through and nothing reorders or composes across them.

Usage: generate_saslprep_tables.py OUTPUT.cpp
"""
import os
import stringprep
import sys
import unicodedata

UCD = unicodedata.ucd_3_2_0
LAST = 0x10FFFF
SURROGATES = range(0xD800, 0xE000)
HANGUL = range(0xAC00, 0xAC00 + 11172)

MAP_TO_NOTHING, MAP_TO_SPACE, PROHIBITED, UNASSIGNED, RAND_AL, LEFT_TO_RIGHT = (
    1, 2, 4, 8, 16, 32)

PROHIBITED_TABLES = (stringprep.in_table_c12, stringprep.in_table_c21, stringprep.in_table_c22,
                     stringprep.in_table_c3, stringprep.in_table_c4, stringprep.in_table_c5,
                     stringprep.in_table_c6, stringprep.in_table_c7, stringprep.in_table_c8,
                     stringprep.in_table_c9)


def flags_of(c):
    if c == "\u200b" or stringprep.in_table_c12(c):
        flags = MAP_TO_SPACE
    elif stringprep.in_table_b1(c):
        flags = MAP_TO_NOTHING
    else:
        flags = 0
    if any(table(c) for table in PROHIBITED_TABLES):
        flags |= PROHIBITED
    if stringprep.in_table_a1(c):
        flags |= UNASSIGNED
    if stringprep.in_table_d1(c):
        flags |= RAND_AL
    if stringprep.in_table_d2(c):
        flags |= LEFT_TO_RIGHT
    return flags


def ranges(values):
    """[(first, value)] where the value of values[code] changes, from code 0 on: each range runs
    to the next one's first code point."""
    found = []
    for code, value in enumerate(values):
        if not found or found[-1][1] != value:
            found.append((code, value))
    return found


def characters():
    """The code points as strings, surrogates included (their flags are wanted too)."""
    return (chr(code) for code in range(LAST + 1))


def assigned(c):
    return not stringprep.in_table_a1(c)


def full_decomposition(c):
    """NFKD of one character in Unicode 3.2, or None when it is its own. This is taken from
    normalize() rather than built from decomposition(): the latter gives the corrected mappings
    of a few CJK compatibility ideographs, the former those of 3.2, as stringprep has them."""
    if not assigned(c):
        return None
    result = UCD.normalize("NFKD", c)
    return list(result) if result != c else None


def decomposition_entries():
    """[(first, length, offset_or_delta, is_run)] and the pool."""
    pool = []
    places = {}
    entries = []
    decomposed = {}
    for code in range(LAST + 1):
        if code in SURROGATES or code in HANGUL:
            continue
        result = full_decomposition(chr(code))
        if result:
            decomposed[code] = [ord(char) for char in result]
    codes = sorted(decomposed)
    i = 0
    while i < len(codes):
        code = codes[i]
        target = decomposed[code]
        if len(target) == 1:
            delta = target[0] - code
            j = i
            while (j + 1 < len(codes) and codes[j + 1] == codes[j] + 1 and
                   len(decomposed[codes[j + 1]]) == 1 and
                   decomposed[codes[j + 1]][0] - codes[j + 1] == delta):
                j += 1
            entries.append((code, j - i + 1, delta, True))
            i = j + 1
            continue
        key = tuple(target)
        if key not in places:
            places[key] = len(pool)
            pool.extend(key)
        entries.append((code, len(target), places[key], False))
        i += 1
    return entries, pool


def compositions():
    pairs = []
    for code in range(LAST + 1):
        if code in SURROGATES or code in HANGUL:
            continue
        c = chr(code)
        if not assigned(c):
            continue
        mapping = UCD.decomposition(c)
        if not mapping or mapping.startswith("<"):
            continue
        halves = [int(field, 16) for field in mapping.split()]
        if len(halves) != 2 or UCD.normalize("NFC", c) != c:
            continue
        assert UCD.normalize("NFC", chr(halves[0]) + chr(halves[1])) == c
        pairs.append((halves[0], halves[1], code))
    return sorted(pairs)


def rows(items, per_line=6):
    lines = []
    for start in range(0, len(items), per_line):
        lines.append("    " + ", ".join(items[start:start + per_line]) + ",")
    return "\n".join(lines)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    flags = ranges([flags_of(c) for c in characters()])
    classes = ranges([UCD.combining(c) if assigned(c) else 0 for c in characters()])
    entries, pool = decomposition_entries()
    pairs = compositions()
    # The sizes the packed forms of the header leave room for.
    assert all(length < 1 << 10 for _, length, _, _ in entries)
    assert all(first <= 0xFFFF and second <= 0xFFFF and composite <= 0xFFFF
               for first, second, composite in pairs)

    text = """// Generated by generate_saslprep_tables.py from Python's Unicode 3.2 data; do not edit.
#include "pdf/security/VellixSaslPrepTables.h"

namespace vellix::saslprep {

const std::uint32_t KFlagRanges[] = {
%s
};
const std::size_t KFlagRangeCount = std::size(KFlagRanges);

const std::uint32_t KClassRanges[] = {
%s
};
const std::size_t KClassRangeCount = std::size(KClassRanges);

const TDecomposition KDecompositions[] = {
%s
};
const std::size_t KDecompositionCount = std::size(KDecompositions);

const char32_t KDecompositionPool[] = {
%s
};

const std::uint32_t KCompositionPairs[] = {
%s
};
const char16_t KCompositions[] = {
%s
};
const std::size_t KCompositionCount = std::size(KCompositions);

} // namespace vellix::saslprep
""" % (rows(["0x%X" % (first << 8 | value) for first, value in flags], 10),
       rows(["0x%X" % (first << 8 | value) for first, value in classes], 10),
       rows(["{0x%X, %d, %d, %d}" % (first, length, run, value)
             for first, length, value, run in entries], 5),
       rows(["0x%X" % code for code in pool], 10),
       rows(["0x%X" % (first << 16 | second) for first, second, _ in pairs], 10),
       rows(["0x%X" % composite for _, _, composite in pairs], 10))
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    with open(sys.argv[1], "w", encoding="utf-8") as output:
        output.write(text)


if __name__ == "__main__":
    main()
