#include "pdf/security/VellixEncryptDict.h"

#include "pdf/security/VellixKeys.h"
#include "pdf/security/VellixLevels.h"
#include "pdf/security/VellixPasswordText.h"
#include "pdf/security/VellixSecurityHandler.h"

#include <algorithm>
#include <limits>

namespace vellix {

namespace {

// Permission bits of the P word (ISO 32000-1 Table 22, bit n has the value 2^(n-1)).
constexpr std::int32_t KPrint = 4;
constexpr std::int32_t KModify = 8;
constexpr std::int32_t KCopy = 16;
constexpr std::int32_t KAnnotate = 32;
constexpr std::int32_t KFillForms = 256;
constexpr std::int32_t KAccessibility = 512;
constexpr std::int32_t KAssemble = 1024;
constexpr std::int32_t KHighPrint = 2048;

// The group bit of each P bit: first group print 1, copy 2, modify 4, annotate 8; second group
// fill forms 1, accessibility 2, assemble 4, high-quality print 8.
struct TPermissionBit {
    bool Second;
    std::uint8_t Group;
    std::int32_t Bit;
};
constexpr TPermissionBit KPermissionBits[] = {
    {false, 1, KPrint},    {false, 2, KCopy},         {false, 4, KModify},  {false, 8, KAnnotate},
    {true, 1, KFillForms}, {true, 2, KAccessibility}, {true, 4, KAssemble}, {true, 8, KHighPrint},
};

std::int32_t ClampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

TBytes NameValue(const TPDFObject* object) {
    const TPDFName* name = object ? object->As<TPDFName>() : nullptr;
    return name ? name->Value() : TBytes();
}

TBytes StringValue(const TPDFDictionary& dictionary, TBytesView key) {
    const TPDFObject* value = dictionary.GetValue(key, false);
    const TPDFString* text = value ? value->As<TPDFString>() : nullptr;
    return text ? text->Value() : TBytes();
}

const TPDFNumeric* NumberEntry(const TPDFDictionary& dictionary, TBytesView key) {
    const TPDFObject* value = dictionary.GetValue(key, true);
    return value ? value->As<TPDFNumeric>() : nullptr;
}

// The two-digit number of a version text: its first and third characters ("1.6" gives 16), 0
// when either is missing or no digit.
int VersionNumber(TBytesView version) {
    if (version.size() < 3) return 0;
    const char major = version[0];
    const char minor = version[2];
    if (major < '0' || major > '9' || minor < '0' || minor > '9') return 0;
    return (major - '0') * 10 + (minor - '0');
}

TPDFName* Name(TPDFDocument& document, TBytesView value) {
    return document.Structure().NewName(TBytes(value));
}

TPDFNumeric* Number(TPDFDocument& document, std::int32_t value) {
    return document.Structure().NewNumber(static_cast<double>(value));
}

TPDFString* HexString(TPDFDocument& document, TBytesView value) {
    return document.Structure().NewString(TBytes(value), TPDFStringForm::Hex);
}

} // namespace

std::int32_t MakePermissions(bool print, bool copy, bool modify, bool annotate, bool fillForms,
                             bool accessibility, bool assemble, bool highPrint) {
    const bool switches[] = {print,     copy,          modify,   annotate,
                             fillForms, accessibility, assemble, highPrint};
    std::uint32_t bits = 0;
    for (int k = 0; k < 8; ++k) {
        if (switches[k]) bits |= 1u << k;
    }
    return static_cast<std::int32_t>(bits | ((bits ^ PermissionCheckConstant) & 0xFF) << 16);
}

bool PermissionValueValid(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return ((bits >> 16) & 0xFF) == ((bits ^ PermissionCheckConstant) & 0xFF);
}

std::int32_t PermissionWord(std::uint8_t firstGroup, std::uint8_t secondGroup,
                            TPDFStrength strength) {
    // A level without a switch leaves its bit set (granted); a strength only read has them all.
    const TPDFLevel* level = PDFLevelOf(strength);
    const std::uint8_t switches = level ? level->PermissionSwitches : 0xFF;
    std::int32_t p = -4;
    for (const TPermissionBit& permission : KPermissionBits) {
        const int shift = permission.Second ? 4 : 0;
        if (!(switches & (permission.Group << shift))) continue;
        const std::uint8_t group = permission.Second ? secondGroup : firstGroup;
        if (!(group & permission.Group)) p &= ~permission.Bit;
    }
    return p;
}

void DecodePermissionWord(std::int32_t p, std::uint8_t& firstGroup, std::uint8_t& secondGroup) {
    firstGroup = secondGroup = 0;
    for (const TPermissionBit& permission : KPermissionBits) {
        if (!(p & permission.Bit)) continue;
        (permission.Second ? secondGroup : firstGroup) |= permission.Group;
    }
}

void ReadEncryptionDictionary(TPDFDocument& document) {
    TPDFEncryption& record = document.SecurityHandler().Parameters();
    TPDFSecurityState& state = document.SecurityHandler().State();
    record = TPDFEncryption{};
    // Set first: resolving the entry below parses objects, and their slots ask for the state.
    record.Examined = true;

    TPDFDictionary* trailer = document.Trailer();
    TPDFObject* entry = trailer ? trailer->GetValue("Encrypt", false) : nullptr;
    record.Present = entry != nullptr;
    if (!entry) return;
    if (const auto* reference = entry->As<TPDFIndRef>()) {
        record.DictionaryNumber = reference->ObjectNumber();
        entry = trailer->GetValue("Encrypt", true);
    }
    const TPDFDictionary* dictionary = entry ? entry->As<TPDFDictionary>() : nullptr;
    if (!dictionary) return;

    const auto integer = [&](TBytesView key) {
        return ClampToInt32(dictionary->GetInteger(key, 0));
    };
    const TBytes filter = NameValue(dictionary->GetValue("Filter", true));
    const std::int32_t v = integer("V");
    const std::int32_t r = integer("R");
    const std::int32_t length = integer("Length");
    // P is a 32-bit word; some writers store it as an unsigned number (4294967292 for -4).
    const auto p = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(dictionary->GetInteger("P", 0))));
    const auto take = [&] {
        record.R = r;
        record.V = v;
        record.O = StringValue(*dictionary, "O");
        record.U = StringValue(*dictionary, "U");
        record.P = p;
    };

    if (filter == "Standard") {
        if ((v == 1 || v == 2) && (r == 2 || r == 3)) {
            take();
            record.KeyLength = (v == 2 || r == 3) ? length : 40;
        } else if ((v == 4 && r == 4) || (v == 5 && (r == 5 || r == 6))) {
            if (const TPDFObject* flag = dictionary->GetValue("EncryptMetadata", true)) {
                if (const auto* boolean = flag->As<TPDFBoolean>())
                    record.EncryptMetadata = boolean->Value();
            }
            // The crypt filter dictionaries may be indirect objects of their own.
            const TPDFObject* filters = dictionary->GetValue("CF", true);
            const auto* filtersDictionary = filters ? filters->As<TPDFDictionary>() : nullptr;
            const TPDFObject* standard =
                filtersDictionary ? filtersDictionary->GetValue("StdCF", true) : nullptr;
            const auto* cryptFilter = standard ? standard->As<TPDFDictionary>() : nullptr;
            if (cryptFilter && NameValue(dictionary->GetValue("StrF", true)) == "StdCF" &&
                NameValue(dictionary->GetValue("StmF", true)) == "StdCF") {
                const TBytes method = NameValue(cryptFilter->GetValue("CFM", true));
                // The crypt filter's "Length" counts bytes (16 for 128 bits).
                const TPDFNumeric* filterLength = NumberEntry(*cryptFilter, "Length");
                const std::int32_t filterBits =
                    filterLength ? ClampToInt32(filterLength->IntegerValue() * 8) : 0;
                if (v == 4 && method == "AESV2") {
                    take();
                    record.KeyLength = filterLength ? filterBits : 128;
                    record.Cipher = TPDFCipherKind::AES128;
                    state.Strength = TPDFStrength::AES_128;
                } else if (v == 4 && method == "V2") {
                    take();
                    // Without a crypt filter length the key has the dictionary's own length
                    // (in bits), else 128 bits: writers that leave the crypt filter's length out
                    // mean the 128-bit key of the dictionary's "Length 128".
                    record.KeyLength = filterLength                    ? filterBits
                                       : length >= 40 && length <= 128 ? length
                                                                       : 128;
                } else if (v == 5 && method == "AESV3") {
                    take();
                    record.OE = StringValue(*dictionary, "OE");
                    record.UE = StringValue(*dictionary, "UE");
                    record.Perms = StringValue(*dictionary, "Perms");
                    record.KeyLength = filterLength ? filterBits : 128;
                    record.Cipher = TPDFCipherKind::AES256;
                    state.Strength = AES256StrengthOfRevision(r);
                }
            }
        }
    }

    state.PermissionWord = p;
    DecodePermissionWord(p, state.FirstGroup, state.SecondGroup);
}

void RaiseVersion(TPDFDocument& document, TBytesView version) {
    if (version.size() != 3 || version[1] != '.') return;
    const int wanted = VersionNumber(version);
    if (wanted > 0 && VersionNumber(document.Version()) < wanted)
        document.SetVersion(TBytes(version));
}

void BuildEncryptionDictionary(TPDFDocument& document, TBytes ownerPassword, TBytes userPassword,
                               TPDFStrength strength, std::uint8_t firstGroup,
                               std::uint8_t secondGroup) {
    const TPDFLevel& level = *PDFLevelOf(strength);
    TPDFSecurityState& state = document.SecurityHandler().State();
    state.Clear();
    state.OwnerPassword = std::move(ownerPassword);
    state.UserPassword = std::move(userPassword);
    if (state.OwnerPassword.empty()) state.OwnerPassword = state.UserPassword;
    state.FirstGroup = firstGroup;
    state.SecondGroup = secondGroup;
    state.Strength = strength;
    state.OwnerAuthenticated = true;
    state.UserAuthenticated = false;
    state.PreparedForEncryption = true;
    state.PermissionWord = PermissionWord(firstGroup, secondGroup, strength);

    const TPDFArray* identifier = document.FileIdentifier();
    const TPDFString* first = identifier->ItemAt(0)->As<TPDFString>();
    ComputeKeysAndEntries(document, first->Value());

    // Everything present now is in clear and is encrypted when the document is saved.
    for (const auto& slot : document.Slots()) slot->Plain = true;

    TPDFDictionary* trailer = document.Trailer();
    trailer->RemoveKey("Encrypt");
    TPDFDictionary* dictionary = document.Structure().NewDictionary();
    dictionary->SetValue("Filter", Name(document, "Standard"));
    dictionary->SetValue("V", Number(document, level.V));
    dictionary->SetValue("R", Number(document, level.R));
    // V 1 is 40 bits by definition and has no Length.
    if (level.V > 1) dictionary->SetValue("Length", Number(document, level.KeyBits));
    if (!level.CryptFilterMethod.empty()) {
        dictionary->SetValue("StrF", Name(document, "StdCF"));
        dictionary->SetValue("StmF", Name(document, "StdCF"));
        TPDFDictionary* cryptFilter = document.Structure().NewDictionary();
        cryptFilter->SetValue("AuthEvent", Name(document, "DocOpen"));
        // The crypt filter's length counts bytes.
        cryptFilter->SetValue("Length", Number(document, level.KeyBits / 8));
        cryptFilter->SetValue("CFM", Name(document, level.CryptFilterMethod));
        TPDFDictionary* filters = document.Structure().NewDictionary();
        filters->SetValue("StdCF", cryptFilter);
        dictionary->SetValue("CF", filters);
    }
    dictionary->SetValue("O", HexString(document, state.ComputedO));
    dictionary->SetValue("U", HexString(document, state.ComputedU));
    if (level.Cipher == TPDFCipherKind::AES256) {
        dictionary->SetValue("OE", HexString(document, state.ComputedOE));
        dictionary->SetValue("UE", HexString(document, state.ComputedUE));
        dictionary->SetValue("Perms", HexString(document, state.ComputedPerms));
    }
    dictionary->SetValue("P", Number(document, state.PermissionWord));

    TPDFIndRef* reference = document.AddReferencedObject(dictionary);
    trailer->SetValue("Encrypt", reference);
    TPDFEncryption& record = document.SecurityHandler().Parameters();
    record.Examined = false; // the next EncryptionState reads the new dictionary back
    record.DictionaryNumber = reference->ObjectNumber();
}

bool RemoveEncryption(TPDFDocument& document) {
    if (document.EncryptionState() != 1) return false;
    if (!document.UserAuthenticated() && !document.OwnerAuthenticated()) return false;
    for (const auto& slot : document.Slots()) slot->SlotValue();
    const std::int32_t number = document.SecurityHandler().Parameters().DictionaryNumber;
    if (TPDFIndObj* slot = number > 0 ? document.FindSlot(number) : nullptr)
        slot->SetValue(document.Structure().NewNull());
    document.Trailer()->RemoveKey("Encrypt");
    document.SecurityHandler().Reset();
    for (const auto& slot : document.Slots()) slot->Plain = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The document's side

int TPDFDocument::EncryptionState() {
    const TPDFEncryption& parameters = FSecurityHandler->Parameters();
    if (!parameters.Examined) ReadEncryptionDictionary(*this);
    if (!parameters.Present) return 0;
    return parameters.V != 0 ? 1 : 2;
}

const TPDFEncryption& TPDFDocument::EncryptionParameters() {
    EncryptionState();
    return FSecurityHandler->Parameters();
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
    BuildEncryptionDictionary(*this, std::move(*ownerBytes), std::move(*userBytes), code,
                              static_cast<std::uint8_t>(bits & 0x0F),
                              static_cast<std::uint8_t>((bits >> 4) & 0x0F));
    return 0;
}

} // namespace vellix
