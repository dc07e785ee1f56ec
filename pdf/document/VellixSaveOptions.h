// How a save writes a document: its encryption, whether objects go into object streams, the
// form of the cross-reference section, and fixed values in place of random ones for repeatable
// output. The default options write the file every save has always written: the document's
// own encryption, every object it lists, each on its own, one classic cross-reference table
// (the automatic form is a table when no object stream is written).
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vellix {

enum class TPDFSaveEncryption : std::uint8_t {
    Keep, // as the document stands: encrypted when it was opened encrypted or EncryptDocument
          // prepared it, else in clear
    None, // in clear
    New,  // with the passwords and level of TPDFSaveOptions::NewEncryption
};

// The passwords, level and permissions a save encrypts with when asked for new encryption.
struct TPDFNewEncryption {
    std::u16string OwnerPassword;
    std::u16string UserPassword;
    std::int32_t Strength = 4;    // a strength code of EncryptDocument
    std::int32_t Permissions = 0; // a permission value of MakePermissions
    // The lowest PDF version whose readers know the level ("1.6" for 128-bit AES), which the
    // output's header then has at least; empty when any version does.
    TBytes MinimumVersion;
};

enum class TPDFObjectStreamMode : std::uint8_t {
    Disable,  // every object is written on its own; the file's object streams are dropped
    Preserve, // objects stay in the object streams the file held them in
    Generate, // objects that may be compressed are gathered into new object streams
};

enum class TPDFCrossReferenceForm : std::uint8_t {
    Table,     // the classic "xref" table and a "trailer" dictionary
    Stream,    // a cross-reference stream, whose dictionary is the trailer
    Automatic, // a stream when the save writes object streams, else a table
};

// Objects no reference leads to from the trailer: no reader reaches them. Incremental updates
// leave them behind (a page replaced, a font no longer used), and so may a file rebuilt from
// a scan, which lists every object the file holds. Finding them reads every object once more.
enum class TPDFUnreferencedObjects : std::uint8_t {
    Keep,     // every object the file lists is written
    LeaveOut, // only the objects the trailer leads to are written
    // Left out of files that were updated (more than one cross-reference section) or repaired;
    // a file written in one go is written whole, without the second reading.
    LeaveOutOfUpdatedFiles,
};

struct TPDFSaveOptions {
    TPDFSaveEncryption Encryption = TPDFSaveEncryption::Keep;
    TPDFNewEncryption NewEncryption; // read only for TPDFSaveEncryption::New
    TPDFObjectStreamMode ObjectStreams = TPDFObjectStreamMode::Disable;
    TPDFCrossReferenceForm CrossReference = TPDFCrossReferenceForm::Automatic;
    TPDFUnreferencedObjects Unreferenced = TPDFUnreferencedObjects::Keep;
    // For repeatable output (tests, comparisons of two builds). The identifier given to a file
    // the save makes new encryption for (its keys are made from it); a document's own
    // identifier is always written as it stands.
    std::optional<TBytes> FixedFileIdentifier;
    // The process's random source is seeded with this before the save draws from it (the IVs
    // of AES-encrypted strings and streams), as SeedRandomSource does: other threads that draw
    // meanwhile make the output unrepeatable, and take from the seeded stream themselves.
    std::optional<std::uint64_t> FixedRandomSeed;
};

// Why a document cannot be saved with these options, a sentence naming what is asked; empty
// when it can. encryptionState is the document's EncryptionState (0 in clear).
std::string SaveOptionsRefusal(const TPDFSaveOptions& options, int encryptionState);

// The form of the cross-reference section a save with these options writes: Automatic
// resolved to a stream when object streams are asked for, else to a table. A save that finds
// no object stream to keep writes as if asked for none (TPDFObjectStreamMode::Disable).
TPDFCrossReferenceForm WrittenCrossReference(const TPDFSaveOptions& options);

// The version a save with these options writes in its header: the document's own text,
// raised where the options need a later one (1.5 for object streams and cross-reference
// streams, the new encryption's minimum). A version that needs no raising is kept as it is.
TBytes OutputVersion(TBytesView documentVersion, const TPDFSaveOptions& options);

} // namespace vellix
