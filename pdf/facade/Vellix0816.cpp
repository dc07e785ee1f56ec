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
#include "pdf/objects/VellixExtra.h"
#include "pdf/objects/VellixUtf.h"
#include "pdf/security/VellixEncryptDict.h"
#include "pdf/security/VellixLevels.h"
#include "pdf/security/VellixPasswordText.h"

#include <iterator>
#include <new>
#include <stdexcept>

#ifndef VELLIX_LIBRARY_URL
#define VELLIX_LIBRARY_URL "https://sealdoc.org"
#endif

namespace vellix {

namespace {

constexpr std::int32_t ErrorCode(TVellixError error) {
    return static_cast<std::int32_t>(error);
}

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
    library.CrossReference = options.CrossReference == TVellixCrossReference::Stream
                                 ? TPDFCrossReferenceForm::Stream
                                 : TPDFCrossReferenceForm::Table;
    return library;
}

// The layers below report their refusals with the facade's codes, which LastError passes on.
static_assert(InfoKeyRefused == ErrorCode(TVellixError::BadInfoKey));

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
static_assert(std::size(PDFLevels) == static_cast<std::size_t>(TVellixStrength::AES_256_R6) + 1);
static_assert(static_cast<int>(TVellixPasswordForm::PdfDocEncoding) ==
              static_cast<int>(TPDFPasswordForm::PdfDocEncoding));
static_assert(static_cast<int>(TVellixPasswordForm::SaslPrepUtf8) ==
              static_cast<int>(TPDFPasswordForm::SaslPrepUtf8));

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

std::u16string AsciiToUtf16(TBytesView text) {
    return std::u16string(text.begin(), text.end());
}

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
        FDocument = std::move(blank);
    }
    return *FDocument;
}

TVellix::~TVellix() = default;

std::int32_t TVellix::LoadFromFile(std::u16string_view fileName, const std::u16string* password) {
    FLastLoadSucceeded = false;
    FLastLoadFailure = {};
    FXmpNotUpdated.clear();
    FSaveWarnings.clear();
    try {
        if (!WideFileExists(fileName)) {
            FLastLoadFailure.Reason = "the file does not exist";
            return 0;
        }
        // Others may read the file while it is loaded, but not change it.
        TVellixWideFileStream stream(fileName, FileAccessRead, FileShareDenyWrite);
        FLastError = ErrorCode(TVellixError::None);
        auto document = std::make_unique<TPDFDocument>();
        const TPDFLoadStatus status = document->LoadFromStream(stream, password);
        if (const std::optional<std::string> path = Utf16ToUtf8(fileName))
            document->NoteSourcePath(*path);
        const TPDFLoadReport& report = document->LoadReport();
        FLastLoadFailure = {report.Repaired, report.Reason, report.Warnings, {}};
        if (report.RefusedEncryption)
            FLastLoadFailure.Encryption =
                InfoOf(report.RefusedEncryptionState, *report.RefusedEncryption);
        switch (status) {
        case TPDFLoadStatus::Loaded:
            FDocument = std::move(document);
            FLastLoadSucceeded = true;
            return 1;
        case TPDFLoadStatus::PasswordRefused:
            FLastError = ErrorCode(TVellixError::Password);
            return 0;
        case TPDFLoadStatus::NotReadable:
            FLastError = ErrorCode(TVellixError::NotReadable);
            return 0;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        FLastLoadFailure.Reason = "not enough memory to read the file";
        return 0;
    } catch (const std::exception& error) {
        FLastLoadFailure.Reason = std::string("the file could not be read: ") + error.what();
        return 0;
    } catch (...) {
        FLastLoadFailure.Reason = "the file could not be read";
        return 0;
    }
}

TVellixLoadReport TVellix::LastLoadReport() const {
    // The loaded document is still held: its report may have grown since the load.
    if (FLastLoadSucceeded) {
        const TPDFLoadReport& report = FDocument->LoadReport();
        return {report.Repaired, report.Reason, report.Warnings, {}};
    }
    return FLastLoadFailure;
}

std::int32_t TVellix::IsEncrypted() {
    return Current().EncryptionState();
}

std::int32_t TVellix::PageCount() {
    return Current().PageTree().PageCount();
}

bool TVellix::SetDocumentInfo(std::int32_t key, std::u16string_view value) {
    FLastError = ErrorCode(TVellixError::None);
    int error = 0;
    TXmpUpdate xmp = TXmpUpdate::Updated;
    const bool done = vellix::SetDocumentInfo(Current(), key, value, error, &xmp);
    FLastError = error;
    NoteXmpUpdate(static_cast<int>(xmp));
    return done;
}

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

std::int32_t TVellix::CheckPassword(std::u16string_view password, std::int32_t strength,
                                    std::u16string* offending) {
    return CheckPasswordForStrength(password, strength, offending);
}

std::int32_t TVellix::EncryptDocument(std::u16string_view ownerPassword,
                                      std::u16string_view userPassword, std::int32_t strength,
                                      std::int32_t permissions) {
    FLastError = ErrorCode(TVellixError::None);
    const int code = Current().EncryptDocument(std::u16string(ownerPassword),
                                               std::u16string(userPassword), strength, permissions);
    FLastError = code;
    return code == 0 ? 1 : 0;
}

bool TVellix::SaveToFile(std::u16string_view fileName) {
    return SaveToFile(fileName, TVellixSaveOptions{});
}

bool TVellix::SaveToFile(std::u16string_view fileName, const TVellixSaveOptions& options) {
    FLastError = ErrorCode(TVellixError::None);
    try {
        StampForSave();
        return Current().SaveToFileName(fileName, LibraryOptions(options));
    } catch (...) {
        return false;
    }
}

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

TVellixEncryptionInfo TVellix::EncryptionInfo() {
    const TVellixEncryptionState state = EncryptionState();
    if (state == TVellixEncryptionState::None) return {};
    return InfoOf(static_cast<int>(state), Current().EncryptionParameters());
}

} // namespace vellix
