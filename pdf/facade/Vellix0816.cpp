// The document facade.
#include "pdf/facade/Vellix0816.h"

#include "pdf/document/VellixBlankDocument.h"
#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixPageTree.h"
#include "pdf/document/VellixSaveOptions.h"
#include "pdf/metadata/VellixInfo.h"
#include "pdf/metadata/VellixSaveStamp.h"
#include "pdf/metadata/VellixTextString.h"
#include "pdf/metadata/VellixXmp.h"
#include "pdf/objects/VellixError.h"
#include "pdf/objects/VellixExtra.h"
#include "pdf/objects/VellixUtf.h"
#include "pdf/security/VellixEncryptDict.h"
#include "pdf/security/VellixLevels.h"
#include "pdf/security/VellixPasswordText.h"

#include <cerrno>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>

#ifndef VELLIX_LIBRARY_URL
#define VELLIX_LIBRARY_URL "https://sealdoc.org"
#endif

namespace vellix {

namespace {

// The facade's LastError codes are the numeric values of TVellixError; being constexpr, this cast
// can also be used inside the static_asserts below, which fail the build if a layer's code and the
// facade's code ever drift apart.
constexpr std::int32_t ErrorCode(TVellixError error) {
    return static_cast<std::int32_t>(error);
}

// Converts each option by explicit case, so the two enums need not share numbers here; any value
// no case names (including one outside the enum) falls to the default branch, giving Disable,
// Table or Keep rather than a failure.
TPDFSaveOptions LibraryOptions(const TVellixSaveOptions& options) {
    TPDFSaveOptions library;
    switch (options.ObjectStreams) {
    case TVellixObjectStreams::Preserve:
        library.ObjectStreams = TPDFObjectStreamMode::Preserve;
        break;
    case TVellixObjectStreams::Generate:
        library.ObjectStreams = TPDFObjectStreamMode::Generate;
        break;
    default:
        library.ObjectStreams = TPDFObjectStreamMode::Disable;
        break;
    }
    switch (options.CrossReference) {
    case TVellixCrossReference::Stream:
        library.CrossReference = TPDFCrossReferenceForm::Stream;
        break;
    case TVellixCrossReference::Automatic:
        library.CrossReference = TPDFCrossReferenceForm::Automatic;
        break;
    default:
        library.CrossReference = TPDFCrossReferenceForm::Table;
        break;
    }
    switch (options.Unreferenced) {
    case TVellixUnreferenced::LeaveOut:
        library.Unreferenced = TPDFUnreferencedObjects::LeaveOut;
        break;
    case TVellixUnreferenced::LeaveOutOfUpdatedFiles:
        library.Unreferenced = TPDFUnreferencedObjects::LeaveOutOfUpdatedFiles;
        break;
    default:
        library.Unreferenced = TPDFUnreferencedObjects::Keep;
        break;
    }
    return library;
}

// The facade's save options name the library's.
constexpr bool SameForm(TPDFCrossReferenceForm library, TVellixCrossReference facade) {
    return static_cast<std::int32_t>(library) == static_cast<std::int32_t>(facade);
}
// Only the cross-reference forms are bound by value; object streams and unreferenced objects rely
// on the case mapping in LibraryOptions alone.
static_assert(SameForm(TPDFCrossReferenceForm::Table, TVellixCrossReference::Table));
static_assert(SameForm(TPDFCrossReferenceForm::Stream, TVellixCrossReference::Stream));
static_assert(SameForm(TPDFCrossReferenceForm::Automatic, TVellixCrossReference::Automatic));

// The layers below report their refusals with the facade's codes, which LastError passes on.
static_assert(InfoKeyRefused == ErrorCode(TVellixError::BadInfoKey));
// The encryption layer returns these codes unchanged into FLastError, so each must equal the
// facade error it stands for; a changed value stops the build instead of reporting the wrong
// error.
static_assert(EncryptErrorStrength == ErrorCode(TVellixError::BadStrength));
static_assert(EncryptErrorPermissions == ErrorCode(TVellixError::BadPermissions));
static_assert(EncryptErrorEncrypted == ErrorCode(TVellixError::AlreadyEncrypted));
static_assert(EncryptErrorPasswordCharacter == ErrorCode(TVellixError::PasswordCharacter));
static_assert(EncryptErrorPasswordProhibited == ErrorCode(TVellixError::PasswordProhibited));

// The kinds of failure are the library's.
constexpr bool SameKind(TPDFErrorKind library, TVellixErrorKind facade) {
    return static_cast<int>(library) == static_cast<int>(facade);
}
// KindOf converts by value with a plain cast, so every kind must carry the same number on both
// sides; these checks hold that for the six kinds.
static_assert(SameKind(TPDFErrorKind::None, TVellixErrorKind::None));
static_assert(SameKind(TPDFErrorKind::System, TVellixErrorKind::System));
static_assert(SameKind(TPDFErrorKind::OutOfMemory, TVellixErrorKind::OutOfMemory));
static_assert(SameKind(TPDFErrorKind::DamagedInput, TVellixErrorKind::DamagedInput));
static_assert(SameKind(TPDFErrorKind::WrongPassword, TVellixErrorKind::WrongPassword));
static_assert(SameKind(TPDFErrorKind::Unsupported, TVellixErrorKind::Unsupported));

// LastLoadReport casts the document's OpenedBy by value, relying on these four checks.
static_assert(static_cast<int>(TPDFOpenedBy::NotEncrypted) ==
              static_cast<int>(TVellixOpenedBy::NotEncrypted));
static_assert(static_cast<int>(TPDFOpenedBy::EmptyPassword) ==
              static_cast<int>(TVellixOpenedBy::EmptyPassword));
static_assert(static_cast<int>(TPDFOpenedBy::UserPassword) ==
              static_cast<int>(TVellixOpenedBy::UserPassword));
static_assert(static_cast<int>(TPDFOpenedBy::OwnerPassword) ==
              static_cast<int>(TVellixOpenedBy::OwnerPassword));

TVellixErrorKind KindOf(TPDFErrorKind kind) {
    return static_cast<TVellixErrorKind>(kind);
}

// The LastError code of a failed load, by the kind of its failure.
TVellixError LoadErrorOf(TPDFLoadStatus status, TPDFErrorKind kind) {
    // A refused password wins over the kind. Otherwise only System and OutOfMemory keep codes of
    // their own; DamagedInput, Unsupported and every other kind become NotReadable. Example:
    // status NotReadable with kind OutOfMemory gives OutOfMemory, while the same status with kind
    // Unsupported gives NotReadable.
    if (status == TPDFLoadStatus::PasswordRefused) return TVellixError::Password;
    if (kind == TPDFErrorKind::System) return TVellixError::SystemError;
    if (kind == TPDFErrorKind::OutOfMemory) return TVellixError::OutOfMemory;
    return TVellixError::NotReadable;
}

// The facade's level codes are the library's strength codes, and its forms and switch bits
// are the library's.
static_assert(static_cast<int>(TVellixStrength::RC4_40) == static_cast<int>(TPDFStrength::RC4_40));
static_assert(static_cast<int>(TVellixStrength::RC4_128) ==
              static_cast<int>(TPDFStrength::RC4_128));
static_assert(static_cast<int>(TVellixStrength::AES_128) ==
              static_cast<int>(TPDFStrength::AES_128));
static_assert(static_cast<int>(TVellixStrength::AES_256_R5) ==
              static_cast<int>(TPDFStrength::AES_256_R5));
static_assert(static_cast<int>(TVellixStrength::AES_256_R6) ==
              static_cast<int>(TPDFStrength::AES_256_R6));
// The level table must hold exactly one entry more than the highest strength code, so it grows or
// shrinks with the facade's strengths.
static_assert(std::size(PDFLevels) == static_cast<std::size_t>(TVellixStrength::AES_256_R6) + 1);
static_assert(static_cast<int>(TVellixPasswordForm::PdfDocEncoding) ==
              static_cast<int>(TPDFPasswordForm::PdfDocEncoding));
static_assert(static_cast<int>(TVellixPasswordForm::SaslPrepUtf8) ==
              static_cast<int>(TPDFPasswordForm::SaslPrepUtf8));

// A value outside the three cases yields an empty name; InfoOf asks for a name only in the
// Supported state.
const char* CipherName(TPDFCipherKind cipher) {
    switch (cipher) {
    case TPDFCipherKind::RC4:
        return "RC4";
    case TPDFCipherKind::AES128:
        return "AES-128";
    case TPDFCipherKind::AES256:
        return "AES-256";
    }
    return "";
}

// Widens each byte to one UTF-16 unit, which reads right only for ASCII text such as the built-in
// label and the PDF date.
std::u16string AsciiToUtf16(TBytesView text) {
    return std::u16string(text.begin(), text.end());
}

// For state None nothing but State is filled. Encrypted states carry V, R, key length, P and the
// metadata flag, but only the Supported state gets a cipher name, so other states leave Cipher at
// its initial value.
TVellixEncryptionInfo InfoOf(int state, const TPDFEncryption& e) {
    TVellixEncryptionInfo info;
    info.State = static_cast<TVellixEncryptionState>(state);
    if (info.State == TVellixEncryptionState::None) return info;
    info.Version = e.V;
    info.Revision = e.R;
    info.KeyLength = e.KeyLength;
    info.P = e.P;
    info.EncryptMetadata = e.EncryptMetadata;
    if (info.State == TVellixEncryptionState::Supported) {
        info.Cipher = CipherName(e.Cipher);
    }
    return info;
}

} // namespace

// The label is the facade's name followed by the library text in parentheses; the blank document
// writes it as both Producer and Creator.
std::u16string TVellix::LibraryLabel() {
    return u"Vellix Library 8.16 (" + AsciiToUtf16(VELLIX_LIBRARY_URL) + u")";
}

TVellix::TVellix() {
    // The XML services need one set-up per process and nothing per thread.
    InitialiseXmlServices();
}

TPDFDocument& TVellix::Current() {
    // The blank document is built when something first needs a current document: a facade
    // whose first act is a successful load never pays for it.
    if (!FDocument) {
        auto blank = std::make_unique<TPDFDocument>();
        NewBlankDocument(*blank);
        SetInfoText(*blank, "Producer", LibraryLabel());
        SetInfoText(*blank, "Creator", LibraryLabel());
        SetInfoText(*blank, "CreationDate", AsciiToUtf16(PdfDateNow()));
        SetInfoText(*blank, "ModDate", AsciiToUtf16(PdfDateNow()));
        blank->PageTree().SelectPage(1);
        // FDocument is set only once every step above has succeeded: a throw while the document is
        // built leaves no half-made current document, and the next call tries again.
        FDocument = std::move(blank);
    }
    return *FDocument;
}

TVellix::~TVellix() = default;

// Load does all report and error handling; a stream that cannot open throws, and Load's catch
// blocks turn that into the failure report.
std::int32_t TVellix::LoadFromFile(std::u16string_view fileName, const std::u16string* password) {
    return Load([&](TPDFDocument& document) -> TPDFLoadStatus {
        // Others may read the file while it is loaded, but not change it. A name that leads
        // to nothing fails the opening with the system's reason, as does a folder.
        TVellixWideFileStream stream(fileName, FileAccessRead, FileShareDenyWrite);
        const TPDFLoadStatus status = document.LoadFromStream(stream, password);
        // The source path is noted whatever status the load returned, but only when the name
        // converts to UTF-8.
        if (const std::optional<std::string> path = Utf16ToUtf8(fileName))
            document.NoteSourcePath(*path);
        return status;
    });
}

// The bytes are taken by value and moved into the document, so the caller's buffer is not copied
// again here.
std::int32_t TVellix::LoadFromBytes(std::string bytes, const std::u16string* password) {
    return Load([&](TPDFDocument& document) -> TPDFLoadStatus {
        return document.LoadFromBytes(std::move(bytes), password);
    });
}

// Resets every per-load result first, so nothing from an earlier load or save survives into this
// one. The new document is built apart, and FDocument is replaced only on Loaded; a failed load
// keeps the previous current document, or none. Returns 1 on success, 0 otherwise.
std::int32_t TVellix::Load(const std::function<TPDFLoadStatus(TPDFDocument&)>& read) {
    FLastLoadSucceeded = false;
    FLastLoadFailure = {};
    FXmpNotUpdated.clear();
    FSaveWarnings.clear();
    FLastError = ErrorCode(TVellixError::None);
    // A file that cannot be opened fails as the system said, and so does a load that the
    // system or the memory failed; anything else is the file's.
    const auto fail = [this](TPDFErrorKind kind, std::string reason, int code = 0) {
        FLastLoadFailure.Reason = std::move(reason);
        FLastLoadFailure.Kind = KindOf(kind);
        FLastLoadFailure.SystemCode = code;
        FLastError = ErrorCode(LoadErrorOf(TPDFLoadStatus::NotReadable, kind));
        return 0;
    };
    try {
        auto document = std::make_unique<TPDFDocument>();
        const TPDFLoadStatus status = read(*document);
        const TPDFLoadReport& report = document->LoadReport();
        // The report is copied even on success, with its fields in the order Repaired, Reason,
        // Warnings, encryption info (empty here), Kind and SystemCode; after a success
        // LastLoadReport reads the document's live report instead.
        FLastLoadFailure = {report.Repaired,     report.Reason,    report.Warnings, {},
                            KindOf(report.Kind), report.SystemCode};
        // Encryption details are attached only when the load refused the file's encryption.
        if (report.RefusedEncryption)
            FLastLoadFailure.Encryption =
                InfoOf(report.RefusedEncryptionState, *report.RefusedEncryption);
        if (status == TPDFLoadStatus::Loaded) {
            FDocument = std::move(document);
            FLastLoadSucceeded = true;
            return 1;
        }
        FLastError = ErrorCode(LoadErrorOf(status, report.Kind));
        return 0;
    } catch (const std::bad_alloc&) {
        return fail(TPDFErrorKind::OutOfMemory, "not enough memory to read the file");
    } catch (const EVellixSystemError& error) {
        // A missing file gets a fixed reason with ENOENT as its code; other opening errors keep
        // the system's own text.
        if (error.Code() == ENOENT)
            return fail(TPDFErrorKind::System, "the file does not exist", ENOENT);
        return fail(TPDFErrorKind::System,
                    std::string("the file could not be opened: ") + error.what(), error.Code());
    } catch (const std::exception& error) {
        return fail(TPDFErrorKind::DamagedInput,
                    std::string("the file could not be read: ") + error.what());
    } catch (...) {
        return fail(TPDFErrorKind::DamagedInput, "the file could not be read");
    }
}

// After a failure this returns the stored copy, whose OpenedBy this code leaves at its initial
// value; only a successful load reports how the file was opened.
TVellixLoadReport TVellix::LastLoadReport() const {
    // The loaded document is still held: its report may have grown since the load.
    if (FLastLoadSucceeded) {
        const TPDFLoadReport& report = FDocument->LoadReport();
        return {report.Repaired,
                report.Reason,
                report.Warnings,
                {},
                KindOf(report.Kind),
                report.SystemCode,
                static_cast<TVellixOpenedBy>(report.OpenedBy)};
    }
    return FLastLoadFailure;
}

// Current() may build the blank document first, so a facade that has loaded nothing reports that
// blank document's state.
std::int32_t TVellix::IsEncrypted() {
    return Current().EncryptionState();
}

std::int32_t TVellix::PageCount() {
    return Current().PageTree().PageCount();
}

// FLastError ends as the code the info layer set, for example BadInfoKey for a refused key; how
// the XMP packet fared is recorded separately for the load report.
bool TVellix::SetDocumentInfo(std::int32_t key, std::u16string_view value) {
    FLastError = ErrorCode(TVellixError::None);
    int error = 0;
    TXmpUpdate xmp = TXmpUpdate::Updated;
    const bool done = vellix::SetDocumentInfo(Current(), key, value, error, &xmp);
    FLastError = error;
    NoteXmpUpdate(static_cast<int>(xmp));
    return done;
}

// Keeps only the first reason since the last load, because Load is the only place that clears it;
// outcomes that left nothing as stored are ignored. Any left-as-stored outcome other than TooLarge
// or Unreadable is reported as a lack of memory.
void TVellix::NoteXmpUpdate(int update) {
    const auto outcome = static_cast<TXmpUpdate>(update);
    if (!XmpLeftAsStored(outcome) || !FXmpNotUpdated.empty()) return;
    FXmpNotUpdated = "its XMP metadata was left as stored: ";
    switch (outcome) {
    case TXmpUpdate::TooLarge:
        FXmpNotUpdated += "the packet is too large to update";
        break;
    case TXmpUpdate::Unreadable:
        FXmpNotUpdated += "the packet is not well-formed XML";
        break;
    default:
        FXmpNotUpdated += "there was not enough memory to update it";
        break;
    }
}

std::u16string TVellix::GetDocumentInfo(std::int32_t key) {
    FLastError = ErrorCode(TVellixError::None);
    return vellix::GetDocumentInfo(Current(), key);
}

std::int32_t TVellix::MakePermissions(bool print, bool copy, bool modify, bool annotate,
                                      bool fillForms, bool accessibility, bool assemble,
                                      bool highQualityPrint) {
    return vellix::MakePermissions(print, copy, modify, annotate, fillForms, accessibility,
                                   assemble, highQualityPrint);
}

// An unknown strength code gives nullopt; any other code copies that level's version, revision,
// key bits, cipher name, password form, minimum version and permission switches.
std::optional<TVellixLevelFacts> TVellix::LevelFacts(TVellixStrength strength) {
    const std::optional<TPDFStrength> code = StrengthOfCode(static_cast<std::int32_t>(strength));
    if (!code) return std::nullopt;
    const TPDFLevel& level = *PDFLevelOf(*code);
    TVellixLevelFacts facts;
    facts.Version = level.V;
    facts.Revision = level.R;
    facts.KeyLength = level.KeyBits;
    facts.Cipher = CipherName(level.Cipher);
    facts.PasswordForm = static_cast<TVellixPasswordForm>(level.PasswordForm);
    facts.MinimumVersion = std::string(level.MinimumVersion);
    facts.PermissionSwitches = level.PermissionSwitches;
    return facts;
}

// A plain pass-through: it neither reads nor changes FLastError.
std::int32_t TVellix::CheckPassword(std::u16string_view password, std::int32_t strength,
                                    std::u16string* offending) {
    return CheckPasswordForStrength(password, strength, offending);
}

// The layer's code goes straight into FLastError; code 0 means success and returns 1, while any
// other code returns 0 and stays readable as the reason.
std::int32_t TVellix::EncryptDocument(std::u16string_view ownerPassword,
                                      std::u16string_view userPassword, std::int32_t strength,
                                      std::int32_t permissions) {
    FLastError = ErrorCode(TVellixError::None);
    const int code = Current().EncryptDocument(std::u16string(ownerPassword),
                                               std::u16string(userPassword), strength, permissions);
    FLastError = code;
    return code == 0 ? 1 : 0;
}

std::int32_t TVellix::RemoveEncryption() {
    FLastError = ErrorCode(TVellixError::None);
    TPDFDocument& document = Current();
    // The checks run in order: a document that is not encrypted fails with NotEncrypted before
    // owner authentication is even asked about.
    if (document.EncryptionState() != 1) {
        FLastError = ErrorCode(TVellixError::NotEncrypted);
        return 0;
    }
    if (!document.OwnerAuthenticated()) {
        FLastError = ErrorCode(TVellixError::OwnerPasswordNeeded);
        return 0;
    }
    // The encryption dictionary is read here: a damaged one may throw.
    bool removed = false;
    try {
        removed = document.RemoveEncryption();
    } catch (const std::bad_alloc&) {
        FLastError = ErrorCode(TVellixError::OutOfMemory);
        return 0;
    } catch (...) {
        FLastError = ErrorCode(TVellixError::NotReadable);
        return 0;
    }
    // A false result with no exception is also reported as NotEncrypted.
    if (!removed) FLastError = ErrorCode(TVellixError::NotEncrypted);
    return removed ? 1 : 0;
}

bool TVellix::SaveToFile(std::u16string_view fileName) {
    return SaveToFile(fileName, TVellixSaveOptions{});
}

bool TVellix::SaveToFile(std::u16string_view fileName, const TVellixSaveOptions& options) {
    return Save([&](TPDFDocument& document) {
        return document.SaveToFileName(fileName, LibraryOptions(options));
    });
}

// The bytes stay nullopt when writing fails or throws, since only the lambda sets them and Save
// catches every exception.
std::optional<std::string> TVellix::SaveToBytes(const TVellixSaveOptions& options) {
    std::optional<TBytes> bytes;
    Save([&](TPDFDocument& document) {
        bytes = document.SaveToBytes(LibraryOptions(options));
        return bytes.has_value();
    });
    return bytes;
}

// Runs StampForSave before writing, so the dates and XMP packet of the held document change even
// when the write then fails. Every failure lands in FSaveFailure with a kind and, through
// LoadErrorOf, a LastError code.
bool TVellix::Save(const std::function<bool(TPDFDocument&)>& write) {
    FLastError = ErrorCode(TVellixError::None);
    FSaveFailure = {};
    const auto fail = [this](TPDFErrorKind kind, std::string reason, int code = 0) {
        FSaveFailure = {std::move(reason), KindOf(kind), code};
        FLastError = ErrorCode(LoadErrorOf(TPDFLoadStatus::NotReadable, kind));
        return false;
    };
    try {
        StampForSave();
        TPDFDocument& document = Current();
        if (write(document)) return true;
        const TPDFSaveFailure& failure = document.SaveFailure();
        // A save fails without a reason only for a name that is no path.
        if (failure.Reason.empty())
            return fail(TPDFErrorKind::System, "the name cannot be a file name");
        // The document's own reason, kind and system code are passed on unchanged.
        return fail(failure.Kind, failure.Reason, failure.SystemCode);
    } catch (const std::bad_alloc&) {
        return fail(TPDFErrorKind::OutOfMemory, "there was not enough memory to write the copy");
    } catch (const std::exception& error) {
        return fail(TPDFErrorKind::DamagedInput,
                    std::string("the copy could not be written: ") + error.what());
    } catch (...) {
        return fail(TPDFErrorKind::DamagedInput, "the copy could not be written");
    }
}

// Save warnings are rebuilt on every save. An XMP note is added only if none is held since the
// last load, so a note from an earlier save or info change wins.
void TVellix::StampForSave() {
    FSaveWarnings.clear();
    const TSaveStamp stamp = vellix::StampForSave(Current(), AsciiToUtf16(PdfDateNow()));
    NoteXmpUpdate(static_cast<int>(stamp.Xmp));
    if (stamp.DeclaredPdfA)
        FSaveWarnings.push_back(stamp.PdfARemoved
                                    ? "declares PDF/A; an encrypted copy is not PDF/A, so the "
                                      "copy's XMP metadata no longer declares it"
                                    : "declares PDF/A; an encrypted copy is not PDF/A");
    if (stamp.SignedFields)
        FSaveWarnings.push_back("has signed signature fields; their signatures do not validate "
                                "in the copy, which is a new file");
}

// Returns an empty info when the document is not encrypted; otherwise it reads the current
// document's encryption parameters.
TVellixEncryptionInfo TVellix::EncryptionInfo() {
    const TVellixEncryptionState state = EncryptionState();
    if (state == TVellixEncryptionState::None) return {};
    return InfoOf(static_cast<int>(state), Current().EncryptionParameters());
}

} // namespace vellix
