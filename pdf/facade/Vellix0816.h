// The library's one door: a facade object per PDF file, driven with plain integers and UTF-16
// texts, reporting success through its results and the code of the last failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vellix {

class TPDFDocument;

// Last-error codes of the facade.
enum TVellixError : std::int32_t {
    VlxErrNone = 0,
    VlxErrBadStrength = 101,      // strength code outside 0 to 3
    VlxErrBadPermissions = 102,   // permission value not made by MakePermissions
    VlxErrAlreadyEncrypted = 103, // the document is already encrypted
    VlxErrPasswordCharacter = 104, // a password holds a character the level's 8-bit form lacks
    VlxErrPasswordProhibited = 105, // SASLprep refuses the password (prohibited or unassigned
                                    // character, or mixed writing directions)
    VlxErrBadInfoKey = 202,       // information key outside 0 to 6
    VlxErrNotReadable = 401,      // not a readable PDF
    VlxErrPassword = 404,         // the password opens it neither as owner nor as user
};

// Strength codes of EncryptDocument. VlxAES_256 writes revision 5, which ISO 32000-2 deprecated;
// it stays for callers that ask for it. VlxAES_256_R6 writes revision 6, what readers expect.
enum TVellixStrength : std::int32_t {
    VlxRC4_40 = 0,
    VlxRC4_128 = 1,
    VlxAES_128 = 2,
    VlxAES_256 = 3,
    VlxAES_256_R6 = 4,
};

// The encryption parameters of the current document, for reports.
struct TVellixEncryptionInfo {
    std::int32_t State = 0; // 0 none, 1 supported, 2 unsupported
    std::int32_t Version = 0;
    std::int32_t Revision = 0;
    std::int32_t KeyLength = 0; // bits
    std::string Cipher;         // "RC4", "AES-128", "AES-256" or empty
    std::int32_t P = 0;
    bool EncryptMetadata = true;
};

// What the last LoadFromFile found: for a refused file, the reason; for a file that loaded
// only after repairs, what was repaired. Texts are ASCII and name places by byte offset and
// object number ("the cross-reference section at byte 18233 is unreadable", "the file ends
// inside object 41").
struct TVellixLoadReport {
    bool Repaired = false;             // the file loaded only after repairs (see Warnings)
    std::string Reason;                // why the load failed; empty after a load
    std::vector<std::string> Warnings; // what was repaired, one line each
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
    // 0 not encrypted, 1 encrypted with a supported configuration, 2 unsupported.
    std::int32_t IsEncrypted();
    std::int32_t PageCount();
    // Keys: 0 version, 1 Author, 2 Title, 3 Subject, 4 Keywords, 5 Creator, 6 Producer,
    // 7 CreationDate, 8 ModDate (the last two read only).
    bool SetDocumentInfo(std::int32_t key, std::u16string_view value);
    std::u16string GetDocumentInfo(std::int32_t key);
    // The permission value for the eight switches (a pure function).
    static std::int32_t MakePermissions(bool print, bool copy, bool modify, bool annotate,
                                        bool fillForms, bool accessibility, bool assemble,
                                        bool highQualityPrint);
    // Whether a password can be used at a strength: 0 when it can; VlxErrPasswordCharacter
    // when a character has no byte in PDFDocEncoding (RC4 and AES-128 passwords are 8-bit);
    // VlxErrPasswordProhibited when SASLprep refuses it (AES-256). `offending`, when given,
    // receives the first character that is refused (empty for a bidi-rule refusal).
    static std::int32_t CheckPassword(std::u16string_view password, std::int32_t strength,
                                      std::u16string* offending = nullptr);
    // 1 done (the next save writes the document encrypted), 0 refused; see LastError. A
    // password that CheckPassword refuses is refused here too, before anything changes.
    std::int32_t EncryptDocument(std::u16string_view ownerPassword,
                                 std::u16string_view userPassword, std::int32_t strength,
                                 std::int32_t permissions);
    // Stamps ModDate and writes the current document; the target is replaced only when the
    // whole file was written.
    bool SaveToFile(std::u16string_view fileName);

    std::int32_t LastError() const { return FLastError; }
    // The report of the last LoadFromFile, failed or not. After a load it is the loaded
    // document's report, which a later save may extend when it reads objects whose
    // cross-reference entries prove wrong.
    TVellixLoadReport LastLoadReport() const;
    // Why the XMP packet of the document no longer follows the information entries set since
    // the last LoadFromFile (the entries were stored, the packet was left as stored: too
    // large, not well-formed XML, or not enough memory); empty when it follows them.
    const std::string& XmpNotUpdatedReason() const { return FXmpNotUpdated; }
    TVellixEncryptionInfo EncryptionInfo();

    // Handles: 0x58000000 + the object's position in the handle list.
    std::int32_t HandleOf(const void* object);
    bool SelectDocument(std::int32_t handle);

    // "Vellix Library 8.16 (address)", the label a new document carries as its producer.
    static std::u16string LibraryLabel();

protected:
    // The current document; a new facade's blank document is made on first need.
    TPDFDocument& Current();

private:
    void AddDocument(std::unique_ptr<TPDFDocument> document);

    std::vector<std::unique_ptr<TPDFDocument>> FDocuments;
    std::vector<const void*> FHandles;
    TPDFDocument* FCurrent = nullptr;
    std::int32_t FLastError = 0;
    // The document the last LoadFromFile made current, or the report of its failure.
    const TPDFDocument* FLastLoaded = nullptr;
    TVellixLoadReport FLastLoadFailure;
    std::string FXmpNotUpdated;
    void NoteXmpUpdate(int update);
};

// The facade class the application instantiates.
class TVellix0816 final : public TVellix {};

} // namespace vellix
