// The library's one door: a facade object per PDF file, driven with plain integers and UTF-16
// texts, reporting success through its results and the code of the last failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellix {

class TPDFDocument;
enum class TPDFLoadStatus : std::uint8_t;

// The facade's calls take and give plain integers; these enumerations name them. Each typed
// overload below converts and calls the integer form.

// Last-error codes (LastError).
enum class TVellixError : std::int32_t {
    None = 0,
    BadStrength = 101,         // strength code outside the levels of TVellixStrength
    BadPermissions = 102,      // permission value not made by MakePermissions
    AlreadyEncrypted = 103,    // the document is already encrypted
    PasswordCharacter = 104,   // a password holds a character the level's 8-bit form lacks
    PasswordProhibited = 105,  // SASLprep refuses the password (prohibited or unassigned
                               // character, or mixed writing directions)
    OwnerPasswordNeeded = 106, // the document was opened with its user password only
    NotEncrypted = 107,        // the document has no encryption to remove
    BadInfoKey = 202,          // information key outside 0 to 6 (7 and 8 are read only)
    NotReadable = 401,         // not a readable PDF
    SystemError = 402,         // the system refused to open, read or write the file
    OutOfMemory = 403,         // memory ran out while the file was read or written
    Password = 404,            // the password opens it neither as owner nor as user
};

// What kind of failure a report tells of.
enum class TVellixErrorKind : std::int32_t {
    None = 0,
    System = 1,       // the operating system refused; SystemCode holds its error number
    OutOfMemory = 2,  // memory ran out
    DamagedInput = 3, // not a PDF file a copy can be made of
    WrongPassword = 4,
    Unsupported = 5, // an encryption the library does not handle
};

// Encryption levels (the strength codes of EncryptDocument and CheckPassword); LevelFacts says
// what each writes. AES_256_R6 is what readers expect; AES_256_R5 writes revision 5, which
// ISO 32000-2 deprecated, and stays for callers that ask for it.
enum class TVellixStrength : std::int32_t {
    RC4_40 = 0,
    RC4_128 = 1,
    AES_128 = 2,
    AES_256_R5 = 3,
    AES_256_R6 = 4,
};

// How a level turns a password into bytes.
enum class TVellixPasswordForm : std::int32_t {
    PdfDocEncoding = 0, // 8-bit PDFDocEncoding text; the first 32 bytes count
    SaslPrepUtf8 = 1,   // prepared with SASLprep, then UTF-8; the first 127 bytes count
};

// What IsEncrypted reports of the current document.
enum class TVellixEncryptionState : std::int32_t {
    None = 0,        // no "Encrypt" entry
    Supported = 1,   // the standard security handler in a configuration the library reads
    Unsupported = 2, // another handler or configuration
};

// Keys of SetDocumentInfo and GetDocumentInfo.
enum class TVellixInfoKey : std::int32_t {
    Version = 0,
    Author = 1,
    Title = 2,
    Subject = 3,
    Keywords = 4,
    Creator = 5,
    Producer = 6,
    CreationDate = 7, // read only
    ModDate = 8,      // read only
};

// The switches of a permission value, one bit each in its low byte (MakePermissions).
enum class TVellixPermission : std::uint8_t {
    Print = 0x01,
    Copy = 0x02,
    Modify = 0x04,
    Annotate = 0x08,
    FillForms = 0x10,
    Accessibility = 0x20,
    Assemble = 0x40,
    HighQualityPrint = 0x80,
};

// How SaveToFile writes the copy. The defaults are what SaveToFile without options writes:
// every object on its own, one classic cross-reference table.
enum class TVellixObjectStreams : std::int32_t {
    Disable = 0,  // objects of the file's object streams are written one by one
    Preserve = 1, // objects stay in the object streams the file had
    Generate = 2, // objects are gathered into new object streams
};
enum class TVellixCrossReference : std::int32_t {
    Table = 0,     // the classic table
    Stream = 1,    // a cross-reference stream
    Automatic = 2, // a stream when object streams are written, else a table
};
// Objects no reference leads to (what incremental updates or a repair left behind).
enum class TVellixUnreferenced : std::int32_t {
    Keep = 0,                   // written like every other object
    LeaveOut = 1,               // left out
    LeaveOutOfUpdatedFiles = 2, // left out of updated or repaired files; others are written
                                // whole, which spares a second reading of their objects
};
struct TVellixSaveOptions {
    TVellixObjectStreams ObjectStreams = TVellixObjectStreams::Disable;
    TVellixCrossReference CrossReference = TVellixCrossReference::Table;
    TVellixUnreferenced Unreferenced = TVellixUnreferenced::Keep;
};

// The encryption parameters of the current document, for reports.
struct TVellixEncryptionInfo {
    TVellixEncryptionState State = TVellixEncryptionState::None;
    std::int32_t Version = 0;
    std::int32_t Revision = 0;
    std::int32_t KeyLength = 0; // bits
    std::string Cipher;         // "RC4", "AES-128", "AES-256" or empty
    std::int32_t P = 0;
    bool EncryptMetadata = true;
};

// What a save at a level writes and needs (LevelFacts).
struct TVellixLevelFacts {
    std::int32_t Version = 0;   // V of the encryption dictionary
    std::int32_t Revision = 0;  // R
    std::int32_t KeyLength = 0; // bits
    std::string Cipher;         // as EncryptionInfo names it: "RC4", "AES-128", "AES-256"
    TVellixPasswordForm PasswordForm = TVellixPasswordForm::PdfDocEncoding;
    // The PDF version a save raises the document to ("1.6"); empty when it keeps its own.
    std::string MinimumVersion;
    // The switches (TVellixPermission bits) a file at the level can withhold; readers derive
    // the others from them (EffectivePermissions).
    std::uint8_t PermissionSwitches = 0;
};

// Which password opened the loaded document.
enum class TVellixOpenedBy : std::int32_t {
    NotEncrypted = 0,  // no password was needed
    EmptyPassword = 1, // none was given, and the empty user password opened it
    UserPassword = 2,  // the given password, as the user password
    OwnerPassword = 3, // the given password, as the owner password
};

// What the last LoadFromFile found: for a refused file, the reason; for a file that loaded
// only after repairs, what was repaired. Texts are ASCII and name places by byte offset and
// object number ("the cross-reference section at byte 18233 is unreadable", "the file ends
// inside object 41").
struct TVellixLoadReport {
    bool Repaired = false;             // the file loaded only after repairs (see Warnings)
    std::string Reason;                // why the load failed; empty after a load
    std::vector<std::string> Warnings; // what was repaired, one line each
    // For a file refused for its password: its encryption, which it tells without one.
    TVellixEncryptionInfo Encryption;
    TVellixErrorKind Kind = TVellixErrorKind::None; // of Reason's failure
    std::int32_t SystemCode = 0;                    // the system's error number, for System
    TVellixOpenedBy OpenedBy = TVellixOpenedBy::NotEncrypted; // of a loaded document
};

// Why the last SaveToFile failed: the reason (ASCII, "the disk is full", "object 12 differs"),
// its kind, and the system's error number for a system error. Empty after a save that wrote
// its file.
struct TVellixSaveFailure {
    std::string Reason;
    TVellixErrorKind Kind = TVellixErrorKind::None;
    std::int32_t SystemCode = 0;
};

class TVellix {
public:
    TVellix();
    virtual ~TVellix();
    TVellix(const TVellix&) = delete;
    TVellix& operator=(const TVellix&) = delete;

    // 1 loaded (the document becomes current), 0 failed; see LastError.
    std::int32_t LoadFromFile(std::u16string_view fileName,
                              const std::u16string* password = nullptr);
    // The same from a file's bytes held in memory (no file is opened, and a later save has no
    // source file to compare with).
    std::int32_t LoadFromBytes(std::string bytes, const std::u16string* password = nullptr);
    // 0 not encrypted, 1 encrypted with a supported configuration, 2 unsupported.
    std::int32_t IsEncrypted();
    TVellixEncryptionState EncryptionState() {
        return static_cast<TVellixEncryptionState>(IsEncrypted());
    }
    std::int32_t PageCount();
    // Keys: 0 version, 1 Author, 2 Title, 3 Subject, 4 Keywords, 5 Creator, 6 Producer,
    // 7 CreationDate, 8 ModDate (the last two read only).
    bool SetDocumentInfo(std::int32_t key, std::u16string_view value);
    std::u16string GetDocumentInfo(std::int32_t key);
    bool SetDocumentInfo(TVellixInfoKey key, std::u16string_view value) {
        return SetDocumentInfo(static_cast<std::int32_t>(key), value);
    }
    std::u16string GetDocumentInfo(TVellixInfoKey key) {
        return GetDocumentInfo(static_cast<std::int32_t>(key));
    }
    // The permission value for the eight switches (a pure function).
    static std::int32_t MakePermissions(bool print, bool copy, bool modify, bool annotate,
                                        bool fillForms, bool accessibility, bool assemble,
                                        bool highQualityPrint);
    // Whether a permission value has a switch on.
    static constexpr bool Grants(std::int32_t permissions, TVellixPermission permission) {
        return (static_cast<std::uint32_t>(permissions) & static_cast<std::uint8_t>(permission)) !=
               0;
    }
    // The permission value of the switches that a P word grants as readers of the security
    // handler revision read it: revision 2 has bits for print, copy, modify and annotate only,
    // and each of them covers its partner (high-quality print, accessibility, assemble, fill
    // forms). High-quality printing counts only together with printing.
    static std::int32_t PermissionsOfWord(std::int32_t p, std::int32_t revision);
    // The permission value of the switches that readers get from a file encrypted at a level
    // with the given permission value (at 40-bit RC4, the partners follow the first four).
    static std::int32_t EffectivePermissions(std::int32_t permissions, TVellixStrength strength);
    // What a save at a level writes; nothing for a value that is no level.
    static std::optional<TVellixLevelFacts> LevelFacts(TVellixStrength strength);
    // Whether a password can be used at a strength: 0 when it can; PasswordCharacter when a
    // character has no byte in PDFDocEncoding (RC4 and AES-128 passwords are 8-bit);
    // PasswordProhibited when SASLprep refuses it (AES-256). `offending`, when given, receives
    // the first character that is refused (empty for a bidi-rule refusal).
    static std::int32_t CheckPassword(std::u16string_view password, std::int32_t strength,
                                      std::u16string* offending = nullptr);
    static TVellixError CheckPassword(std::u16string_view password, TVellixStrength strength,
                                      std::u16string* offending = nullptr) {
        return static_cast<TVellixError>(
            CheckPassword(password, static_cast<std::int32_t>(strength), offending));
    }
    // 1 done (the next save writes the document encrypted), 0 refused; see LastError. A
    // password that CheckPassword refuses is refused here too, before anything changes.
    std::int32_t EncryptDocument(std::u16string_view ownerPassword,
                                 std::u16string_view userPassword, std::int32_t strength,
                                 std::int32_t permissions);
    std::int32_t EncryptDocument(std::u16string_view ownerPassword,
                                 std::u16string_view userPassword, TVellixStrength strength,
                                 std::int32_t permissions) {
        return EncryptDocument(ownerPassword, userPassword, static_cast<std::int32_t>(strength),
                               permissions);
    }
    // Takes the current document's encryption away, so that the next save writes it in clear
    // or EncryptDocument encrypts it anew: 1 done, 0 refused (LastError). Lifting a document's
    // protection takes its owner's authority: a document opened with its user password only
    // (the empty one included) is refused with OwnerPasswordNeeded; one without encryption,
    // or with one the library does not read, with NotEncrypted; a damaged encryption
    // dictionary with NotReadable. Objects are decrypted as the save reads them, so that a
    // large file is never held in clear as a whole.
    std::int32_t RemoveEncryption();
    // Stamps ModDate and writes the current document; the target is replaced only when the
    // whole file was written.
    bool SaveToFile(std::u16string_view fileName);
    // The same with options. Options the library cannot write yet fail the save before a
    // file is made.
    bool SaveToFile(std::u16string_view fileName, const TVellixSaveOptions& options);
    // The whole file a save writes, in memory, or nothing when the save failed
    // (LastSaveFailure says why). No read-back check runs: the caller has the bytes.
    std::optional<std::string> SaveToBytes(const TVellixSaveOptions& options = {});
    // Why the last SaveToFile or SaveToBytes failed (also in LastLoadReport().Reason, as before).
    const TVellixSaveFailure& LastSaveFailure() const { return FSaveFailure; }

    std::int32_t LastError() const { return FLastError; }
    TVellixError LastErrorKind() const { return static_cast<TVellixError>(FLastError); }
    // The report of the last LoadFromFile, failed or not. After a load it is the loaded
    // document's report, which a later save may extend when it reads objects whose
    // cross-reference entries prove wrong.
    TVellixLoadReport LastLoadReport() const;
    // Why the XMP packet of the document no longer follows the information entries set since
    // the last LoadFromFile (the entries were stored, the packet was left as stored: too
    // large, not well-formed XML, or not enough memory); empty when it follows them.
    const std::string& XmpNotUpdatedReason() const { return FXmpNotUpdated; }
    // What the last SaveToFile found worth telling about the copy it wrote, each a clause
    // that completes a sentence about the document ("declares PDF/A; an encrypted copy is
    // not PDF/A, ..."): a PDF/A claim an encrypted copy cannot keep, and signatures that the
    // copy, a new file, no longer matches. Empty when there is nothing to tell.
    const std::vector<std::string>& SaveWarnings() const { return FSaveWarnings; }
    TVellixEncryptionInfo EncryptionInfo();

    // "Vellix Library 8.16 (address)", the label a new document carries as its producer.
    static std::u16string LibraryLabel();

protected:
    // The current document; a new facade's blank document is made on first need.
    TPDFDocument& Current();

private:
    // The current document: the one the last successful LoadFromFile read, else the blank
    // one. A facade serves one file at a time, so a load that succeeds replaces it and one
    // that fails leaves it as it was.
    std::unique_ptr<TPDFDocument> FDocument;
    std::int32_t FLastError = 0;
    // Whether the current document is the one the last LoadFromFile read; when not, that
    // load's failure is in FLastLoadFailure.
    bool FLastLoadSucceeded = false;
    TVellixLoadReport FLastLoadFailure;
    std::string FXmpNotUpdated;
    std::vector<std::string> FSaveWarnings;
    TVellixSaveFailure FSaveFailure;
    void NoteXmpUpdate(int update);
    // The one way a load ends: read fills the new document; the result becomes current, or
    // the failure is kept with its kind.
    std::int32_t Load(const std::function<TPDFLoadStatus(TPDFDocument&)>& read);
    // The one way a save ends: write saves the current document (stamped first); a failure
    // is kept with its kind and reason.
    bool Save(const std::function<bool(TPDFDocument&)>& write);
    // Stamps the current document's modification date before a save and notes what the
    // save has to tell (XmpNotUpdatedReason, SaveWarnings).
    void StampForSave();
};

// The facade class the application instantiates.
class TVellix0816 final : public TVellix {};

} // namespace vellix
