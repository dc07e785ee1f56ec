// Stream filters: decoding stored stream data (Flate with PNG/TIFF predictors, LZW, ASCII85,
// ASCIIHex) and Flate encoding. No function here fails: damaged input gives partial or empty
// output.
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <cstddef>
#include <cstdint>

namespace vellix {

// Upper bound of the bytes one Flate or LZW decoding produces. Decoding stops when a stream
// would expand beyond it and the output is truncated at the limit, so a small stream built to
// expand enormously (a decompression bomb) cannot exhaust memory.
inline constexpr std::size_t MaxDecodedStreamBytes = std::size_t{512} << 20;

class TPDFStream;
class TPDFDictionary;

// Predictor parameters of one Flate filter use ("DecodeParms").
struct TPDFFlateParms {
    std::int64_t Predictor = 1;
    std::int64_t Colors = 1;
    std::int64_t BitsPerComponent = 8;
    std::int64_t Columns = 1;
};

// Parameters of one LZW filter use.
struct TPDFLZWParms {
    std::int64_t Predictor = 1;
    std::int64_t Colors = 1;
    std::int64_t BitsPerComponent = 8;
    std::int64_t Columns = 1;
    bool EarlyChange = true;
};

// zlib-format data to plain bytes; a damaged tail yields the bytes before the damage. At most
// limit bytes are produced (the parameter exists so that tests can use a small limit).
TBytes InflateBytes(TBytesView bytes, std::size_t limit = MaxDecodedStreamBytes);
// Plain bytes to zlib-format data at the default level; empty input or failure gives "".
TBytes DeflateBytes(TBytesView bytes);
// Inflates (at most limit bytes), then undoes a PNG (10 and up) or TIFF (2) predictor.
TBytes UndoPredictor(TBytesView bytes, const TPDFFlateParms& parms,
                     std::size_t limit = MaxDecodedStreamBytes);
// LZW codes (most significant bit first) to bytes, then the TIFF predictor undone when
// Predictor is 2. At most limit bytes are produced.
TBytes DecodeLZW(TBytesView bytes, const TPDFLZWParms& parms,
                 std::size_t limit = MaxDecodedStreamBytes);
// At most limit bytes are produced.
TBytes DecodeASCII85(TBytesView bytes, std::size_t limit = MaxDecodedStreamBytes);
// Input framed by the caller with "<" and ">".
TBytes DecodeASCIIHex(TBytesView bytes);

// The stream's stored data with the filters named by its dictionary undone. No filter of the
// chain produces more than limit bytes, and neither does the chain as a whole, so a caller
// that keeps decoded data can hold a budget of its own over many streams.
TBytes DecodeStreamData(const TPDFStream& stream, std::size_t limit = MaxDecodedStreamBytes);

} // namespace vellix
