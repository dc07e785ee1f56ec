// Writes a document as a complete new file, one object at a time: the header, each object as a
// plain numbered object (its strings and stream data encrypted on the way out when the document
// is) or as a member of an object stream the writer builds, then the cross-reference section of
// what was written in the form given (TPDFCrossReferenceWriter), the trailer and the end marker.
// RC4 stream data of the loaded file may be given its place first and encrypted along the next
// such stream's (two RC4 keystreams run at nearly the speed of one), when the output can write
// at a place already passed.
// The writer keeps its own table of offsets: the document's objects, its load-time entries and
// its trailer are read, never changed, and an object may be dropped once it is written.
#pragma once

#include "pdf/document/VellixCrossReferenceWriter.h"
#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixEncryptedText.h"
#include "pdf/document/VellixObjectDigest.h"
#include "pdf/objects/VellixBytes.h"
#include "pdf/security/VellixObjectEncryptor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vellix {

class TPDFFileBytes;

class TPDFWriter {
public:
    // encryptor: null for a document written in clear. fileBytes: the file the document's
    // stream data is read from, whose pages go back to the system while a large stream is
    // written; may be null.
    TPDFWriter(TPDFOutput& output, TPDFObjectEncryptor* encryptor,
               const TPDFFileBytes* fileBytes = nullptr);

    // "%PDF-" with the version, and the line of high bytes that marks the file as binary.
    bool WriteHeader(TBytesView version);
    // Room for the table of count objects, so that it is not copied as it grows.
    void ExpectObjects(std::size_t count) { FWritten.reserve(count); }
    // Writes value as object number generation and lists it in the table.
    bool WriteObject(std::int32_t number, std::int32_t generation, const TPDFObject& value);
    // Lists object number (generation 0) as the object at index of the object stream
    // container, whose data the caller writes: only its digest is taken here.
    void ListInObjectStream(std::int32_t number, std::int32_t container, std::int32_t index,
                            const TPDFObject& value);
    // Object streams, built one at a time: each member's text is gathered in clear (readers
    // decrypt an object stream's data as a whole, never the strings of its members), until
    // WriteObjectStream writes them as object stream number, generation 0, its data
    // Flate-compressed and, when the document is encrypted, encrypted with that object's key
    // like any stream's. Only the members' text is held meanwhile. The caller keeps out what
    // may not be a member: streams, objects of another generation, the encryption dictionary.
    void AddToObjectStream(std::int32_t number, const TPDFObject& value);
    // Adds a member as the text it already has (a whole object, WholeObjectText), unparsed.
    // Its digest is of that text as the object stream holds it: the check compares the bytes.
    void AddTextToObjectStream(std::int32_t number, TBytesView text);
    std::size_t GatheredMembers() const { return FMembers.size(); }
    // Writes the gathered members (nothing when there are none) and lists each at its index.
    bool WriteObjectStream(std::int32_t number);
    // The cross-reference section of every object written or listed, in the form given, with
    // the trailer, "startxref" and the end marker (TPDFCrossReferenceWriter::Write).
    bool WriteCrossReference(TPDFCrossReferenceWriter& form, const TPDFDictionary& trailer);

    // Every object written, with the digest of its value in clear, sorted by number once the
    // cross-reference section is written.
    using TWrittenObject = TPDFWrittenObject;
    std::vector<TWrittenObject> TakeWritten() { return std::move(FWritten); }

private:
    bool WriteStreamRecord(const TPDFStream& stream, bool encrypt);
    // Stream data whose place in the output is taken, encrypted later along another's.
    struct TPlacedData {
        std::unique_ptr<TPDFStreamCipher> Cipher;
        TBytesView Data;                          // the whole data, the loaded file's own bytes
        std::int64_t Offset = 0;                  // where the data goes
        std::size_t Done = 0;                     // bytes encrypted and written
        std::size_t Written = 0;                  // its object in FWritten
        std::unique_ptr<TPDFObjectDigest> Digest; // of the data read so far
        std::size_t Rest() const { return Data.size() - Done; }
    };
    // Encrypts next along the data placed before, as far as both go; what is left of either
    // stays placed.
    bool Place(TPlacedData next);
    // Encrypts and writes what is still placed.
    bool FinishPlaced();
    // The next count bytes of placed's data, read into `into` when they are the file's, and
    // added to its digest (stored with its object once the data is whole).
    TBytesView ReadPlaced(TPlacedData& placed, std::size_t count, TBytes& into);

    TPDFOutput& FOutput;
    TPDFObjectEncryptor* FEncryptor;
    const TPDFFileBytes* FFileBytes;
    std::optional<TEncryptedText> FEncryptedText;
    std::vector<TWrittenObject> FWritten;
    TBytes FBuffer;
    // The members of the object stream being built: number, digest and where its text starts;
    // Text when the digest is of the member's text, not of its value.
    struct TMember {
        std::int32_t Number;
        std::uint64_t Digest;
        std::size_t Offset;
        bool Text = false;
    };
    std::vector<TMember> FMembers;
    TBytes FMemberText;
    TBytes FPiece;              // one piece of stream data encrypted, reused from piece to piece
    TBytes FOtherPiece;         // the piece of the second stream encrypted along
    TPDFObjectDigest FDigest;   // of the object being written
    TBytes FInput, FOtherInput; // pieces of placed data as read from the file
    std::optional<TPlacedData> FPlaced;
};

} // namespace vellix
