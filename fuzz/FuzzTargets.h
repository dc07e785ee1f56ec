// The bodies of the fuzz targets. Each takes one input of any bytes and drives one part of
// the library with it; a fault shows as a sanitizer report or as a broken invariant, which
// aborts. The libFuzzer mains and the regression replay test call the same functions, so an
// input that once broke something keeps being checked in every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sealdoc::fuzz {

using TFuzzTarget = void (*)(const std::uint8_t* data, std::size_t size);

// One object parsed with TPDFStructure::ParseObject; its text must parse back to itself.
void FuzzParser(const std::uint8_t* data, std::size_t size);
// The input as a whole file: FindStartXref, then ReadSection there.
void FuzzXRef(const std::uint8_t* data, std::size_t size);
// The first byte selects a filter (and the next bytes its parameters); the rest is the data.
void FuzzFilters(const std::uint8_t* data, std::size_t size);
// The input as a whole file: loaded, saved when it loads, and the saved file loaded again.
void FuzzLoadSave(const std::uint8_t* data, std::size_t size);
// A short password, then a whole file: loaded with that password and saved when it loads.
// A first byte of 0 to 32 is the password's length in bytes; any other first byte means no
// password, and the whole input is the file (so plain PDF files are inputs as they are).
void FuzzLoadPassword(const std::uint8_t* data, std::size_t size);

struct TFuzzTargetInfo {
    std::string_view Name;
    TFuzzTarget Run;
};

// Every target by name ("parser", "xref", "filters", "load_save", "load_password").
inline constexpr TFuzzTargetInfo FuzzTargets[] = {
    {"parser", FuzzParser},
    {"xref", FuzzXRef},
    {"filters", FuzzFilters},
    {"load_save", FuzzLoadSave},
    {"load_password", FuzzLoadPassword},
};

} // namespace sealdoc::fuzz
