// The writer of a complete new file: object records, the cross-reference table of what was
// written, and the trailer.
#include "pdf/document/VellixWriter.h"

#include "pdf/document/VellixFileBytes.h"
#include "pdf/document/VellixObjectEncryptor.h"
#include "pdf/objects/VellixExtra.h"

#include <algorithm>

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
    TPDFEntryRecord& entry = FWritten.emplace_back();
    entry.ObjectNumber = number;
    entry.Offset = FOutput.Position();
    entry.Generation = std::max(0, generation);
    entry.InUse = true;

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

    // While more data follows, the file's pages of the data written go back every
    // KReleaseStep bytes, from the start of the piece before on: a page across the boundary of
    // two pieces lies wholly inside neither. The caller lets go of the whole data once written.
    std::size_t releaseFrom = 0;
    for (std::size_t at = 0; at < data.size(); at += KStreamPiece) {
        const TBytesView piece = data.substr(at, KStreamPiece);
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
    return FOutput.Write("\nendstream\nendobj\n");
}

std::int32_t TPDFWriter::AppendTable(TBytes& out) {
    // Every number without a written object is a free entry: an in-use entry at offset 0
    // would name no object, and readers take the file for damaged. A long run of numbers
    // without objects (a damaged or hostile file may list one object near the highest number
    // allowed) is left out of the table instead: the table then has one subsection per
    // stretch of numbers, and numbers in no subsection have no object either.
    std::sort(FWritten.begin(), FWritten.end(),
              [](const TPDFEntryRecord& a, const TPDFEntryRecord& b) {
                  return a.ObjectNumber < b.ObjectNumber;
              });
    std::vector<TPDFEntryRecord> entries;
    entries.reserve(FWritten.size() + 1);
    TPDFEntryRecord head;
    head.InUse = false;
    head.Generation = 65535;
    entries.push_back(head);
    std::int32_t highest = 0;
    for (const TPDFEntryRecord& entry : FWritten) {
        if (entry.ObjectNumber == 0) {
            entries.front() = entry;
            continue;
        }
        if (entry.ObjectNumber - highest - 1 < MaxListedFreeRun) {
            for (std::int32_t n = highest + 1; n < entry.ObjectNumber; ++n) {
                TPDFEntryRecord free;
                free.ObjectNumber = n;
                free.InUse = false;
                entries.push_back(free);
            }
        }
        entries.push_back(entry);
        highest = entry.ObjectNumber;
    }

    out.reserve(out.size() + entries.size() * 20 + 64);
    for (std::size_t first = 0; first < entries.size();) {
        std::size_t end = first + 1;
        while (end < entries.size() &&
               entries[end].ObjectNumber == entries[end - 1].ObjectNumber + 1)
            ++end;
        AppendIntegerText(out, entries[first].ObjectNumber);
        out += ' ';
        AppendIntegerText(out, static_cast<std::int64_t>(end - first));
        out += '\n';
        for (std::size_t i = first; i < end; ++i) {
            const TPDFEntryRecord& entry = entries[i];
            out += FixedWidthIntegerText(entry.InUse ? entry.Offset : 0, 10);
            out += ' ';
            out += FixedWidthIntegerText(entry.Generation, 5);
            out += entry.InUse ? " n \n" : " f \n";
        }
        first = end;
    }
    return highest;
}

bool TPDFWriter::WriteTableAndTrailer(const TPDFDictionary& trailer) {
    const std::int64_t xref = FOutput.Position();
    TBytes text = "xref\n";
    const std::int32_t highest = AppendTable(text);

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
