// One PDF document in memory: the loaded file bytes, the indirect objects as lazily parsed
// slots, the trailer, the page tree; loading from bytes and writing a complete new file.
#pragma once

#include "pdf/document/VellixFileBytes.h"
#include "pdf/document/VellixFileScan.h"
#include "pdf/objects/VellixBytes.h"
#include "pdf/objects/VellixError.h"
#include "pdf/objects/VellixExtra.h"
#include "pdf/objects/VellixStructure.h"
#include "pdf/security/VellixEncryption.h"
#include "pdf/security/VellixObjectEncryptor.h"
#include "pdf/security/VellixSecurityHandler.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vellix {

class TPDFDocument;
class TPDFPageTree;
class TPDFOutput;
struct TPDFSaveOptions;

// Object numbers above this are refused when reading cross-reference data: it is the
// largest number of indirect objects a PDF file may hold, and the tables of numbers kept
// while loading grow with the highest number.
constexpr std::int32_t MaxObjectNumber = 8388607;

// Streams whose "Length" refers to another stream's object are parsed one inside the
// other; past this depth the length reads as missing, so a hostile chain cannot exhaust
// the stack.
constexpr int MaxNestedSlotParses = 64;

// Decoded object streams (and the objects their headers become) are kept for the next objects
// read from them: the most recently decoded MaxDecodedObjectStreams, since objects are mostly
// read a stream's worth at a time (a page's objects lie together), and one read later decodes
// its stream again. A save lets go of those it decoded only to write their objects once it has.
// Real object streams decode to a few times their stored size, so a document may keep this many
// times its file size in them, and at least the minimum; past that an object stream decodes
// short and the objects beyond read as null. A header number costs about HeaderCostPerByte
// bytes of objects per byte of its text.
constexpr std::size_t MaxDecodedObjectStreams = 16;
constexpr std::size_t ObjectStreamBudgetPerFileByte = 64;
constexpr std::size_t MinObjectStreamBudget = std::size_t{64} << 20;
constexpr std::size_t HeaderCostPerByte = 32;

// Load status.
enum class TPDFLoadStatus : std::uint8_t {
    Loaded = 0,
    PasswordRefused = 1,
    NotReadable = 2,
};

// What a load found: why it failed, or what was repaired so that it could succeed. Texts are
// ASCII and name places by byte offset and object number.
// Which password opened an encrypted document.
enum class TPDFOpenedBy : std::uint8_t {
    NotEncrypted,  // no password was needed
    EmptyPassword, // none was given, and the empty user password opened it
    UserPassword,  // the given password, as the user password
    OwnerPassword, // the given password, as the owner password
};

struct TPDFLoadReport {
    bool Repaired = false;
    TPDFOpenedBy OpenedBy = TPDFOpenedBy::NotEncrypted;
    std::string Reason;
    // What kind of failure Reason tells of (None while nothing failed), and for a system
    // error its error number.
    TPDFErrorKind Kind = TPDFErrorKind::None;
    int SystemCode = 0;
    std::vector<std::string> Warnings;
    // For a load refused for its password: what the encryption dictionary says, which a
    // file tells without a password (EncryptionState's value, and the parameters).
    int RefusedEncryptionState = 0;
    std::shared_ptr<const TPDFEncryption> RefusedEncryption;
};

// A damaged file may yield one warning per object; past this many they are only counted.
constexpr std::size_t MaxLoadWarnings = 100;

// The reason of a load or save that found the source file changed since it was opened (its
// size, modification time or, by its name, its inode): what was read of it may mix two
// versions, or the copy would replace a newer one.
inline constexpr const char* KChangedWhileRead =
    "the file changed while it was read (another program wrote to it or replaced it)";

// Why the last save failed: the reason (also put in the load report's Reason, where callers
// have always read it), its kind and, for a system error, the system's error number.
struct TPDFSaveFailure {
    std::string Reason;
    TPDFErrorKind Kind = TPDFErrorKind::None;
    int SystemCode = 0;
};

// One indirect object of a document.
class TPDFIndObj {
public:
    TPDFIndObj(TPDFDocument& document, std::int32_t number, std::int32_t generation)
        : ObjectNumber(number), Generation(generation), FDocument(&document) {}

    // The object, parsed and (in an opened encrypted document) decrypted on first use.
    TPDFObject* SlotValue();
    // Makes the value from the raw text.
    void ParseSlot();
    // Decrypts the value in place, once, in a document opened with a password.
    void DecryptSlot();
    // Frees a value parsed from the file and marks the slot unparsed again, so that its next
    // use parses it anew; plain is the state of the slot's text to go back to. Only for a
    // value nothing else refers to (one a save parsed just to write it).
    void ForgetValue(bool plain);

    // Sets the value of a slot made in memory (parsed and plain).
    void SetValue(TPDFObject* value);
    TPDFObject* Value() const { return FValue; }

    TPDFDocument& Document() const { return *FDocument; }

    // A document has a slot for every object of its file: the members are ordered so that
    // none needs padding (a slot takes 56 bytes).
    std::int64_t RawStart = 0;
    std::int64_t RawLength = 0;
    std::int32_t ObjectNumber;
    std::int32_t Generation;
    std::int32_t ContainerNumber = 0;
    std::int32_t ContainerIndex = 0;
    bool Parsed = false;
    bool Plain = false;
    bool Compressed = false;

private:
    TPDFDocument* FDocument;
    TPDFObject* FValue = nullptr;
};
static_assert(sizeof(void*) != 8 || sizeof(TPDFIndObj) == 56, "a slot gained padding");

// The slots of a document in making order. They are kept in blocks: a slot never moves once
// made (the document and its readers hold pointers to slots), and a document of a million
// objects makes no allocation per slot. Reading the list gives pointers to its slots.
class TPDFSlotList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TPDFIndObj*;
        using difference_type = std::ptrdiff_t;
        using pointer = TPDFIndObj**;
        using reference = TPDFIndObj*;
        const_iterator() = default;
        explicit const_iterator(std::deque<TPDFIndObj>::iterator at) : FAt(at) {}
        TPDFIndObj* operator*() const { return &*FAt; }
        const_iterator& operator++() {
            ++FAt;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++FAt;
            return before;
        }
        bool operator==(const const_iterator& other) const { return FAt == other.FAt; }

    private:
        std::deque<TPDFIndObj>::iterator FAt;
    };

    std::size_t size() const { return FSlots.size(); }
    bool empty() const { return FSlots.empty(); }
    TPDFIndObj* operator[](std::size_t index) const { return &FSlots[index]; }
    TPDFIndObj* front() const { return &FSlots.front(); }
    TPDFIndObj* back() const { return &FSlots.back(); }
    const_iterator begin() const { return const_iterator(FSlots.begin()); }
    const_iterator end() const { return const_iterator(FSlots.end()); }

    // Makes a slot at the end of the list.
    TPDFIndObj* Add(TPDFDocument& document, std::int32_t number, std::int32_t generation) {
        return &FSlots.emplace_back(document, number, generation);
    }
    // Removes every slot and gives back their memory.
    void clear() {
        FSlots.clear();
        FSlots.shrink_to_fit();
    }

private:
    // The list hands out slots it holds for change, also when it is itself read only.
    mutable std::deque<TPDFIndObj> FSlots;
};

// The decoded form of one object stream, kept while the document lives.
class TPDFObjectStream : public TPDFStreamAttachment {
public:
    TBytes DecodedData;
    TPDFArray* IndexArray = nullptr;
    std::int64_t First = 0;
    std::int64_t Count = 0;
    // What it was charged to the document's object stream budget.
    std::size_t Cost = 0;
    // The slot of the object stream it was decoded from.
    TPDFIndObj* Container = nullptr;
};

// Where stream data starts in an object's text and how long it is; when the declared length
// did not lead to "endstream", what the data's end was found from instead.
struct TPDFStreamExtent {
    std::size_t Start;
    std::size_t Length;
    const char* EndedBy = nullptr;
};

// One accepted cross-reference entry (during a load) or one line of a written table.
struct TPDFEntryRecord {
    std::int32_t ObjectNumber = 0;
    std::int32_t Generation = 0;
    std::int64_t Offset = 0;
    bool InUse = true;
    bool Compressed = false;
    std::int32_t ContainerNumber = 0;
    std::int32_t ContainerIndex = 0;
};

// Where a saved file holds a written object, as its cross-reference entry says.
enum class TPDFEntryKind : std::uint8_t {
    InFile,         // a record of its own at a byte offset
    InObjectStream, // inside an object stream (generation 0)
};

// One object a save wrote: where it is, and the digest of its value in clear
// (TPDFObjectDigest); one per object, so kept small. Offset is, in the file, where its record
// starts; in an object stream, its index there (as a cross-reference stream lists it).
struct TPDFWrittenObject {
    std::int64_t Offset;
    std::int32_t Number;
    std::int32_t Generation;
    std::uint64_t Digest;
    std::int32_t Container = 0; // the object stream's number, for TPDFEntryKind::InObjectStream
    TPDFEntryKind Kind = TPDFEntryKind::InFile;
    // A member of an object stream copied as text: Digest is of its bytes there, from its
    // offset to the next member's (TPDFWriter::AddTextToObjectStream).
    bool TextDigest = false;
};
static_assert(sizeof(void*) != 8 || sizeof(TPDFWrittenObject) == 32,
              "a written object's record gained padding");

// Receives the bytes of a saved file.
class TPDFOutput {
public:
    virtual ~TPDFOutput() = default;
    // Appends bytes; false on failure.
    virtual bool Write(TBytesView bytes) = 0;
    // Bytes written so far.
    virtual std::int64_t Position() const = 0;
    // Whether Reserve and WriteAt are offered: bytes whose place is known can then be written
    // after bytes that follow them.
    virtual bool PlacesLater() const { return false; }
    // Takes count bytes from the position on, to be written with WriteAt (their value until
    // then is unspecified); false on failure.
    virtual bool Reserve(std::size_t count) {
        (void)count;
        return false;
    }
    // Writes bytes at offset, inside what Reserve took; false on failure.
    virtual bool WriteAt(std::int64_t offset, TBytesView bytes) {
        (void)offset;
        (void)bytes;
        return false;
    }
};

// The file a document was loaded from, as the save needs it: an output that replaces it keeps
// its permission bits, owner and group, and any other output gets no wider permission bits;
// a file whose size, modification time or inode differ from when it was opened changed.
struct TPDFSourceFile {
    bool Known = false;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint32_t Mode = 0; // permission bits
    std::uint32_t Owner = 0;
    std::uint32_t Group = 0;
    std::uint64_t Size = 0;
    std::int64_t ModifiedSeconds = 0;
    std::int64_t ModifiedNanoseconds = 0;
    // The name it was opened by, where known: looked at again before a copy is published.
    std::string Path;
};

class TPDFDocument {
public:
    TPDFDocument();
    ~TPDFDocument();
    TPDFDocument(const TPDFDocument&) = delete;
    TPDFDocument& operator=(const TPDFDocument&) = delete;

    // --- Loading --------------------------------------------------------------------------
    // Takes the complete bytes of a file and loads them; a failed load leaves the document
    // empty. password is the text tried after the empty password (none counts as empty).
    TPDFLoadStatus LoadFromBytes(TBytes bytes, const std::u16string* password = nullptr);
    // Reads the named file (large files are mapped instead of read), then loads it;
    // NotReadable when it cannot be read.
    TPDFLoadStatus LoadFromFileName(std::u16string_view fileName,
                                    const std::u16string* password = nullptr);
    // The same for a file already open for reading, from its start; the stream may be
    // closed once this returns.
    TPDFLoadStatus LoadFromStream(TVellixWideFileStream& stream,
                                  const std::u16string* password = nullptr);
    // The name the loaded file was opened by, looked at again before a copy is published: a
    // file replaced or rewritten under that name since then fails the save.
    void NoteSourcePath(std::string path);
    // Whether the loaded file changed since it was opened (see TPDFSourceFile).
    bool SourceChanged() const;
    void ResetDocument();
    // Why the last load failed, or what it repaired. Objects read later (during a save) may
    // still add warnings when their cross-reference entries prove wrong.
    const TPDFLoadReport& LoadReport() const { return FLoadReport; }
    // Adds a warning to the load report (counted only, past MaxLoadWarnings).
    void AddLoadWarning(std::string warning);

    // --- Saving ---------------------------------------------------------------------------
    // Each save takes options (TPDFSaveOptions); without them it writes the document as it
    // stands, encrypted or not, every object on its own, with a classic table. Options the
    // document cannot be saved with fail the save before anything is written, with the reason
    // (SaveOptionsRefusal) in the load report.
    // Writes the whole document as a new file; false on any failure. A save reads the
    // objects (parsing them on first use) but never changes them: an encrypted document's
    // strings and streams are encrypted on the way out.
    bool SaveToOutput(TPDFOutput& output);
    bool SaveToOutput(TPDFOutput& output, const TPDFSaveOptions& options);
    // The saved file as bytes (empty when the save fails).
    std::optional<TBytes> SaveToBytes();
    std::optional<TBytes> SaveToBytes(const TPDFSaveOptions& options);
    // Saves to a temporary file beside the target and renames it over the target only when
    // the whole save succeeded, so a failure never leaves a partial or destroyed file. A
    // document loaded from a file never gets wider permission bits than that file; replacing
    // the file itself keeps its bits exactly, and its owner and group where the process may.
    // Before a saved file takes its name, it is read back (CheckSavedCopy); one that does not
    // read back the same is removed and the save fails with the reason, as does the copy of a
    // source that changed meanwhile (SourceChanged). A target that is a link is followed and
    // the file it leads to replaced; one that exists and is not a regular file is refused.
    bool SaveToFileName(std::u16string_view fileName);
    bool SaveToFileName(std::u16string_view fileName, const TPDFSaveOptions& options);
    bool SaveToPath(const std::string& path);
    bool SaveToPath(const std::string& path, const TPDFSaveOptions& options);
    // Why the last save failed; empty after one that succeeded.
    const TPDFSaveFailure& SaveFailure() const { return FSaveFailure; }

    // --- Checking a saved copy (VellixSavedCopyCheck.cpp) -----------------------------------
    // Reads the file at path back as the copy the last save wrote: it must load without
    // repairs; when the document is encrypted, its encryption dictionary must say what this
    // document's says, its owner and user passwords must open it with one file key and another
    // password must not; every object must read back (decrypted) with the digest the writer
    // took of it and no other object be there; and it must have this document's page count.
    // Empty when it does, else the reason ("object 12 differs"). The save's record of what it
    // wrote is used up.
    std::string CheckSavedCopy(const std::string& path);

    // --- Objects --------------------------------------------------------------------------
    TPDFStructure& Structure() { return FStructure; }
    TPDFDictionary* Trailer() const { return FTrailer; }
    const TBytes& Version() const { return FVersion; }
    void SetVersion(TBytes version) { FVersion = std::move(version); }
    TBytesView FileBytes() const { return FFileBytes.View(); }
    const TPDFSlotList& Slots() const { return FSlots; }
    TPDFIndObj* FindSlot(std::int32_t number) const;
    // The position in Slots() of the slot of number, or Slots().size() when there is none.
    std::size_t SlotPosition(std::int32_t number) const;
    void RebuildSlotIndex();
    TPDFIndObj* AddIndirectObject(TPDFObject* object);
    TPDFIndRef* AddReferencedObject(TPDFObject* object);
    TPDFDictionary* GetCatalog();
    TPDFDictionary* GetPagesRoot();
    TPDFPageTree& PageTree() { return *FPageTree; }
    // Replaces the page tree by a new one on root (which selects page 1).
    void ReplacePageTree(TPDFDictionary* root);

    // --- Encryption (VellixDocumentEncryption.cpp) ----------------------------------------
    // The trailer's "Encrypt" entry is read on first need; the security handler its dictionary's
    // /Filter chooses does the work.
    // 0 no "Encrypt" entry, 1 supported by the standard security handler, 2 unsupported.
    int EncryptionState();
    // The encryption parameters (R, V, key length, P, cipher) read from the encryption
    // dictionary; all zero for a document in clear or a handler that is not supported.
    const TPDFEncryption& EncryptionParameters();
    // The trailer's "Encrypt" entry changed: the next need reads it again, with a new handler.
    void ForgetEncryptionParameters();
    // Prepares a document in clear so that every later save writes it encrypted with these
    // passwords, strength code (a TPDFStrength of the written levels) and permission value
    // (MakePermissions). Returns 0, or 101 for a strength code of no level,
    // 102 for a permission value whose check byte does not match, 103 for a document that is
    // already encrypted; a refused call changes nothing.
    int EncryptDocument(const std::u16string& owner, const std::u16string& user, int strength,
                        std::int32_t permissionValue);
    // EncryptDocument's work once the passwords are bytes: the standard handler's keys and
    // password entries for a level of PDFLevels and the permission groups, every slot marked
    // as in clear, and the new encryption dictionary as an indirect object that the trailer's
    // "Encrypt" refers to.
    void PrepareEncryption(TBytes ownerPassword, TBytes userPassword, TPDFStrength strength,
                           std::uint8_t firstGroup, std::uint8_t secondGroup);
    // Takes the encryption off an opened document: the encryption dictionary becomes null and
    // the trailer loses "Encrypt", so that the next save writes the document in clear (or
    // with the encryption EncryptDocument prepares next). The objects are not read now: the
    // handler that opened the file stays to decrypt each one when it is read, so that a large
    // file is never held in clear as a whole. False, changing nothing, unless the document is
    // encrypted in a supported way and was opened with a password.
    bool RemoveEncryption();
    // The trailer's "ID" array, made when missing; its first string is the file identifier.
    TPDFArray* FileIdentifier();
    bool UserAuthenticated() const;
    bool OwnerAuthenticated() const;
    // The security handler of an encrypted document; none in clear, or when the dictionary's
    // /Filter names a handler the library does not support.
    TPDFSecurityHandler* SecurityHandler();

    // The raw text of a slot.
    TBytes RawObjectText(const TPDFIndObj& slot);
    // The text of a member of an object stream there, from its offset to the next member's
    // (decoding the object stream when needed); nothing when its object stream does not list
    // it at its index. Valid until another object stream is decoded.
    std::optional<TBytesView> MemberText(const TPDFIndObj& slot);
    // Finds the data of a stream in text (what follows "obj"); consumed is the length of
    // the dictionary text at its start.
    std::optional<TPDFStreamExtent> FindStreamData(TBytesView text, std::size_t consumed,
                                                   const TPDFDictionary& dictionary);
    // Whether the "stream" after a parsed dictionary belongs to a dictionary inside it.
    static bool HoldsStreamInside(TBytesView text, const TPDFParseResult& parsed,
                                  const TPDFDictionary& dictionary);

private:
    friend class TPDFIndObj;

    TPDFLoadStatus LoadFileBytes(const std::u16string* password);
    TPDFLoadStatus ReadDocument(const std::u16string* password);
    TPDFLoadStatus Refuse(std::string reason, TPDFErrorKind kind = TPDFErrorKind::DamagedInput);
    // Called inside a catch block of a load: the document is reset and the exception being
    // handled becomes the refusal, with its kind (memory, the system, anything else).
    TPDFLoadStatus RefuseCurrentException();
    bool ReadHeader();
    bool ReadCrossReference();
    // After the trailer is known: drops an "Encrypt" entry that names no dictionary, asks for
    // the password when one remains, and opens the page tree.
    TPDFLoadStatus OpenTrailer(const std::u16string* password);
    TPDFLoadStatus OpenPageTree();
    // Rebuilds the document from a scan of the whole file, when its cross-reference data
    // cannot be used (defined with the scan's users in VellixRepair.cpp).
    TPDFLoadStatus ReconstructDocument(const std::u16string* password);
    void AddScannedObjectStreams();
    bool ChooseScannedTrailer(std::vector<TPDFDictionary*>& candidates);
    TPDFLoadStatus CheckReconstructedPages();
    // Walks every object the trailer reaches, each number once: reach(number, why) gives the
    // number's slot (or nullptr to pass it by), and a reason in why stops the walk, which then
    // returns it; empty when the walk ends.
    std::string
    ReachFromTrailer(const std::function<TPDFIndObj*(std::int32_t, std::string&)>& reach);
    const TPDFFileScan& FileScan();
    // A slot whose entry does not lead to its object's header: moves it to the object's last
    // definition in the file when the scan finds one. True when the slot was moved.
    bool RelocateByScan(TPDFIndObj& slot);
    // Whether an object of the file other than slot's is not where its entry puts it
    // (checked once per load).
    bool OtherEntriesMissTheirObjects(const TPDFIndObj& slot);
    // Where entries proved wrong: gives every object the document uses but the cross-reference
    // data calls free (or lacks) a slot at its last definition in the file, as readers that
    // rebuild the table take it.
    void TakeObjectsCalledFree();
    // Whether an entry of an object read so far proved wrong (moved by the scan, or read a
    // few bytes before its header).
    bool ReadEntriesMissTheirHeaders() const;
    void BuildSlots();
    void ClearLoadState();
    // What CheckSavedCopy compares: passwords and encryption, then every object.
    std::string CheckCopyEncryption(TPDFDocument& copy);
    // On the copy, once its handler holds the key: decrypts the data of every object stream
    // in place (marking their slots in decrypted) and opens the page tree, which may lie in
    // them. Empty, or the reason the copy cannot be read.
    std::string OpenCopyForCheck(std::vector<bool>& decrypted);
    std::string CheckCopyObjects(TPDFDocument& copy, const std::vector<bool>& decrypted);
    void NeutraliseLinearization(bool& failed);
    // Reads the trailer's "Encrypt" entry and makes the handler of its dictionary.
    void ReadEncryption();
    bool Authenticate(const std::u16string& password);
    // Opens the encrypted document by the one rule: the given password as the user password,
    // then as the owner password; without one, the empty password. Notes in the load report
    // which one opened it; false when none did.
    bool OpenWithPassword(const std::u16string* password);
    // Decrypts value, the object number generation, in place with that object's key.
    void DecryptObjectValue(TPDFObject* value, std::int32_t number, std::int32_t generation);
    // The handler the file's objects are decrypted with when read: the one that opened the
    // file, also after RemoveEncryption; none for a file in clear or not yet opened.
    TPDFSecurityHandler* ReadingHandler();
    // The encryptor of a save of an encrypted document; with a seed, the random source it
    // draws IVs from is seeded with it first.
    std::unique_ptr<TPDFObjectEncryptor>
    MakeObjectEncryptor(std::optional<std::uint64_t> fixedRandomSeed);
    TPDFObjectStream* ObjectStreamOf(TPDFIndObj& container);
    // The numbers of the encryption dictionary the trailer refers to and of the objects it
    // refers to, directly or through others: a reader needs them before it can decrypt, so
    // they never go into an object stream. Empty for a document in clear.
    std::unordered_set<std::int32_t> EncryptionObjects();
    // Frees what a save parsed of the slot at index only to write it (its value; for an
    // object stream, also its decoded cache, refunded to the budget), when before is the
    // slot's state as the save found it.
    struct TSlotState {
        bool Parsed = false;
        bool Plain = false;
    };
    void ForgetSaveParse(std::size_t index, TSlotState before);
    // For each slot, whether the trailer leads to its object through references. Reads every
    // object once; what it parses only for this goes again (before: the slots' states as the
    // save found them).
    std::vector<bool> ReachableSlots(const std::vector<TSlotState>& before);
    void DropObjectStream(TPDFIndObj& container);
    // Hands the file's pages that hold the slot's text back to the system (they come back from
    // the file when read again): a pass over a large file's objects must not keep it all.
    void FinishedWithSlotText(const TPDFIndObj& slot);
    // Lets go of the decoded object stream decoded longest ago.
    void DropOldestObjectStream();
    void ParseSlotValue(TPDFIndObj& slot);
    TPDFObject* ParseRawText(TPDFIndObj& slot);
    // The data from p when its declared length (none when it has no usable one) does not
    // lead to "endstream": up to the keyword that ends it, else to the end of text.
    std::optional<TPDFStreamExtent> DataToItsEnd(TBytesView text, std::size_t p,
                                                 std::optional<std::size_t> declared);
    void OnEntry(std::int32_t number, std::int32_t value, char kind, std::int32_t second);
    void OnTrailer(TBytesView text);
    // Adds the warning about entries that share an offset, when there were any.
    void WarnOfSharedOffsets();
    void OnSection(std::int64_t offset);
    TPDFLoadStatus LoadFromOpenStream(TVellixWideFileStream& stream,
                                      const std::u16string* password);

    // Declared first so that it goes last: stream objects refer to its bytes.
    TPDFFileBytes FFileBytes;
    TPDFSourceFile FSourceFile;
    TPDFStructure FStructure;
    TBytes FVersion;
    TPDFDictionary* FTrailer = nullptr;
    TPDFSlotList FSlots;
    // Object numbers in ascending order, each with its slot's position in FSlots.
    std::vector<std::pair<std::int32_t, std::uint32_t>> FSlotIndex;
    std::unique_ptr<TPDFPageTree> FPageTree;
    TVlxSortedUniqueIntegerList FRecordedNumbers;
    // The accepted cross-reference entries, while the load reads them; the slots take them
    // over, and the list goes.
    std::vector<TPDFEntryRecord> FEntries;
    // While the cross-reference data is read: the entry listed at each offset.
    std::unordered_map<std::int64_t, std::size_t> FEntryAtOffset;
    // Free entries of the section being read, and the offset of the cross-reference stream
    // its trailer names (-1: none); see OnEntry.
    std::vector<std::int32_t> FPendingFree;
    std::int64_t FPendingXRefStm = -1;
    // Entries the cross-reference data lists at an offset another entry has: how many, and
    // the first pair.
    struct TSharedOffsets {
        std::size_t Count = 0;
        struct {
            std::int32_t Lower = 0;
            std::int32_t Higher = 0;
            std::int64_t Offset = 0;
        } First;
    };
    TSharedOffsets FSharedOffsets;
    // Numbers the cross-reference data gave an entry, before entries at one offset merge.
    std::size_t FListedEntries = 0;
    // The highest number the cross-reference data gave an entry.
    std::int32_t FHighestListed = 0;
    std::vector<std::int64_t> FSectionOffsets;
    std::vector<std::unique_ptr<TPDFObjectStream>> FObjectStreams;
    bool FReadingTrailer = false;
    // Whether the trailer's "Encrypt" entry was read since it last changed, and was there; the
    // handler of its dictionary, or why there is none.
    bool FEncryptionExamined = false;
    bool FEncryptionPresent = false;
    std::unique_ptr<TPDFSecurityHandler> FSecurityHandler;
    // After RemoveEncryption: the handler that opened the file, for the objects not read yet.
    std::unique_ptr<TPDFSecurityHandler> FReadingHandler;
    std::string FHandlerRefusal;
    int FNestedParses = 0;
    // Bytes charged to the object stream budget so far (decoded data and header objects).
    std::size_t FObjectStreamCost = 0;
    TPDFLoadReport FLoadReport;
    TPDFSaveFailure FSaveFailure;
    // Records why a save failed; always false.
    bool FailSave(std::string reason, TPDFErrorKind kind, int systemCode = 0);
    // Records the exception being handled (inside a catch block) as the save's failure.
    bool FailSaveWithCurrentException();
    std::size_t FDroppedWarnings = 0;
    // The scan of the whole file, made when reconstruction or a misplaced object needs it.
    std::unique_ptr<TPDFFileScan> FScan;
    // Objects the file ends inside of (cut by truncation); they get no slot.
    std::vector<std::int32_t> FCutObjects;
    // Set while a document is rebuilt from the scan: objects whose text goes on past what
    // the parser could read are then noted, since the copy would lose what it skipped.
    bool FRebuilding = false;
    std::unordered_set<std::int32_t> FPartlyRead;
    // Why the document cannot be copied as readers show it, found while its objects are read;
    // a load or save that finds one fails with it.
    std::string FUnmatchable;
    // What the last save wrote, sorted by number, until its copy is checked.
    std::vector<TPDFWrittenObject> FWrittenObjects;
    // A copy loaded to be checked: no password is tried and no page is prepared, so that the
    // load changes none of its objects.
    bool FInspecting = false;
    // An object stream the file ends inside of, and whether its data is being looked for.
    std::int32_t FCutObjectStream = -1;
    bool FReadingCutStream = false;
    // Slots RelocateByScan moved to where the scan found their objects.
    std::size_t FRelocations = 0;
    // Objects of the file whose entries miss their headers: -1 not yet counted.
    std::int64_t FEntriesMissing = -1;
    std::int32_t FFirstMissingNumber = 0;
};

} // namespace vellix
