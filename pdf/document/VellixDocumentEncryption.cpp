// The document's encryption: the trailer's "Encrypt" entry read into a security handler,
// opening with a password, preparing a document in clear for encryption and taking the
// encryption off, and the file identifier the keys depend on.
#include "pdf/document/VellixDocument.h"

#include "pdf/objects/VellixExtra.h"
#include "pdf/security/VellixDigest.h"
#include "pdf/security/VellixEncryptDict.h"
#include "pdf/security/VellixLevels.h"
#include "pdf/security/VellixPasswordText.h"
#include "pdf/security/VellixRandom.h"
#include "pdf/security/VellixStandardSecurityHandler.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace vellix {

namespace {

// The parameters of a document without a handler: all zero.
const TPDFEncryption KNoParameters{};

// The two-digit number of a version text: its first and third characters ("1.6" gives 16), 0
// when either is missing or no digit.
int VersionNumber(TBytesView version) {
    if (version.size() < 3) return 0;
    const char major = version[0];
    const char minor = version[2];
    if (major < '0' || major > '9' || minor < '0' || minor > '9') return 0;
    return (major - '0') * 10 + (minor - '0');
}

// Raises the document's version to version ("1.6", say) when it is lower; never lowers it.
void RaiseVersion(TPDFDocument& document, TBytesView version) {
    if (version.size() != 3 || version[1] != '.') return;
    const int wanted = VersionNumber(version);
    if (wanted > 0 && VersionNumber(document.Version()) < wanted)
        document.SetVersion(TBytes(version));
}

// The file identifier as read: the bytes of the first element of the trailer's "ID" array when
// it is a direct string, else empty (a file without an identifier was encrypted with an empty
// one; making one up here would give a wrong key).
TBytes ReadFileIdentifier(const TPDFDictionary* trailer) {
    const TPDFObject* id = trailer ? trailer->GetValue("ID", false) : nullptr;
    const TPDFArray* array = id ? id->As<TPDFArray>() : nullptr;
    const TPDFObject* first = array ? array->ItemAt(0) : nullptr;
    const TPDFString* text = first ? first->As<TPDFString>() : nullptr;
    return text ? text->Value() : TBytes();
}

} // namespace

void TPDFDocument::ReadEncryption() {
    FSecurityHandler.reset();
    FHandlerRefusal.clear();
    // Set first: resolving the entry parses objects, and their slots ask for the state (which
    // reads as unsupported until the handler is made).
    FEncryptionExamined = true;
    TPDFObject* entry = FTrailer ? FTrailer->GetValue("Encrypt", false) : nullptr;
    FEncryptionPresent = entry != nullptr;
    if (!entry) return;
    std::int32_t number = 0;
    if (const auto* reference = entry->As<TPDFIndRef>()) {
        number = reference->ObjectNumber();
        entry = FTrailer->GetValue("Encrypt", true);
    }
    const TPDFDictionary* dictionary = entry ? entry->As<TPDFDictionary>() : nullptr;
    if (!dictionary) return;
    TPDFSecurityHandlerChoice choice =
        MakeSecurityHandler(*dictionary, number, ReadFileIdentifier(FTrailer));
    FSecurityHandler = std::move(choice.Handler);
    FHandlerRefusal = std::move(choice.Refusal);
}

int TPDFDocument::EncryptionState() {
    if (!FEncryptionExamined) ReadEncryption();
    if (!FEncryptionPresent) return 0;
    return FSecurityHandler && FSecurityHandler->Supported() ? 1 : 2;
}

const TPDFEncryption& TPDFDocument::EncryptionParameters() {
    EncryptionState();
    return FSecurityHandler ? FSecurityHandler->Parameters() : KNoParameters;
}

void TPDFDocument::ForgetEncryptionParameters() {
    FEncryptionExamined = false;
    FEncryptionPresent = false;
    FSecurityHandler.reset();
    FHandlerRefusal.clear();
}

TPDFSecurityHandler* TPDFDocument::SecurityHandler() {
    EncryptionState();
    return FSecurityHandler.get();
}

bool TPDFDocument::UserAuthenticated() const {
    return FSecurityHandler && FSecurityHandler->UserAuthenticated();
}

bool TPDFDocument::OwnerAuthenticated() const {
    return FSecurityHandler && FSecurityHandler->OwnerAuthenticated();
}

bool TPDFDocument::Authenticate(const std::u16string& password) {
    EncryptionState();
    return FSecurityHandler && FSecurityHandler->Authenticate(password);
}

void TPDFDocument::DecryptObjectValue(TPDFObject* value, std::int32_t number,
                                      std::int32_t generation) {
    if (TPDFSecurityHandler* handler = ReadingHandler())
        handler->DecryptObject(value, number, generation);
}

TPDFSecurityHandler* TPDFDocument::ReadingHandler() {
    if (FReadingHandler) return FReadingHandler.get();
    if (EncryptionState() != 1 || !(UserAuthenticated() || OwnerAuthenticated())) return nullptr;
    return FSecurityHandler.get();
}

std::unique_ptr<TPDFObjectEncryptor>
TPDFDocument::MakeObjectEncryptor(std::optional<std::uint64_t> fixedRandomSeed) {
    if (fixedRandomSeed) SeedRandomSource(*fixedRandomSeed);
    return FSecurityHandler ? FSecurityHandler->MakeEncryptor() : nullptr;
}

int TPDFDocument::EncryptDocument(const std::u16string& owner, const std::u16string& user,
                                  int strength, std::int32_t permissionValue) {
    if (EncryptionState() != 0) return EncryptErrorEncrypted;
    const std::optional<TPDFStrength> level = StrengthOfCode(strength);
    if (!level) return EncryptErrorStrength;
    if (!PermissionValueValid(permissionValue)) return EncryptErrorPermissions;
    const auto bits = static_cast<std::uint32_t>(permissionValue);
    const TPDFStrength code = *level;
    // The bytes say whether a password fits; the check only names the refusal.
    std::optional<TBytes> ownerBytes = PasswordBytesForWriting(owner, code);
    if (!ownerBytes) return CheckPasswordForStrength(owner, strength);
    std::optional<TBytes> userBytes = PasswordBytesForWriting(user, code);
    if (!userBytes) return CheckPasswordForStrength(user, strength);
    const std::string_view minimumVersion = PDFLevelOf(code)->MinimumVersion;
    if (!minimumVersion.empty()) RaiseVersion(*this, minimumVersion);
    PrepareEncryption(std::move(*ownerBytes), std::move(*userBytes), code,
                      static_cast<std::uint8_t>(bits & 0x0F),
                      static_cast<std::uint8_t>((bits >> 4) & 0x0F));
    return 0;
}

void TPDFDocument::PrepareEncryption(TBytes ownerPassword, TBytes userPassword,
                                     TPDFStrength strength, std::uint8_t firstGroup,
                                     std::uint8_t secondGroup) {
    // The keys of revisions 2 to 4 depend on the identifier: it is made first when missing.
    const TPDFString* identifier = FileIdentifier()->ItemAt(0)->As<TPDFString>();
    auto handler = std::make_unique<TPDFStandardSecurityHandler>(identifier->Value());
    handler->PrepareKeys(std::move(ownerPassword), std::move(userPassword), strength, firstGroup,
                         secondGroup);

    // Everything present now is in clear and is encrypted when the document is saved; after
    // RemoveEncryption, what was not read yet is still to be decrypted with the old handler.
    if (!FReadingHandler)
        for (const auto& slot : FSlots) slot->Plain = true;

    FTrailer->RemoveKey("Encrypt");
    TPDFDictionary* dictionary = handler->MakeDictionary(FStructure);
    TPDFIndRef* reference = AddReferencedObject(dictionary);
    FTrailer->SetValue("Encrypt", reference);
    // The parameters as a reader of the saved file finds them.
    handler->ReadDictionary(*dictionary, reference->ObjectNumber());
    FSecurityHandler = std::move(handler);
    FHandlerRefusal.clear();
    FEncryptionExamined = true;
    FEncryptionPresent = true;
}

bool TPDFDocument::RemoveEncryption() {
    if (EncryptionState() != 1) return false;
    if (!UserAuthenticated() && !OwnerAuthenticated()) return false;
    const std::int32_t number = FSecurityHandler->Parameters().DictionaryNumber;
    if (TPDFIndObj* slot = number > 0 ? FindSlot(number) : nullptr)
        slot->SetValue(FStructure.NewNull());
    FTrailer->RemoveKey("Encrypt");
    FReadingHandler = std::move(FSecurityHandler);
    ForgetEncryptionParameters();
    return true;
}

TPDFArray* TPDFDocument::FileIdentifier() {
    TPDFObject* id = FTrailer->GetValue("ID", false);
    if (auto* array = id ? id->As<TPDFArray>() : nullptr) {
        // An identifier is kept unless it is not the two strings that readers expect: with one
        // element, or elements of other kinds, qpdf refuses the file and mupdf makes another
        // key, so the output would not open with its password.
        const TPDFObject* first = array->ItemAt(0);
        const TPDFObject* second = array->ItemAt(1);
        if (array->Count() == 2 && first && first->As<TPDFString>() && second &&
            second->As<TPDFString>())
            return array;
    }
    FTrailer->RemoveKey("ID");

    // The current local time as a day count since 30 December 1899, with the time of day as the
    // fraction, followed by 16 random bytes: two files made in the same instant with the same
    // passwords still get different identifiers, and so different keys.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    long offset = 0;
    LocalTimeParts(seconds, local, offset);
    const double micros = static_cast<double>(
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
        1000000);
    const double days =
        (static_cast<double>(seconds) + static_cast<double>(offset) + micros / 1e6) / 86400.0 +
        25569.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", days);
    TBytes input(text);
    input.append(RandomBytes(16));

    TPDFString* value = FStructure.NewString(MD5OfBytes(input), TPDFStringForm::Hex);
    TPDFArray* array = FStructure.NewArray();
    array->Add(value);
    array->Add(value);
    FTrailer->SetValue("ID", array);
    return array;
}

} // namespace vellix
