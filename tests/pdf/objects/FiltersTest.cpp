// Stream filters: Flate (with predictors), LZW, ASCII85, ASCIIHex and the filter chain that
// TPDFStream::DecodedData runs over the stream dictionary.
#include "pdf/objects/VellixFilters.h"
#include "pdf/objects/VellixStructure.h"

#include "ByteList.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace vellix;

namespace {

using fixture::Bytes;

// zlib's own one-shot encoder, the reference for the zlib format.
TBytes ZlibCompress(TBytesView plain) {
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    TBytes out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(plain.data()), static_cast<uLong>(plain.size()));
    out.resize(size);
    return out;
}

// Deflate with windowBits as given: negative for raw deflate; a dictionary makes a zlib stream
// that asks for it.
TBytes ZlibDeflate(TBytesView plain, int windowBits, TBytesView dictionary = {}) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    if (!dictionary.empty())
        deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    TBytes out(deflateBound(&zs, static_cast<uLong>(plain.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Content-stream-like text: operators and varying numbers, compressible but not trivially.
TBytes SampleText(std::size_t size) {
    TBytes out;
    std::uint32_t seed = 12345;
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        out += "BT /F1 " + std::to_string(8 + seed % 5) + " Tf " + std::to_string(seed % 600) +
               " " + std::to_string((seed >> 8) % 800) + " Td (Word " + std::to_string(seed >> 20) +
               ") Tj ET\n";
    }
    out.resize(size);
    return out;
}

TBytes Hex(TBytesView bytes) {
    static const char Digits[] = "0123456789ABCDEF";
    TBytes out;
    for (const char c : bytes) {
        out += Digits[static_cast<unsigned char>(c) >> 4];
        out += Digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// Packs (code, width) pairs most significant bit first, the last byte padded with zero bits.
TBytes PackCodes(const std::vector<std::pair<unsigned, unsigned>>& codes) {
    TBytes out;
    std::uint32_t acc = 0;
    unsigned bits = 0;
    for (const auto& [code, width] : codes) {
        acc = (acc << width) | code;
        bits += width;
        while (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    if (bits > 0) out += static_cast<char>((acc << (8 - bits)) & 0xFF);
    return out;
}

// An LZW encoder as PDF writers implement it: starts with a clear code, widens the codes in
// step with the decoder, and clears the table before it fills.
TBytes LZWEncode(TBytesView plain, bool earlyChange) {
    const unsigned early = earlyChange ? 1 : 0;
    std::vector<std::pair<unsigned, unsigned>> codes;
    std::map<std::pair<unsigned, unsigned char>, unsigned> table;
    unsigned width = 9;
    unsigned next = 258;
    codes.push_back({256, width});
    bool haveWord = false;
    bool wordIsFirst = true; // the first code after a clear defines no entry in the decoder
    unsigned word = 0;
    for (const char ch : plain) {
        const auto c = static_cast<unsigned char>(ch);
        if (!haveWord) {
            word = c;
            haveWord = true;
            continue;
        }
        if (const auto it = table.find({word, c}); it != table.end()) {
            word = it->second;
            continue;
        }
        codes.push_back({word, width});
        wordIsFirst = false;
        table[{word, c}] = next;
        // The decoder adds this entry one code later, so it widens after next + early fills
        // the current width.
        if (next + early >= (1u << width) && width < 12) ++width;
        ++next;
        word = c;
        if (next == 4094) {
            codes.push_back({256, width});
            width = 9;
            next = 258;
            table.clear();
            wordIsFirst = true;
        }
    }
    if (haveWord) {
        codes.push_back({word, width});
        if (!wordIsFirst && next + early >= (1u << width) && width < 12) ++width;
    }
    codes.push_back({257, width});
    return PackCodes(codes);
}

// Encodes as writers do: "z" for a zero group, n + 1 digits for a final group of n bytes, a
// line break after every third group.
TBytes Ascii85Encode(TBytesView plain) {
    TBytes out;
    int groups = 0;
    for (std::size_t i = 0; i < plain.size(); i += 4) {
        const std::size_t n = std::min<std::size_t>(4, plain.size() - i);
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < 4; ++k)
            value = value * 256 + (k < n ? static_cast<unsigned char>(plain[i + k]) : 0u);
        if (n == 4 && value == 0) {
            out += 'z';
        } else {
            char digits[5];
            for (int k = 4; k >= 0; --k, value /= 85)
                digits[k] = static_cast<char>('!' + value % 85);
            out.append(digits, n + 1);
        }
        if (++groups % 3 == 0) out += '\n';
    }
    return out + "~>";
}

// ---- Flate ----------------------------------------------------------------------------------

TEST(FilterFlate, DeflateMatchesZlibAndRoundTrips) {
    const TBytes inputs[] = {
        "a", SampleText(1000), SampleText(300000),
        TBytes(2'000'000, '\0'), // expands 1000-fold: the output grows many times
    };
    for (const TBytes& plain : inputs) {
        SCOPED_TRACE(plain.size());
        const TBytes encoded = DeflateBytes(plain);
        // Large values: compared without printing them on failure.
        EXPECT_TRUE(encoded == ZlibCompress(plain));
        EXPECT_TRUE(InflateBytes(encoded) == plain);
    }
    EXPECT_EQ(DeflateBytes(""), "");
}

TEST(FilterFlate, DamagedStreamsKeepWhatDecodes) {
    const TBytes plain = SampleText(20000);
    const TBytes good = ZlibCompress(plain);

    TBytes badChecksum = good;
    badChecksum.back() = static_cast<char>(badChecksum.back() ^ 0x55);
    EXPECT_TRUE(InflateBytes(badChecksum) == plain);

    const TBytes cut = InflateBytes(TBytesView(good).substr(0, good.size() / 2));
    EXPECT_FALSE(cut.empty());
    EXPECT_LT(cut.size(), plain.size());
    EXPECT_TRUE(plain.starts_with(cut));

    // No valid zlib header: nothing at all.
    EXPECT_EQ(InflateBytes(ZlibDeflate(plain, -15)), "");
    EXPECT_EQ(InflateBytes("not compressed at all"), "");
    EXPECT_EQ(InflateBytes(""), "");
    // A stream that needs a preset dictionary ends the decoding.
    EXPECT_EQ(InflateBytes(ZlibDeflate(plain, 15, "BT /F1 Tf")), "");
}

TEST(FilterFlate, OutputIsCutAtTheLimit) {
    const TBytes plain = SampleText(100000);
    const TBytes encoded = ZlibCompress(plain);
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{4096},
                                    std::size_t{99999}, plain.size(), plain.size() + 1}) {
        SCOPED_TRACE(limit);
        EXPECT_TRUE(InflateBytes(encoded, limit) == plain.substr(0, limit));
    }
}

// ---- Predictors -----------------------------------------------------------------------------

struct TPredictorCase {
    const char* Name;
    TPDFFlateParms Parms; // Predictor, Colors, BitsPerComponent, Columns
    TBytes Encoded;
    TBytes Expected;
};

TEST(FilterPredictor, UndoesRowsAndDropsPartialRow) {
    const TPredictorCase cases[] = {
        {"PNG tags 0 to 4, then a partial row",
         {12, 1, 8, 3},
         Bytes({0, 10,  20, 30, // None
                1, 1,   2,  3,  // Sub: adds the byte to the left
                2, 1,   1,  1,  // Up: adds the byte above
                3, 4,   4,  4,  // Average of left and above
                4, 195, 61, 1,  // Paeth: picks above, then left, then upper-left
                9, 7,   8,  9,  // unknown tag: unchanged
                2, 5}),         // partial row, dropped
         Bytes({10, 20, 30, 1, 3, 6, 2, 4, 7, 5, 8, 11, 200, 5, 9, 7, 8, 9})},
        // In the first row the bytes above count as zero.
        {"PNG Up in the first row copies", {10, 1, 8, 2}, Bytes({2, 7, 9}), Bytes({7, 9})},
        {"PNG Average in the first row", {10, 1, 8, 2}, Bytes({3, 10, 20}), Bytes({10, 25})},
        {"PNG Paeth in the first row", {10, 1, 8, 2}, Bytes({4, 7, 1}), Bytes({7, 8})},
        // Equally near predictors: left wins over upper-left, above wins over upper-left.
        {"PNG Paeth tie of left and upper-left",
         {12, 1, 8, 2},
         Bytes({0, 10, 13, 4, 250, 1}),
         Bytes({10, 13, 4, 5})},
        {"PNG Paeth tie of above and upper-left",
         {12, 1, 8, 2},
         Bytes({0, 10, 4, 4, 3, 1}),
         Bytes({10, 4, 13, 5})},
        {"PNG with three bytes per pixel",
         {15, 3, 8, 2},
         Bytes({1, 1, 2, 3, 1, 1, 1}),
         Bytes({1, 2, 3, 2, 3, 4})},
        {"PNG with 16-bit samples", {11, 1, 16, 2}, Bytes({1, 1, 2, 3, 4}), Bytes({1, 2, 4, 6})},
        {"PNG with three 4-bit colours looks two bytes back",
         {12, 3, 4, 2},
         Bytes({1, 1, 2, 3}),
         Bytes({1, 2, 4})},
        {"TIFF adds the pixel to the left",
         {2, 2, 8, 3},
         Bytes({1, 2, 1, 1, 1, 1, 5, 5, 0, 0, 0, 0, 9}),
         Bytes({1, 2, 2, 3, 3, 4, 5, 5, 5, 5, 5, 5})},
        {"predictors 3 to 9 copy whole rows", {5, 1, 8, 2}, Bytes({1, 2, 3}), Bytes({1, 2})},
        {"predictor 1 only inflates", {1, 1, 8, 2}, Bytes({1, 2, 3}), Bytes({1, 2, 3})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(UndoPredictor(ZlibCompress(c.Encoded), c.Parms), c.Expected);
    }
}

TEST(FilterPredictor, UnusableRowGeometryLeavesDataInflated) {
    constexpr std::int64_t Huge = std::numeric_limits<std::int64_t>::max();
    const TBytes plain = Bytes({2, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    const TBytes encoded = ZlibCompress(plain);
    for (const std::int64_t predictor : {2, 12}) {
        const TPDFFlateParms cases[] = {
            {predictor, 1, 8, 0},          {predictor, 1, 8, -4},
            {predictor, 0, 8, 3},          {predictor, -1, 8, 3},
            {predictor, 1, 0, 3},          {predictor, 1, 8, Huge},
            {predictor, Huge, Huge, Huge}, {predictor, 1, 8, std::int64_t{1} << 25},
            {predictor, 1 << 20, 8, 1},    {predictor, 1, 1 << 20, 1},
        };
        for (const auto& parms : cases) {
            SCOPED_TRACE(testing::Message() << predictor << " " << parms.Colors << " "
                                            << parms.BitsPerComponent << " " << parms.Columns);
            EXPECT_EQ(UndoPredictor(encoded, parms), plain);
        }
    }
}

// ---- LZW ------------------------------------------------------------------------------------

TEST(FilterLZW, DecodesCodesUpToEndOrEndOfInput) {
    auto codes9 = [](std::initializer_list<unsigned> codes) {
        std::vector<std::pair<unsigned, unsigned>> pairs;
        for (const unsigned c : codes) pairs.push_back({c, 9});
        return PackCodes(pairs);
    };
    const struct {
        const char* Name;
        TBytes Data;
        TBytes Expected;
    } cases[] = {
        {"codes with end marker", codes9({256, 45, 258, 258, 65, 259, 66, 257}), "-----A---B"},
        {"no end marker", codes9({256, 45, 258, 258, 65, 259, 66}), "-----A---B"},
        // Ten bytes hold eight codes and 8 of the 9 bits of a ninth, which gives nothing.
        {"incomplete last code", codes9({256, 45, 258, 258, 65, 259, 66, 67, 68}).substr(0, 10),
         "-----A---BC"},
        {"nothing after the end marker", codes9({45, 257, 65, 66}), "-"},
        {"clear resets the table", codes9({65, 66, 258, 256, 67, 258, 257}), "ABABCCC"},
        {"code beyond the table stops", codes9({65, 66, 300, 67}), "AB"},
        {"first code must be a byte", codes9({256, 258, 65}), ""},
        {"empty input", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DecodeLZW(c.Data, TPDFLZWParms{}), c.Expected);
    }
}

TEST(FilterLZW, CodesWidenAfterTheChangeEntry) {
    // Each code after the first adds an entry from 258 on: with early change the 253rd adds
    // entry 510 and the codes after it are 10 bits wide; without, that happens after entry 511.
    for (const bool early : {true, false}) {
        SCOPED_TRACE(early);
        const unsigned nineBitRepeats = early ? 253 : 254;
        std::vector<std::pair<unsigned, unsigned>> codes = {{256, 9}, {'a', 9}};
        for (unsigned i = 0; i < nineBitRepeats; ++i) codes.push_back({'b', 9});
        codes.push_back({'c', 10});
        codes.push_back({257, 10});
        TPDFLZWParms parms;
        parms.EarlyChange = early;
        TBytes expected = "a";
        expected.append(nineBitRepeats, 'b');
        expected += 'c';
        EXPECT_EQ(DecodeLZW(PackCodes(codes), parms), expected);
    }
}

TEST(FilterLZW, RoundTripsThroughWidthChangesAndClears) {
    // Long enough to reach 12-bit codes and several table clears.
    const TBytes plain = SampleText(200000) + TBytes(5000, 'x');
    for (const bool early : {true, false}) {
        SCOPED_TRACE(early);
        TPDFLZWParms parms;
        parms.EarlyChange = early;
        const TBytes encoded = LZWEncode(plain, early);
        EXPECT_TRUE(DecodeLZW(encoded, parms) == plain);
        EXPECT_TRUE(DecodeLZW(encoded, parms, 1000) == plain.substr(0, 1000));
    }
}

TEST(FilterLZW, UndoesOnlyTheTiffPredictor) {
    const TBytes rows = Bytes({1, 2, 1, 1, 1, 1, 7});
    const TBytes encoded = LZWEncode(rows, true);
    TPDFLZWParms tiff;
    tiff.Predictor = 2;
    tiff.Colors = 2;
    tiff.Columns = 3;
    // One row of three 2-byte pixels; the byte after it stays as decoded.
    EXPECT_EQ(DecodeLZW(encoded, tiff), Bytes({1, 2, 2, 3, 3, 4, 7}));
    TPDFLZWParms png = tiff;
    png.Predictor = 12;
    EXPECT_EQ(DecodeLZW(encoded, png), rows);
    TPDFLZWParms noColumns = tiff;
    noColumns.Columns = 0;
    EXPECT_EQ(DecodeLZW(encoded, noColumns), rows);
}

// ---- ASCII85 and ASCIIHex -------------------------------------------------------------------

struct TTextCase {
    TBytes Input;
    TBytes Expected;
};

TEST(FilterASCII85, DecodesGroupsAndShortFinalGroup) {
    const TTextCase cases[] = {
        {"87cURDZ~>", "Hello"},
        {"87cU RD\r\nZ~>\n", "Hello"},
        {"z~>", TBytes(4, '\0')},
        {"zz87cURDZ~>", TBytes(8, '\0') + "Hello"},
        {"87cURDZ", ""},                              // no end marker
        {"~>", ""},                                   // no data
        {"87cURD~>", "Hell"},                         // a single leftover digit adds nothing
        {"uuuuu~>", TBytes(4, '\0')},                 // above 2^32 - 1
        {"87c~URDZ~>", TBytes("Hez\x0C\x99\xC3", 6)}, // an inner "~" is a digit of value 93
        {"z~ >\n", TBytes(4, '\0')},
        {"87cURz~>", "Hell" + TBytes(4, '\0')},
        {"z>", ""},
        {"~>z", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeASCII85(c.Input), c.Expected) << c.Input;
    // Output stops at the limit, also inside a run of "z".
    EXPECT_EQ(DecodeASCII85(TBytes(1000, 'z') + "~>", 10), TBytes(10, '\0'));
    EXPECT_EQ(DecodeASCII85("87cURDZ~>", 3), "Hel");
}

TEST(FilterASCII85, DecodesEncodedBytesOfEveryTailLength) {
    const TBytes source = Bytes({0, 0, 0, 0, 255, 255, 255, 255, 1, 0, 0, 0, 0, 128, 77, 255, 254});
    for (std::size_t length = 0; length <= source.size(); ++length) {
        const TBytes plain = source.substr(0, length);
        EXPECT_EQ(DecodeASCII85(Ascii85Encode(plain)), plain) << length;
    }
}

TEST(FilterASCIIHex, DecodesFramedDigits) {
    const TTextCase cases[] = {
        {"<48656C6C6F>>", "Hello"},
        {"<414>>", "A\x40"},               // odd count: a 0 is appended
        {"<48 65\n6c6C\t6f>", "Hello"},    // lower case and whitespace, no own marker
        {"<4G41>", TBytes(1, '\0') + "A"}, // a letter beyond F gives 0
        {"<>", ""},
        {"48656C>", ""}, // not framed
        {"<48656C", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeASCIIHex(c.Input), c.Expected) << c.Input;
}

// ---- Filter chain ---------------------------------------------------------------------------

TPDFStream* MakeStream(TPDFStructure& s, TBytesView dictionaryText, TBytesView data) {
    TPDFStream* stream = s.NewStream("", false);
    auto* dictionary = s.ParseText(dictionaryText)->As<TPDFDictionary>();
    EXPECT_NE(dictionary, nullptr) << dictionaryText;
    if (dictionary) stream->ReplaceDictionary(dictionary);
    stream->SetRawData(TBytes(data));
    return stream;
}

TEST(FilterChain, AppliesFiltersInOrderWithTheirParameters) {
    const TBytes plain = SampleText(3000);
    const TBytes tagged = Bytes({2, 1, 2, 3, 2, 1, 1, 1}); // two Up rows of three bytes
    const TBytes untagged = Bytes({1, 2, 3, 2, 3, 4});
    std::vector<std::pair<unsigned, unsigned>> lzwCodes = {{256, 9}, {'a', 9}};
    for (int i = 0; i < 254; ++i) lzwCodes.push_back({'b', 9});
    lzwCodes.push_back({'c', 10});
    const struct {
        const char* Dictionary;
        TBytes Data;
        TBytes Expected;
    } cases[] = {
        {"<< /Filter [/ASCIIHexDecode /FlateDecode] >>", Hex(ZlibCompress(plain)) + ">", plain},
        {"<< /Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null << /Predictor 12 "
         "/Columns 3 >>] >>",
         Hex(ZlibCompress(tagged)), untagged},
        {"<< /Filter /FlateDecode /DP << /Predictor 12 /Columns 3 >> >>", ZlibCompress(tagged),
         untagged},
        // A single parameters dictionary belongs to the first filter only.
        {"<< /Filter [/A85 /Fl] /DecodeParms << /Predictor 12 /Columns 3 >> >>",
         Ascii85Encode(ZlibCompress(tagged)), tagged},
        {"<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>", PackCodes(lzwCodes),
         TBytes("a").append(254, 'b').append("c")},
        {"<< /Filter [/FlateDecode 7 /DCTDecode] >>", ZlibCompress(plain), plain},
        {"<< /Filter /DCTDecode >>", "\xFF\xD8 stored", "\xFF\xD8 stored"},
        {"<< /Filter [/AHx /Crypt /RL] >>", "41>", "41>"},
        {"<< /Filter 3 >>", "41>", "41>"},
        {"<< >>", "41>", "41>"},
    };
    TPDFStructure s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Dictionary);
        TPDFStream* stream = MakeStream(s, c.Dictionary, c.Data);
        const TBytes stored(stream->Data());
        EXPECT_EQ(stream->DecodedData(), c.Expected);
        EXPECT_EQ(stream->Data(), stored);
    }
}

TEST(FilterChain, NoStageExceedsTheLimit) {
    // A bomb inside a bomb: each Flate stage alone would expand far beyond the limit.
    const TBytes plain(1 << 20, 'x');
    const TBytes twice = ZlibCompress(ZlibCompress(plain));
    const struct {
        const char* Dictionary;
        TBytes Data;
    } cases[] = {
        {"<< /Filter [/FlateDecode /FlateDecode] >>", twice},
        {"<< /Filter [/FlateDecode /FlateDecode] /DecodeParms [null << /Predictor 12 "
         "/Columns 1 >>] >>",
         twice},
        {"<< /Filter [/Fl /ASCIIHexDecode] >>", ZlibCompress(TBytes(1 << 20, '4'))},
        {"<< >>", plain},
    };
    TPDFStructure s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Dictionary);
        TPDFStream* stream = MakeStream(s, c.Dictionary, c.Data);
        for (const std::size_t limit : {std::size_t{0}, std::size_t{1000}}) {
            const TBytes decoded = DecodeStreamData(*stream, limit);
            EXPECT_LE(decoded.size(), limit);
            EXPECT_EQ(decoded.empty(), limit == 0);
        }
    }
}

TEST(FilterChain, ResolvesFilterAndParameterReferences) {
    TPDFStructure s;
    std::map<std::int32_t, TPDFObject*> objects = {
        {5, s.NewName("FlateDecode")},
        {6, s.ParseText("<< /Predictor 12 /Columns 7 0 R >>")},
        {7, s.NewNumber(3)},
    };
    s.OnResolveReference = [&](std::int32_t number, std::int32_t, TPDFIndRef*) -> TPDFObject* {
        const auto it = objects.find(number);
        return it == objects.end() ? nullptr : it->second;
    };
    const TBytes tagged = Bytes({1, 1, 1, 1});
    const TBytes encoded = ZlibCompress(tagged);
    EXPECT_EQ(MakeStream(s, "<< /Filter 5 0 R /DecodeParms 6 0 R >>", encoded)->DecodedData(),
              Bytes({1, 2, 3}));
    // Items of a filter array are not resolved; an unresolvable entry is absent.
    EXPECT_EQ(MakeStream(s, "<< /Filter [5 0 R] >>", encoded)->DecodedData(), encoded);
    EXPECT_EQ(MakeStream(s, "<< /Filter 9 0 R >>", encoded)->DecodedData(), encoded);
}

TEST(FilterChain, CompressedDataDecodesBack) {
    TPDFStructure s;
    const TBytes plain = SampleText(5000);
    TPDFStream* stream = s.NewStream(plain, true);
    EXPECT_EQ(stream->Data(), DeflateBytes(plain));
    EXPECT_EQ(stream->DecodedData(), plain);
}

} // namespace
