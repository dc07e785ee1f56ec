// The writer of a complete new file: object records, the cross-reference table of what was
// written, and the trailer.
#include "pdf/document/VellixWriter.h"

#include "pdf/document/VellixFileBytes.h"
#include "pdf/document/VellixObjectEncryptor.h"
#include "pdf/objects/VellixExtra.h"

#include <algorithm>
#include <utility>

namespace vellix {

namespace {

// Runs of at least this many numbers without an object are left out of the table.
constexpr std::int32_t MaxListedFreeRun = 4096;

// Stream data is read, encrypted and written this many bytes at a time: a large stream is
// never held encrypted whole, and the file's pages it was read from go back piece by piece.
constexpr std::size_t KStreamPiece = std::size_t{64} << 10;
// Handing pages back flushes the address translations of every processor that runs the
// process, which costs more than the pages are worth after each piece.
constexpr std::size_t KReleaseStep = 4 * KStreamPiece;

void AppendRecordHeader(TBytes& out, std::int32_t number, std::int32_t generation) {
    AppendIntegerText(out, number);
    out += ' ';
    AppendIntegerText(out, generation);
    out += " obj\n";
}

} // namespace

TPDFWriter::TPDFWriter(TPDFOutput& output, TPDFObjectEncryptor* encryptor,
                       const TPDFFileBytes* fileBytes)
    : FOutput(output), FEncryptor(encryptor), FFileBytes(fileBytes) {
    if (FEncryptor) FEncryptedText.emplace(*FEncryptor);
}

bool TPDFWriter::WriteHeader(TBytesView version) {
    return FOutput.Write("%PDF-") && FOutput.Write(version) && FOutput.Write("\n") &&
           FOutput.Write("%\xE2\xE3\xCF\xD3\n");
}

bool TPDFWriter::WriteObject(std::int32_t number, std::int32_t generation,
                             const TPDFObject& value) {
    FWritten.push_back({FOutput.Position(), number, std::max(0, generation), 0});
    FDigest.Reset();
    FDigest.AddValue(value);

    const bool encrypt = FEncryptor && FEncryptor->BeginObject(number, generation);
    if (encrypt) FEncryptedText->BeginObject();
    FBuffer.clear();
    AppendRecordHeader(FBuffer, number, generation);
    if (const auto* stream = value.As<TPDFStream>()) return WriteStreamRecord(*stream, encrypt);
    if (encrypt) {
        FEncryptedText->Append(FBuffer, value);
    } else {
        value.WriteTo(FBuffer);
    }
    if (FBuffer.back() != '\n') FBuffer += '\n';
    FBuffer += "endobj\n";
    FWritten.back().Digest = FDigest.Value();
    return FOutput.Write(FBuffer);
}

bool TPDFWriter::WriteStreamRecord(const TPDFStream& stream, bool encrypt) {
    // The data goes to the output in pieces straight from where it is held (or encrypted
    // piece by piece), never through the record buffer.
    const TPDFStreamCrypt treatment =
        encrypt ? FEncryptor->StreamTreatment(stream) : TPDFStreamCrypt::AllInClear;
    const TBytesView data = stream.Data();
    std::unique_ptr<TPDFStreamCipher> cipher;
    if (treatment == TPDFStreamCrypt::AllInClear) {
        stream.Dictionary()->WriteTo(FBuffer);
    } else if (treatment == TPDFStreamCrypt::DataInClear) {
        FEncryptedText->AppendDictionary(FBuffer, *stream.Dictionary());
    } else {
        // Made before the dictionary's strings are encrypted: AES takes the data's IV from
        // the random source before theirs.
        cipher = FEncryptor->StreamCipher(data.size());
        FEncryptedText->AppendDictionary(FBuffer, *stream.Dictionary(), cipher->EncryptedSize());
    }
    FBuffer += "stream\n";
    if (!FOutput.Write(FBuffer)) return false;

    // The file's own bytes under a cipher that pairs well get their place now and are
    // encrypted along the next such stream's.
    if (cipher && cipher->PairsWell() && cipher->EncryptedSize() == data.size() &&
        !data.empty() && stream.DataIsView() && FOutput.PlacesLater()) {
        TPlacedData placed{std::move(cipher), data, FOutput.Position(), 0, FWritten.size() - 1,
                           std::make_unique<TPDFObjectDigest>()};
        placed.Digest->AddValue(stream);
        if (!FOutput.Reserve(data.size()) || !Place(std::move(placed))) return false;
        return FOutput.Write("\nendstream\nendobj\n");
    }

    // While more data follows, the file's pages of the data written go back every
    // KReleaseStep bytes, from the start of the piece before on: a page across the boundary of
    // two pieces lies wholly inside neither. The caller lets go of the whole data once written.
    std::size_t releaseFrom = 0;
    for (std::size_t at = 0; at < data.size(); at += KStreamPiece) {
        const TBytesView piece = data.substr(at, KStreamPiece);
        FDigest.AddData(piece);
        if (cipher) {
            FPiece.clear();
            cipher->Append(FPiece, piece);
            if (!FOutput.Write(FPiece)) return false;
        } else if (!FOutput.Write(piece)) {
            return false;
        }
        const std::size_t written = at + piece.size();
        if (FFileBytes && written < data.size() && written % KReleaseStep == 0) {
            FFileBytes->Release(data.substr(releaseFrom, written - releaseFrom));
            releaseFrom = at;
        }
    }
    if (cipher) {
        FPiece.clear();
        cipher->Finish(FPiece);
        if (!FOutput.Write(FPiece)) return false;
    }
    FWritten.back().Digest = FDigest.Value();
    return FOutput.Write("\nendstream\nendobj\n");
}

bool TPDFWriter::Place(TPlacedData next) {
    if (!FPlaced) {
        FPlaced = std::move(next);
        return true;
    }
    TPlacedData& first = *FPlaced;
    while (first.Rest() > 0 && next.Rest() > 0) {
        const std::size_t count = std::min({KStreamPiece, first.Rest(), next.Rest()});
        const TBytesView piece = ReadPlaced(first, count, FInput);
        const TBytesView otherPiece = ReadPlaced(next, count, FOtherInput);
        FPiece.clear();
        FOtherPiece.clear();
        first.Cipher->AppendTwo(FPiece, piece, *next.Cipher, FOtherPiece, otherPiece);
        if (!FOutput.WriteAt(first.Offset + static_cast<std::int64_t>(first.Done), FPiece) ||
            !FOutput.WriteAt(next.Offset + static_cast<std::int64_t>(next.Done), FOtherPiece))
            return false;
        first.Done += count;
        next.Done += count;
    }
    // What is left of either waits for the next stream.
    if (first.Rest() > 0) return true;
    if (next.Rest() > 0) {
        FPlaced = std::move(next);
    } else {
        FPlaced.reset();
    }
    return true;
}

bool TPDFWriter::FinishPlaced() {
    if (!FPlaced) return true;
    TPlacedData& placed = *FPlaced;
    while (placed.Rest() > 0) {
        const std::size_t count = std::min(KStreamPiece, placed.Rest());
        const TBytesView piece = ReadPlaced(placed, count, FInput);
        FPiece.clear();
        placed.Cipher->Append(FPiece, piece);
        if (!FOutput.WriteAt(placed.Offset + static_cast<std::int64_t>(placed.Done), FPiece))
            return false;
        placed.Done += count;
    }
    FPlaced.reset();
    return true;
}

TBytesView TPDFWriter::ReadPlaced(TPlacedData& placed, std::size_t count, TBytes& into) {
    TBytesView piece = placed.Data.substr(placed.Done, count);
    // The caller let a large stream's pages go once its record was written; read through the
    // mapping again, two streams at a time, they would come back in the system's large cached
    // pages. A small stream's lie next to its dictionary, read just before, and a system call
    // for each would cost more than it saves.
    if (FFileBytes && placed.Data.size() >= KStreamPiece) {
        into.resize(piece.size());
        FFileBytes->CopyOut(piece, into.data());
        piece = into;
    }
    placed.Digest->AddData(piece);
    if (placed.Done + piece.size() == placed.Data.size())
        FWritten[placed.Written].Digest = placed.Digest->Value();
    return piece;
}

// The lines of the table one after another, without holding them: the head of the free list
// (or object 0, when one was written), then before each written object the free numbers since
// the previous one, unless they are a long run. Every number without a written object is a
// free entry: an in-use entry at offset 0 would name no object, and readers take the file for
// damaged. A long run of numbers without objects (a damaged or hostile file may list one
// object near the highest number allowed) is left out of the table instead: the table then
// has one subsection per stretch of numbers, and numbers in no subsection have no object
// either. Copyable, so that a subsection's length can be counted ahead of its lines.
class TPDFWriter::TTableLines {
public:
    struct TLine {
        std::int32_t Number = 0;
        std::int32_t Generation = 65535;
        std::int64_t Offset = 0;
        bool InUse = false;
    };

    // written: sorted by number.
    explicit TTableLines(const std::vector<TWrittenObject>& written) : FWritten(&written) {
        while (FNext < written.size() && written[FNext].Number == 0) {
            const TWrittenObject& zero = written[FNext++];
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
        const TWrittenObject& object = (*FWritten)[FNext];
        if (!FFreeRunSet) {
            FFreeRunSet = true;
            if (object.Number - FHighest - 1 < MaxListedFreeRun) {
                FFree = FHighest + 1;
                FFreeEnd = object.Number;
            }
        }
        if (FFree < FFreeEnd) {
            line = {FFree++, 0, 0, false};
            return true;
        }
        line = {object.Number, object.Generation, object.Offset, true};
        FHighest = object.Number;
        FFreeRunSet = false;
        ++FNext;
        return true;
    }

    // The highest number of an object listed so far (0 before any).
    std::int32_t Highest() const { return FHighest; }

private:
    const std::vector<TWrittenObject>* FWritten;
    TLine FHead;
    bool FHeadDone = false;
    std::size_t FNext = 0;
    bool FFreeRunSet = false;
    std::int32_t FFree = 0;
    std::int32_t FFreeEnd = 0;
    std::int32_t FHighest = 0;
};

bool TPDFWriter::WriteTable(TBytes& text, std::int32_t& highest) {
    // Equal numbers (two objects of one number) keep the order the sort gives them.
    std::sort(FWritten.begin(), FWritten.end(),
              [](const TWrittenObject& a, const TWrittenObject& b) { return a.Number < b.Number; });
    // The table is handed to the output in pieces of about this size: a table of a million
    // objects is 20 MB of text.
    constexpr std::size_t Piece = 64 << 10;
    TTableLines lines(FWritten);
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
                if (!FOutput.Write(text)) return false;
                text.clear();
            }
            more = lines.Next(line);
        }
    }
    highest = lines.Highest();
    return true;
}

bool TPDFWriter::WriteTableAndTrailer(const TPDFDictionary& trailer) {
    if (!FinishPlaced()) return false;
    const std::int64_t xref = FOutput.Position();
    TBytes text = "xref\n";
    std::int32_t highest = 0;
    if (!WriteTable(text, highest)) return false;

    // The trailer as loaded, but "Size" is one more than the highest number written (in the
    // place of the loaded entry, or last), and "XRefStm" names nothing in this file.
    text += "trailer\n<<\n";
    const std::ptrdiff_t sizeAt = trailer.IndexOf("Size");
    const std::ptrdiff_t crossReferenceStreamAt = trailer.IndexOf("XRefStm");
    const auto& entries = trailer.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TPDFDictionary::TEntry& entry = entries[i];
        if (static_cast<std::ptrdiff_t>(i) == crossReferenceStreamAt) continue;
        if (!entry.Key || !entry.Value) {
            text += "% bug \n";
            continue;
        }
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
    text += ">>\nstartxref\n";
    AppendIntegerText(text, xref);
    text += "\n%%EOF\n";
    return FOutput.Write(text);
}

} // namespace vellix
