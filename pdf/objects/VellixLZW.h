// The LZW code-stream decoder behind the LZWDecode filter (predictors are undone by the caller).
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <cstddef>

namespace vellix {

// Decodes variable-width LZW codes (9 to 12 bits, most significant bit first, clear code 256,
// end-of-data code 257). With earlyChange the code width grows one code earlier, as PDF
// writers do by default. Decoding ends at the end-of-data code, at the end of the input (an
// incomplete last code is ignored), at a code that no table entry can define, or when the
// output reaches limit bytes (the output is then cut at the limit).
TBytes DecodeLZWCodes(TBytesView bytes, bool earlyChange, std::size_t limit);

} // namespace vellix
