#include "fuzz/FuzzTargets.h"

#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixSaveOptions.h"
#include "pdf/document/VellixXRefReader.h"
#include "pdf/objects/VellixFilters.h"
#include "pdf/objects/VellixStructure.h"
#include "pdf/objects/VellixWholeObjectText.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace sealdoc::fuzz {

namespace {

using namespace vellix;

// A broken invariant is a finding like a sanitizer report: say which and stop.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "fuzz invariant broken: %s (%s:%d)\n", #condition, __FILE__,      \
                         __LINE__);                                                                \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

TBytesView View(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Bytes taken from the front of the input, with fixed defaults once it runs out.
class TInputReader {
public:
    explicit TInputReader(TBytesView input) : FRest(input) {}
    std::uint8_t Byte() {
        if (FRest.empty()) return 0;
        const auto value = static_cast<std::uint8_t>(FRest.front());
        FRest.remove_prefix(1);
        return value;
    }
    TBytesView Rest() const { return FRest; }

private:
    TBytesView FRest;
};

// Predictor parameters from three input bytes: mostly the values real files use, sometimes
// the nonsense a hostile file may hold (zero, negative, huge).
TPDFFlateParms PredictorParms(TInputReader& in) {
    static constexpr std::int64_t Predictors[] = {1, 2, 10, 11, 12, 13, 14, 15, 5, 0};
    static constexpr std::int64_t Colors[] = {1, 3, 4, 2, 0, -1, 256, 257};
    static constexpr std::int64_t Bits[] = {8, 1, 2, 4, 16, 0, 64, 65};
    const std::uint8_t selector = in.Byte();
    const std::uint8_t columns = in.Byte();
    TPDFFlateParms parms;
    parms.Predictor = Predictors[(selector & 0x0F) % std::size(Predictors)];
    parms.Colors = Colors[(selector >> 4) & 0x07];
    parms.BitsPerComponent = Bits[in.Byte() & 0x07];
    // The top bit of the selector asks for an extreme column count.
    parms.Columns = (selector & 0x80) ? (std::int64_t{1} << 40) - columns : columns;
    return parms;
}

// The whole-file targets: a load (with the password, when one is given), a save when it
// loaded, and a load of the saved file with the same password, which must succeed: every
// file this library writes must be readable by it again, encrypted or not. A save may only
// fail with a reason in the load report. With objectStreams, the document is saved a second
// time with its objects gathered into new object streams and those no reference leads to
// left out, and that copy must load too.
void LoadAndSave(TBytesView file, const std::u16string* password, bool objectStreams = false) {
    TPDFDocument document;
    const TPDFLoadStatus status = document.LoadFromBytes(TBytes(file), password);
    if (status != TPDFLoadStatus::Loaded) {
        FUZZ_CHECK(document.Slots().empty());
        return;
    }
    TPDFSaveOptions generate;
    generate.ObjectStreams = TPDFObjectStreamMode::Generate;
    generate.Unreferenced = TPDFUnreferencedObjects::LeaveOut;
    for (const bool gathered : {false, true}) {
        if (gathered && !objectStreams) break;
        const std::optional<TBytes> saved =
            gathered ? document.SaveToBytes(generate) : document.SaveToBytes();
        // A save refuses only a document whose objects, read for it, proved that no copy can
        // show what readers show (or options it cannot be saved with); it says why.
        if (!saved) {
            FUZZ_CHECK(!document.LoadReport().Reason.empty());
            return;
        }
        TPDFDocument reloaded;
        FUZZ_CHECK(reloaded.LoadFromBytes(*saved, password) == TPDFLoadStatus::Loaded);
    }
}

} // namespace

void FuzzParser(const std::uint8_t* data, std::size_t size) {
    const TBytesView text = View(data, size);
    TPDFStructure structure;
    const TPDFParseResult parsed = structure.ParseObject(text);
    FUZZ_CHECK(parsed.Object != nullptr);
    FUZZ_CHECK(parsed.Consumed <= text.size());

    // The written form may normalise what was read (a dangling name, an out-of-range
    // reference), but once written, reading and writing again must give the same text.
    const TBytes first = parsed.Object->WriteText();
    const TBytes second = structure.ParseText(first)->WriteText();
    const TBytes third = structure.ParseText(second)->WriteText();
    FUZZ_CHECK(second == third);

    // Text the writer would copy as it stands is text the parser reads whole, without a
    // byte passed over, as the dictionary or array it starts with.
    if (const std::optional<TBytesView> whole = WholeObjectText(text)) {
        const TPDFParseResult strict = structure.ParseObject(*whole);
        FUZZ_CHECK(strict.Unreadable == 0 && strict.Closed);
        FUZZ_CHECK(strict.Consumed == whole->size());
        FUZZ_CHECK(strict.Object->As<TPDFDictionary>() || strict.Object->As<TPDFArray>());
    }
}

void FuzzXRef(const std::uint8_t* data, std::size_t size) {
    const TBytesView file = View(data, size);
    TPDFXRefReader reader(file);
    reader.OnTrailer = [](TBytesView text) {
        // A reported trailer is a dictionary's text and reads back as a dictionary.
        TPDFStructure structure;
        FUZZ_CHECK(structure.ParseText(text)->As<TPDFDictionary>() != nullptr);
    };
    const std::int64_t start = reader.FindStartXref();
    FUZZ_CHECK(start >= 0);
    reader.ReadSection(start);
}

void FuzzFilters(const std::uint8_t* data, std::size_t size) {
    TInputReader in(View(data, size));
    const std::uint8_t mode = in.Byte();
    switch (mode % 8) {
    case 0: {
        const TBytesView rest = in.Rest();
        // A small limit is checked exactly; the default limit bounds the rest.
        const TBytes limited = InflateBytes(rest, 1000);
        FUZZ_CHECK(limited.size() <= 1000);
        const TBytes full = InflateBytes(rest);
        FUZZ_CHECK(full.compare(0, limited.size(), limited) == 0);
        break;
    }
    case 1: {
        const TPDFFlateParms parms = PredictorParms(in);
        UndoPredictor(in.Rest(), parms);
        break;
    }
    case 2:
    case 3: {
        const TPDFFlateParms flate = PredictorParms(in);
        TPDFLZWParms parms;
        parms.Predictor = flate.Predictor;
        parms.Colors = flate.Colors;
        parms.BitsPerComponent = flate.BitsPerComponent;
        parms.Columns = flate.Columns;
        parms.EarlyChange = mode % 8 == 2;
        const TBytes limited = DecodeLZW(in.Rest(), parms, 1000);
        FUZZ_CHECK(limited.size() <= 1000);
        DecodeLZW(in.Rest(), parms);
        break;
    }
    case 4:
        DecodeASCII85(in.Rest());
        break;
    case 5: {
        TBytes framed = "<";
        framed += in.Rest();
        framed += '>';
        const TBytes decoded = DecodeASCIIHex(framed);
        FUZZ_CHECK(decoded.size() <= in.Rest().size() / 2 + 1);
        break;
    }
    case 6: {
        // A stream dictionary and its data, split at the first "stream": the filter chain as
        // a stream of a file sees it, parameters and all.
        const TBytesView rest = in.Rest();
        const std::size_t split = rest.find("stream");
        TPDFStructure structure;
        TPDFObject* parsed = structure.ParseText(rest.substr(0, split));
        TPDFStream* stream = structure.NewStream({}, false);
        if (auto* dictionary = parsed->As<TPDFDictionary>()) stream->ReplaceDictionary(dictionary);
        const TBytes stored(split == TBytesView::npos ? TBytesView() : rest.substr(split + 6));
        stream->SetStoredDataView(stored);
        stream->DecodedData();
        break;
    }
    default: {
        // Encoding then decoding gives the bytes back.
        const TBytesView rest = in.Rest();
        const TBytes encoded = DeflateBytes(rest);
        FUZZ_CHECK(rest.empty() == encoded.empty());
        FUZZ_CHECK(InflateBytes(encoded) == rest);
        break;
    }
    }
}

void FuzzLoadSave(const std::uint8_t* data, std::size_t size) {
    LoadAndSave(View(data, size), nullptr, true);
}

void FuzzLoadPassword(const std::uint8_t* data, std::size_t size) {
    TInputReader in(View(data, size));
    if (size == 0 || data[0] > 32) {
        LoadAndSave(View(data, size), nullptr);
        return;
    }
    const std::size_t length = in.Byte();
    // Password bytes below 0x80 are one UTF-16 unit each; a byte from 0x80 up takes the next
    // byte with it and gives any unit of the Basic Multilingual Plane, surrogates included.
    std::u16string password;
    for (std::size_t i = 0; i < length && !in.Rest().empty(); ++i) {
        const std::uint8_t b = in.Byte();
        if (b < 0x80) {
            password += static_cast<char16_t>(b);
        } else {
            password += static_cast<char16_t>(((b & 0x7F) << 8) | in.Byte());
            ++i;
        }
    }
    LoadAndSave(in.Rest(), &password);
}

} // namespace sealdoc::fuzz
