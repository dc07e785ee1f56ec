#include "pdf/objects/VellixFilters.h"

#include "pdf/objects/VellixLZW.h"
#include "pdf/objects/VellixStructure.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace vellix {

namespace {

// zlib counts in 32-bit unsigned ints; larger buffers are handed over in pieces.
constexpr std::size_t KMaxZlibChunk = UINT_MAX;

uInt ZlibChunk(std::size_t n) {
    return static_cast<uInt>(std::min(n, KMaxZlibChunk));
}

std::size_t RoundUp256(std::size_t n) {
    return (n + 255) / 256 * 256;
}

unsigned char* Bytes(TBytes& bytes) {
    return reinterpret_cast<unsigned char*>(bytes.data());
}
const unsigned char* Bytes(TBytesView bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Hands zlib the next chunk of input once it has taken the last one; fed counts the bytes
// handed over so far.
void FeedInput(z_stream& zs, TBytesView bytes, std::size_t& fed) {
    if (zs.avail_in != 0 || fed >= bytes.size()) return;
    zs.next_in = Bytes(bytes) + fed;
    zs.avail_in = ZlibChunk(bytes.size() - fed);
    fed += zs.avail_in;
}

// Points zlib at the room in out after the bytes produced so far; the room offered.
uInt OfferRoom(z_stream& zs, TBytes& out, std::size_t produced) {
    zs.next_out = Bytes(out) + produced;
    zs.avail_out = ZlibChunk(out.size() - produced);
    return zs.avail_out;
}

// ---- Predictors -----------------------------------------------------------------------------

// Parameters beyond these bounds describe no real image or table rows; such data is returned
// as decoded rather than sliced into rows (which also keeps every product below far from
// overflowing).
constexpr std::int64_t KMaxPredictorColumns = std::int64_t{1} << 24;
constexpr std::int64_t KMaxPredictorColors = 256;
constexpr std::int64_t KMaxPredictorBits = 64;

struct TRowGeometry {
    std::size_t RowLength;     // bytes per row, tag byte not counted
    std::size_t BytesPerPixel; // distance to the "left" byte
};

std::optional<TRowGeometry> RowGeometry(std::int64_t colors, std::int64_t bitsPerComponent,
                                        std::int64_t columns, bool png) {
    if (colors <= 0 || bitsPerComponent <= 0 || columns <= 0) return std::nullopt;
    if (colors > KMaxPredictorColors || bitsPerComponent > KMaxPredictorBits ||
        columns > KMaxPredictorColumns)
        return std::nullopt;
    const std::int64_t bitsPerPixel = colors * bitsPerComponent;
    std::int64_t bytesPerPixel = std::max<std::int64_t>(bitsPerPixel / 8, 1);
    // Three 4-bit components take 12 bits; PNG data of that layout looks two bytes back.
    if (png && bitsPerComponent == 4 && colors == 3) bytesPerPixel = 2;
    const std::int64_t rowLength = (bitsPerPixel * columns + 7) / 8;
    return TRowGeometry{static_cast<std::size_t>(rowLength),
                        static_cast<std::size_t>(bytesPerPixel)};
}

// TIFF predictor 2 on whole bytes: each byte from the second pixel on adds the byte one pixel
// to its left (modulo 256), whatever the bits per component.
void UndoTiffRows(unsigned char* data, std::size_t rows, std::size_t rowLength,
                  std::size_t bytesPerPixel) {
    for (std::size_t r = 0; r < rows; ++r) {
        unsigned char* row = data + r * rowLength;
        for (std::size_t i = bytesPerPixel; i < rowLength; ++i)
            row[i] = static_cast<unsigned char>(row[i] + row[i - bytesPerPixel]);
    }
}

unsigned char Paeth(int left, int up, int upperLeft) {
    const int p = left + up - upperLeft;
    const int toLeft = std::abs(p - left);
    const int toUp = std::abs(p - up);
    const int toUpperLeft = std::abs(p - upperLeft);
    if (toLeft <= toUp && toLeft <= toUpperLeft) return static_cast<unsigned char>(left);
    if (toUp <= toUpperLeft) return static_cast<unsigned char>(up);
    return static_cast<unsigned char>(upperLeft);
}

// Undoes one PNG-tagged row into row; up is the previous undone row, or nullptr for the first.
void UndoPngRow(unsigned tag, const unsigned char* src, unsigned char* row, const unsigned char* up,
                std::size_t length, std::size_t bpp) {
    const std::size_t head = std::min(bpp, length); // bytes without a left neighbour
    switch (tag) {
    case 1: // Sub
        std::copy(src, src + head, row);
        for (std::size_t i = head; i < length; ++i)
            row[i] = static_cast<unsigned char>(src[i] + row[i - bpp]);
        return;
    case 2: // Up
        if (!up) break;
        for (std::size_t i = 0; i < length; ++i)
            row[i] = static_cast<unsigned char>(src[i] + up[i]);
        return;
    case 3: // Average
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned left = i >= bpp ? row[i - bpp] : 0u;
            const unsigned above = up ? up[i] : 0u;
            row[i] = static_cast<unsigned char>(src[i] + (left + above) / 2);
        }
        return;
    case 4: // Paeth
        for (std::size_t i = 0; i < length; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            const int above = up ? up[i] : 0;
            const int upperLeft = up && i >= bpp ? up[i - bpp] : 0;
            row[i] = static_cast<unsigned char>(src[i] + Paeth(left, above, upperLeft));
        }
        return;
    default: // None, and unknown tags
        break;
    }
    std::copy(src, src + length, row);
}

// ---- Filter chain ---------------------------------------------------------------------------

struct TFilterUse {
    TBytesView Name;
    const TPDFDictionary* Parms; // nullptr when the filter has no parameters dictionary
};

// The integer view of a parameter (references resolved), or fallback when it is no number.
std::int64_t IntegerParam(const TPDFDictionary& parms, TBytesView key, std::int64_t fallback) {
    const TPDFObject* value = parms.GetValue(key, true);
    const TPDFNumeric* number = value ? value->As<TPDFNumeric>() : nullptr;
    return number ? number->IntegerValue() : fallback;
}

std::vector<TFilterUse> FilterList(const TPDFDictionary& dict) {
    std::vector<TFilterUse> filters;
    const TPDFObject* filter = dict.GetValue("Filter", true);
    if (!filter) return filters;
    if (const auto* name = filter->As<TPDFName>()) {
        filters.push_back({name->Value(), nullptr});
    } else if (const auto* array = filter->As<TPDFArray>()) {
        for (const TPDFObject* item : array->Items()) {
            if (const auto* itemName = item ? item->As<TPDFName>() : nullptr)
                filters.push_back({itemName->Value(), nullptr});
        }
    }
    if (filters.empty()) return filters;

    const TPDFObject* parms = dict.GetValue("DecodeParms", true);
    if (!parms) parms = dict.GetValue("DP", true);
    if (!parms) return filters;
    if (const auto* single = parms->As<TPDFDictionary>()) {
        filters.front().Parms = single;
    } else if (const auto* array = parms->As<TPDFArray>()) {
        const std::size_t n = std::min(array->Count(), filters.size());
        for (std::size_t i = 0; i < n; ++i) {
            const TPDFObject* item = array->ItemAt(i);
            filters[i].Parms = item ? item->As<TPDFDictionary>() : nullptr;
        }
    }
    return filters;
}

TBytes ApplyFlate(TBytesView data, const TPDFDictionary* parms, std::size_t limit) {
    if (!parms) return InflateBytes(data, limit);
    TPDFFlateParms p;
    p.Predictor = IntegerParam(*parms, "Predictor", p.Predictor);
    p.Colors = IntegerParam(*parms, "Colors", p.Colors);
    p.BitsPerComponent = IntegerParam(*parms, "BitsPerComponent", p.BitsPerComponent);
    p.Columns = IntegerParam(*parms, "Columns", p.Columns);
    return p.Predictor < 2 ? InflateBytes(data, limit) : UndoPredictor(data, p, limit);
}

TBytes ApplyLZW(TBytesView data, const TPDFDictionary* parms, std::size_t limit) {
    TPDFLZWParms p;
    if (parms) {
        p.Predictor = IntegerParam(*parms, "Predictor", p.Predictor);
        p.Colors = IntegerParam(*parms, "Colors", p.Colors);
        p.BitsPerComponent = IntegerParam(*parms, "BitsPerComponent", p.BitsPerComponent);
        p.Columns = IntegerParam(*parms, "Columns", p.Columns);
        p.EarlyChange = IntegerParam(*parms, "EarlyChange", 1) == 1;
    }
    return DecodeLZW(data, p, limit);
}

// The decoded data of one filter, or nullopt for a filter that is passed over (image codecs,
// Crypt, the abbreviations not listed here, unknown names).
std::optional<TBytes> ApplyFilter(const TFilterUse& filter, TBytesView data, std::size_t limit) {
    const TBytesView name = filter.Name;
    if (name == "FlateDecode" || name == "Fl") return ApplyFlate(data, filter.Parms, limit);
    if (name == "ASCII85Decode" || name == "A85") return DecodeASCII85(data, limit);
    if (name == "ASCIIHexDecode") {
        TBytes framed;
        framed.reserve(data.size() + 2);
        framed += '<';
        framed += data;
        framed += '>';
        return DecodeASCIIHex(framed);
    }
    if (name == "LZWDecode") return ApplyLZW(data, filter.Parms, limit);
    return std::nullopt;
}

} // namespace

// ---- Flate ----------------------------------------------------------------------------------

TBytes InflateBytes(TBytesView bytes, std::size_t limit) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return {};

    TBytes out;
    out.resize(std::min(std::max<std::size_t>(RoundUp256(bytes.size()), 256), limit));
    std::size_t produced = 0;
    std::size_t fed = 0;
    bool failed = false;
    for (;;) {
        FeedInput(zs, bytes, fed);
        if (produced == out.size()) {
            if (produced >= limit) break; // truncated at the limit
            // Doubling keeps big outputs linear; the bytes produced do not depend on it.
            out.resize(std::min(std::max<std::size_t>(out.size() * 2, 256), limit));
        }
        const uInt room = OfferRoom(zs, out, produced);
        const uInt pending = zs.avail_in;
        const int status = inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;

        // End of stream, damaged data (bad header, corrupt block, wrong checksum) or a request
        // for a preset dictionary that this data cannot supply: keep what came out so far.
        if (status == Z_STREAM_END || status == Z_DATA_ERROR || status == Z_NEED_DICT) break;
        if (status != Z_OK && status != Z_BUF_ERROR) {
            failed = true;
            break;
        }
        // All input consumed without filling the output: the stream is cut short.
        if (zs.avail_in == 0 && fed == bytes.size() && zs.avail_out > 0) break;
        // No progress with room on both sides cannot happen; never spin on it.
        if (zs.avail_out > 0 && zs.avail_in == pending && zs.avail_out == room) break;
    }
    inflateEnd(&zs);
    if (failed) return {};
    out.resize(produced);
    return out;
}

TBytes DeflateBytes(TBytesView bytes) {
    if (bytes.empty()) return {};
    z_stream zs{};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) return {};

    TBytes out;
    out.resize(RoundUp256(bytes.size() + bytes.size() / 10 + 12));
    std::size_t produced = 0;
    std::size_t fed = 0;
    bool failed = false;
    // Deflate without flushing until every input byte is taken, then finish the stream.
    int flush = Z_NO_FLUSH;
    for (;;) {
        FeedInput(zs, bytes, fed);
        if (zs.avail_in == 0 && fed == bytes.size()) flush = Z_FINISH;
        if (produced == out.size()) out.resize(out.size() * 2);
        const uInt room = OfferRoom(zs, out, produced);
        const int status = deflate(&zs, flush);
        produced += room - zs.avail_out;
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) {
            failed = true;
            break;
        }
    }
    deflateEnd(&zs);
    if (failed) return {};
    out.resize(produced);
    return out;
}

TBytes UndoPredictor(TBytesView bytes, const TPDFFlateParms& parms, std::size_t limit) {
    TBytes data = InflateBytes(bytes, limit);
    if (parms.Predictor < 2) return data;
    const bool png = parms.Predictor >= 10;
    const auto geometry = RowGeometry(parms.Colors, parms.BitsPerComponent, parms.Columns, png);
    if (!geometry) return data;
    const std::size_t rowLength = geometry->RowLength;
    const std::size_t bpp = geometry->BytesPerPixel;

    if (!png) {
        // TIFF (2) and the unassigned predictors 3 to 9: whole rows only, no tag bytes.
        const std::size_t rows = data.size() / rowLength;
        data.resize(rows * rowLength);
        if (parms.Predictor == 2) UndoTiffRows(Bytes(data), rows, rowLength, bpp);
        return data;
    }

    const std::size_t rows = data.size() / (rowLength + 1);
    TBytes out(rows * rowLength, '\0');
    const unsigned char* src = Bytes(TBytesView(data));
    unsigned char* row = Bytes(out);
    const unsigned char* up = nullptr;
    for (std::size_t r = 0; r < rows; ++r) {
        UndoPngRow(src[0], src + 1, row, up, rowLength, bpp);
        src += rowLength + 1;
        up = row;
        row += rowLength;
    }
    return out;
}

// ---- LZW ------------------------------------------------------------------------------------

TBytes DecodeLZW(TBytesView bytes, const TPDFLZWParms& parms, std::size_t limit) {
    TBytes data = DecodeLZWCodes(bytes, parms.EarlyChange, limit);
    // Only the TIFF predictor is undone; PNG-predicted LZW data stays as decoded.
    if (parms.Predictor != 2) return data;
    // Rows of Columns times Colors bytes; bytes after the last whole row stay as they are.
    const auto geometry = RowGeometry(parms.Colors, 8, parms.Columns, false);
    if (!geometry) return data;
    UndoTiffRows(Bytes(data), data.size() / geometry->RowLength, geometry->RowLength,
                 geometry->BytesPerPixel);
    return data;
}

// ---- ASCII85 --------------------------------------------------------------------------------

namespace {

// Value of a group of five characters "!" (0) to "u" (84); a "~" left inside the data counts
// as 93, which can only give an out-of-range value.
std::uint64_t Ascii85Value(const char* group) {
    std::uint64_t value = 0;
    for (int i = 0; i < 5; ++i) value = value * 85 + (static_cast<unsigned char>(group[i]) - 33u);
    return value;
}

void AppendBigEndian(TBytes& out, std::uint64_t value, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        out += static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

} // namespace

TBytes DecodeASCII85(TBytesView bytes, std::size_t limit) {
    // The digits are the characters "!" to "u" and "~" ("z" stands for five "!"); every other
    // byte (whitespace, line breaks, stray characters) is dropped. The digits must end with
    // "~>". They are read in place rather than copied: a run of "z" from a decompression bomb
    // would otherwise become a copy five times its size.
    const auto isDigit = [](char c) { return (c >= '!' && c <= 'u') || c == '~'; };
    const auto previousDigit = [&](std::size_t from) {
        while (from > 0) {
            --from;
            if (isDigit(bytes[from]) || bytes[from] == 'z') return from;
        }
        return TBytesView::npos;
    };
    const std::size_t close = previousDigit(bytes.size());
    if (close == TBytesView::npos || bytes[close] != '>') return {};
    const std::size_t tilde = previousDigit(close);
    if (tilde == TBytesView::npos || bytes[tilde] != '~') return {};

    constexpr std::uint64_t MaxValue = 0xFFFFFFFFu;
    TBytes out;
    out.reserve(std::min(limit, tilde / 5 * 4 + 4));
    char group[5];
    std::size_t filled = 0;
    for (std::size_t i = 0; i < tilde && out.size() < limit; ++i) {
        const char c = bytes[i];
        if (c != 'z' && !isDigit(c)) continue;
        for (int k = 0; k < (c == 'z' ? 5 : 1); ++k) {
            group[filled++] = c == 'z' ? '!' : c;
            if (filled < 5) continue;
            std::uint64_t value = Ascii85Value(group);
            if (value > MaxValue) value = 0;
            AppendBigEndian(out, value, 4);
            filled = 0;
        }
    }
    if (out.size() < limit && filled > 1) {
        // A short final group is completed with "u" and gives one byte less than it has digits.
        std::fill(group + filled, group + 5, 'u');
        std::uint64_t value = Ascii85Value(group);
        if (value >= MaxValue) value = 0;
        AppendBigEndian(out, value, filled - 1);
    }
    if (out.size() > limit) out.resize(limit);
    return out;
}

// ---- ASCIIHex -------------------------------------------------------------------------------

TBytes DecodeASCIIHex(TBytesView bytes) {
    if (bytes.size() < 2 || bytes.front() != '<' || bytes.back() != '>') return {};
    const TBytesView inner = bytes.substr(1, bytes.size() - 2);

    // Letters and digits only, letters upper-cased; the data's own ">" and whitespace go.
    TBytes digits;
    digits.reserve(inner.size() + 1);
    for (const char c : inner) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c >= 'A' && c <= 'Z')
            digits += c;
        else if (c >= 'a' && c <= 'z')
            digits += static_cast<char>(c - 'a' + 'A');
    }
    if (digits.size() % 2 != 0) digits += '0';

    // Value of one digit, or -1 for a letter beyond "F".
    const auto digitValue = [](char c) {
        if (c <= '9') return c - '0';
        return c <= 'F' ? c - 'A' + 10 : -1;
    };
    TBytes out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = digitValue(digits[i]);
        const int low = digitValue(digits[i + 1]);
        out += (high < 0 || low < 0) ? '\0' : static_cast<char>(high * 16 + low);
    }
    return out;
}

// ---- Stream data ----------------------------------------------------------------------------

TBytes DecodeStreamData(const TPDFStream& stream, std::size_t limit) {
    const TPDFDictionary* dict = stream.Dictionary();
    if (!dict) return TBytes(stream.Data().substr(0, limit));

    // Each filter reads the output of the one before; passed-over filters copy nothing.
    TBytes decoded;
    bool anyDecoded = false;
    for (const TFilterUse& filter : FilterList(*dict)) {
        const TBytesView input = anyDecoded ? TBytesView(decoded) : stream.Data();
        if (auto result = ApplyFilter(filter, input, limit)) {
            decoded = std::move(*result);
            // ASCII85 and ASCIIHex give no more than their input, which may itself be large.
            if (decoded.size() > limit) decoded.resize(limit);
            anyDecoded = true;
        }
    }
    return anyDecoded ? decoded : TBytes(stream.Data().substr(0, limit));
}

} // namespace vellix
