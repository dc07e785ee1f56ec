// The writer of a complete new file: object records, then the cross-reference section of what
// was written and the trailer.
#include "pdf/document/VellixWriter.h"

#include "pdf/document/VellixFileBytes.h"
#include "pdf/objects/VellixExtra.h"
#include "pdf/security/VellixObjectEncryptor.h"

#include <algorithm>
#include <utility>

namespace vellix {

namespace {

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
    if (cipher && cipher->PairsWell() && cipher->EncryptedSize() == data.size() && !data.empty() &&
        stream.DataIsView() && FOutput.PlacesLater()) {
        TPlacedData placed{std::move(cipher),   data,
                           FOutput.Position(),  0,
                           FWritten.size() - 1, std::make_unique<TPDFObjectDigest>()};
        placed.Digest->AddValue(stream);
        if (!FOutput.Reserve(data.size()) || !Place(std::move(placed))) return false;
        return FOutput.Write("\nendstream\nendobj\n");
    }

    // While more data follows, the file's pages of the data written go back every
    // KReleaseStep bytes, from the start of the piece before on: a page across the boundary of
    // two pieces lies wholly inside neither. The caller lets go of the whole data once written.
    // A large stream of the file is read with system calls, piece by piece, not through the
    // mapping, where one touch may map a whole large cached page of megabytes (as ReadPlaced).
    const bool readPieces = FFileBytes && stream.DataIsView() && data.size() >= KStreamPiece;
    std::size_t releaseFrom = 0;
    for (std::size_t at = 0; at < data.size(); at += KStreamPiece) {
        TBytesView piece = data.substr(at, KStreamPiece);
        if (readPieces) {
            FInput.resize(piece.size());
            FFileBytes->CopyOut(piece, FInput.data());
            piece = FInput;
        }
        FDigest.AddData(piece);
        if (cipher) {
            FPiece.clear();
            cipher->Append(FPiece, piece);
            if (!FOutput.Write(FPiece)) return false;
        } else if (!FOutput.Write(piece)) {
            return false;
        }
        const std::size_t written = at + piece.size();
        if (FFileBytes && !readPieces && written < data.size() && written % KReleaseStep == 0) {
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

void TPDFWriter::ListInObjectStream(std::int32_t number, std::int32_t container, std::int32_t index,
                                    const TPDFObject& value) {
    FDigest.Reset();
    FDigest.AddValue(value);
    FWritten.push_back(
        {index, number, 0, FDigest.Value(), container, TPDFEntryKind::InObjectStream});
}

void TPDFWriter::AddToObjectStream(std::int32_t number, const TPDFObject& value) {
    FDigest.Reset();
    FDigest.AddValue(value);
    FMembers.push_back({number, FDigest.Value(), FMemberText.size()});
    value.WriteTo(FMemberText);
    if (FMemberText.empty() || FMemberText.back() != '\n') FMemberText += '\n';
}

void TPDFWriter::AddTextToObjectStream(std::int32_t number, TBytesView text) {
    const std::size_t offset = FMemberText.size();
    FMemberText += text;
    FMemberText += '\n';
    FDigest.Reset();
    FDigest.AddData(TBytesView(FMemberText).substr(offset));
    FMembers.push_back({number, FDigest.Value(), offset, true});
}

bool TPDFWriter::WriteObjectStream(std::int32_t number) {
    if (FMembers.empty()) return true;
    // The header of number and offset pairs, then the members' text from "First" on.
    TBytes content;
    for (const TMember& member : FMembers) {
        AppendIntegerText(content, member.Number);
        content += ' ';
        AppendIntegerText(content, static_cast<std::int64_t>(member.Offset));
        content += ' ';
    }
    content.back() = '\n';
    const auto first = static_cast<double>(content.size());
    content += FMemberText;
    FMemberText.clear();

    TPDFStructure structure;
    TPDFDictionary* dictionary = structure.NewDictionary();
    dictionary->SetValue("Type", structure.NewName("ObjStm"));
    dictionary->SetValue("N", structure.NewNumber(static_cast<double>(FMembers.size())));
    dictionary->SetValue("First", structure.NewNumber(first));
    TPDFStream* stream = structure.NewStream({}, false);
    stream->ReplaceDictionary(dictionary);
    stream->SetData(content, true);
    const bool ok = WriteObject(number, 0, *stream);
    for (std::size_t i = 0; i < FMembers.size(); ++i)
        FWritten.push_back({static_cast<std::int64_t>(i), FMembers[i].Number, 0, FMembers[i].Digest,
                            number, TPDFEntryKind::InObjectStream, FMembers[i].Text});
    FMembers.clear();
    return ok;
}

bool TPDFWriter::WriteCrossReference(TPDFCrossReferenceWriter& form,
                                     const TPDFDictionary& trailer) {
    if (!FinishPlaced()) return false;
    // Equal numbers (two objects of one number) keep the order the sort gives them.
    std::sort(FWritten.begin(), FWritten.end(),
              [](const TWrittenObject& a, const TWrittenObject& b) { return a.Number < b.Number; });
    return form.Write(FOutput, FWritten, trailer);
}

} // namespace vellix
