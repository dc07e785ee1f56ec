// The classic cross-reference table of a saved file and its trailer dictionary.
#include "pdf/document/VellixCrossReferenceWriter.h"

#include "pdf/objects/VellixExtra.h"

#include <string>

namespace vellix {

namespace {

// The lines of the table one after another, without holding them: the head of the free list
// (or object 0, when one was written), then each written object. Numbers without a written
// object are left out: the table has one subsection per stretch of numbers, and numbers in no
// subsection have no object. Listing them as free entries would cost 20 bytes each, more than
// the line that starts the next subsection, and a file whose updates freed thousands of
// numbers (or a damaged or hostile one that lists one object near the highest number allowed)
// would carry a table of them. Never an in-use entry at offset 0 for a number without an
// object: it would name no object, and readers take the file for damaged. Copyable, so that a
// subsection's length can be counted ahead of its lines.
class TTableLines {
public:
    struct TLine {
        std::int32_t Number = 0;
        std::int32_t Generation = 65535;
        std::int64_t Offset = 0;
        bool InUse = false;
    };

    // written: sorted by number.
    explicit TTableLines(const std::vector<TPDFWrittenObject>& written) : FWritten(&written) {
        while (FNext < written.size() && written[FNext].Number == 0) {
            const TPDFWrittenObject& zero = written[FNext++];
            FHead = {0, zero.Generation, zero.Offset, true};
        }
    }

    bool Next(TLine& line) {
        if (!FHeadDone) {
            FHeadDone = true;
            line = FHead;
            return true;
        }
        if (FNext >= FWritten->size()) return false;
        const TPDFWrittenObject& object = (*FWritten)[FNext];
        line = {object.Number, object.Generation, object.Offset, true};
        FHighest = object.Number;
        ++FNext;
        return true;
    }

    // The highest number of an object listed so far (0 before any).
    std::int32_t Highest() const { return FHighest; }

private:
    const std::vector<TPDFWrittenObject>* FWritten;
    TLine FHead;
    bool FHeadDone = false;
    std::size_t FNext = 0;
    std::int32_t FHighest = 0;
};

// Appends the table's lines to text, first the head of the free list, handing text to the
// output whenever it has grown past a piece; sets highest to the highest number listed.
bool WriteTable(TPDFOutput& output, const std::vector<TPDFWrittenObject>& written, TBytes& text,
                std::int32_t& highest) {
    // The table is handed to the output in pieces of about this size: a table of a million
    // objects is 20 MB of text.
    constexpr std::size_t Piece = 64 << 10;
    TTableLines lines(written);
    TTableLines::TLine line;
    bool more = lines.Next(line);
    while (more) {
        // A subsection runs as long as the numbers follow one another.
        std::int64_t count = 1;
        TTableLines ahead = lines;
        TTableLines::TLine next;
        for (std::int64_t last = line.Number;
             ahead.Next(next) && static_cast<std::int64_t>(next.Number) == last + 1;
             last = next.Number)
            ++count;
        AppendIntegerText(text, line.Number);
        text += ' ';
        AppendIntegerText(text, count);
        text += '\n';
        for (std::int64_t i = 0; i < count; ++i) {
            text += FixedWidthIntegerText(line.InUse ? line.Offset : 0, 10);
            text += ' ';
            text += FixedWidthIntegerText(line.Generation, 5);
            text += line.InUse ? " n \n" : " f \n";
            if (text.size() >= Piece) {
                if (!output.Write(text)) return false;
                text.clear();
            }
            more = lines.Next(line);
        }
    }
    highest = lines.Highest();
    return true;
}

// The trailer as loaded, but "Size" is one more than the highest number written (in the
// place of the loaded entry, or last), and "XRefStm" names nothing in this file. False for a
// trailer with an entry that has no key or no value, which no file can say.
bool AppendTrailer(TBytes& text, const TPDFDictionary& trailer, std::int32_t highest) {
    text += "trailer\n<<\n";
    const std::ptrdiff_t sizeAt = trailer.IndexOf("Size");
    const std::ptrdiff_t crossReferenceStreamAt = trailer.IndexOf("XRefStm");
    const auto& entries = trailer.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TPDFDictionary::TEntry& entry = entries[i];
        if (static_cast<std::ptrdiff_t>(i) == crossReferenceStreamAt) continue;
        if (!entry.Key || !entry.Value) return false;
        entry.Key->WriteTo(text);
        text += ' ';
        if (static_cast<std::ptrdiff_t>(i) == sizeAt) {
            AppendIntegerText(text, static_cast<std::int64_t>(highest) + 1);
        } else {
            entry.Value->WriteTo(text);
        }
        if (text.back() != '\n') text += '\n';
    }
    if (sizeAt < 0) {
        text += "/Size ";
        AppendIntegerText(text, static_cast<std::int64_t>(highest) + 1);
        text += '\n';
    }
    text += ">>\n";
    return true;
}

} // namespace

bool TPDFCrossReferenceTable::Write(TPDFOutput& output, std::vector<TPDFWrittenObject>& written,
                                    const TPDFDictionary& trailer) {
    for (const TPDFWrittenObject& object : written) {
        if (object.Kind != TPDFEntryKind::InFile)
            return Refuse("object " + std::to_string(object.Number) + " is in object stream " +
                          std::to_string(object.Container) +
                          ", which a cross-reference table cannot list");
    }
    const std::int64_t xref = output.Position();
    TBytes text = "xref\n";
    std::int32_t highest = 0;
    if (!WriteTable(output, written, text, highest)) return false;
    if (!AppendTrailer(text, trailer, highest))
        return Refuse("the trailer holds an entry without a value");
    text += "startxref\n";
    AppendIntegerText(text, xref);
    text += "\n%%EOF\n";
    return output.Write(text);
}

} // namespace vellix
