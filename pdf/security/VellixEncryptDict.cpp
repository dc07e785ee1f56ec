/*
 * Reads and writes the standard security handler's encryption dictionary and converts between
 * permission switches, the P word and two 4-bit permission groups. ReadEncryptionDictionary fills
 * a TPDFEncryption only when V, R and, for V 4 and 5, the StdCF crypt filter form a supported
 * combination, and it always sets the state's permission word and groups. MakeEncryptionDictionary
 * does the reverse, building entries from a prepared state's level and computed strings.
 * PermissionWord and DecodePermissionWord share the KPermissionBits table, so a group bit maps to
 * the same P bit in both directions.
 */
#include "pdf/security/VellixEncryptDict.h"

#include "pdf/security/VellixLevels.h"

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
// Both PermissionWord and DecodePermissionWord walk this table, so the P bit of a group bit is
// defined here only once.
constexpr TPermissionBit KPermissionBits[] = {
    {false, 1, KPrint},    {false, 2, KCopy},         {false, 4, KModify},  {false, 8, KAnnotate},
    {true, 1, KFillForms}, {true, 2, KAccessibility}, {true, 4, KAssemble}, {true, 8, KHighPrint},
};

// Out-of-range integers from a file saturate instead of wrapping, e.g. 5000000000 becomes
// 2147483647.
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

TPDFName* Name(TPDFStructure& structure, TBytesView value) {
    return structure.NewName(TBytes(value));
}

TPDFNumeric* Number(TPDFStructure& structure, std::int32_t value) {
    return structure.NewNumber(static_cast<double>(value));
}

TPDFString* HexString(TPDFStructure& structure, TBytesView value) {
    return structure.NewString(TBytes(value), TPDFStringForm::Hex);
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
    // Shift binds tighter than OR, so the check byte lands in bits 16 to 23. Example: print and
    // copy give bits 3, 3 ^ 0xA5 = 0xA6, result 0x00A60003; bits 24 to 31 stay clear, so the value
    // is never negative.
    return static_cast<std::int32_t>(bits | ((bits ^ PermissionCheckConstant) & 0xFF) << 16);
}

bool PermissionValueValid(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    // Only bits 16 to 23 are compared with bits 0 to 7; bits 8 to 15 and 24 to 31 are not checked.
    return ((bits >> 16) & 0xFF) == ((bits ^ PermissionCheckConstant) & 0xFF);
}

std::int32_t PermissionWord(std::uint8_t firstGroup, std::uint8_t secondGroup,
                            TPDFStrength strength) {
    // A level without a switch leaves its bit set (granted); a strength only read has them all.
    const TPDFLevel* level = PDFLevelOf(strength);
    const std::uint8_t switches = level ? level->PermissionSwitches : 0xFF;
    // -4 has every bit set except the two lowest, so every permission starts granted and is only
    // cleared below.
    std::int32_t p = -4;
    for (const TPermissionBit& permission : KPermissionBits) {
        const int shift = permission.Second ? 4 : 0;
        // The level's switch byte holds the first group in its low nibble and the second in its
        // high nibble. Example: with switches 0x0F, fill forms tests 0x10, is skipped and bit 256
        // stays set.
        if (!(switches & (permission.Group << shift))) continue;
        const std::uint8_t group = permission.Second ? secondGroup : firstGroup;
        // Example: firstGroup 1 (print only) with the second group granted clears 8, 16 and 32,
        // giving 0xFFFFFFC4, which is -60.
        if (!(group & permission.Group)) p &= ~permission.Bit;
    }
    return p;
}

void DecodePermissionWord(std::int32_t p, std::uint8_t& firstGroup, std::uint8_t& secondGroup) {
    firstGroup = secondGroup = 0;
    for (const TPermissionBit& permission : KPermissionBits) {
        // A set P bit grants its group bit; bits outside the table are ignored, so p = -4 gives 15
        // in both groups.
        if (!(p & permission.Bit)) continue;
        (permission.Second ? secondGroup : firstGroup) |= permission.Group;
    }
}

void ReadEncryptionDictionary(const TPDFDictionary& dictionary, std::int32_t dictionaryNumber,
                              TPDFEncryption& record, TPDFSecurityState& state) {
    // Resetting first means an unsupported dictionary leaves V 0, Cipher RC4 and empty strings.
    record = TPDFEncryption{};
    record.DictionaryNumber = dictionaryNumber;
    const auto integer = [&](TBytesView key) {
        // Missing keys read as 0, which matches no supported V or R.
        return ClampToInt32(dictionary.GetInteger(key, 0));
    };
    const std::int32_t v = integer("V");
    const std::int32_t r = integer("R");
    const std::int32_t length = integer("Length");
    // P is a 32-bit word; some writers store it as an unsigned number (4294967292 for -4).
    const auto p = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(dictionary.GetInteger("P", 0))));
    // The record receives O, U and P only once a supported combination is matched; the state still
    // receives P below in every case.
    const auto take = [&] {
        record.R = r;
        record.V = v;
        record.O = StringValue(dictionary, "O");
        record.U = StringValue(dictionary, "U");
        record.P = p;
    };

    if ((v == 1 || v == 2) && (r == 2 || r == 3)) {
        take();
        // V 1 with R 2 is 40 bits whatever Length says; otherwise Length is taken as stored, e.g.
        // V 2, R 3, Length 128 gives 128.
        record.KeyLength = (v == 2 || r == 3) ? length : 40;
    } else if ((v == 4 && r == 4) || (v == 5 && (r == 5 || r == 6))) {
        if (const TPDFObject* flag = dictionary.GetValue("EncryptMetadata", true)) {
            if (const auto* boolean = flag->As<TPDFBoolean>())
                record.EncryptMetadata = boolean->Value();
        }
        // The crypt filter dictionaries may be indirect objects of their own.
        const TPDFObject* filters = dictionary.GetValue("CF", true);
        const auto* filtersDictionary = filters ? filters->As<TPDFDictionary>() : nullptr;
        const TPDFObject* standard =
            filtersDictionary ? filtersDictionary->GetValue("StdCF", true) : nullptr;
        const auto* cryptFilter = standard ? standard->As<TPDFDictionary>() : nullptr;
        // Both strings and streams must use StdCF; any other filter name leaves the record
        // unrecognised.
        if (cryptFilter && NameValue(dictionary.GetValue("StrF", true)) == "StdCF" &&
            NameValue(dictionary.GetValue("StmF", true)) == "StdCF") {
            const TBytes method = NameValue(cryptFilter->GetValue("CFM", true));
            // The crypt filter's "Length" counts bytes (16 for 128 bits).
            const TPDFNumeric* filterLength = NumberEntry(*cryptFilter, "Length");
            // Example: a crypt filter Length of 16 gives 128 bits.
            const std::int32_t filterBits =
                filterLength ? ClampToInt32(filterLength->IntegerValue() * 8) : 0;
            if (v == 4 && method == "AESV2") {
                take();
                record.KeyLength = filterLength ? filterBits : 128;
                record.Cipher = TPDFCipherKind::AES128;
                // Only the AES branches set state.Strength; the V2 branch leaves it as it was.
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
                record.OE = StringValue(dictionary, "OE");
                record.UE = StringValue(dictionary, "UE");
                record.Perms = StringValue(dictionary, "Perms");
                record.KeyLength = filterLength ? filterBits : 128;
                record.Cipher = TPDFCipherKind::AES256;
                // R 5 and R 6 are both accepted here, and the strength records which revision's
                // password hash applies.
                state.Strength = AES256StrengthOfRevision(r);
            }
        }
    }

    // This runs for unrecognised dictionaries too, so the permission word and groups always
    // reflect the stored P.
    state.PermissionWord = p;
    DecodePermissionWord(p, state.FirstGroup, state.SecondGroup);
}

TPDFDictionary* MakeEncryptionDictionary(TPDFStructure& structure, const TPDFSecurityState& state) {
    // state.Strength must have a row in the level table; the result is dereferenced without a
    // check.
    const TPDFLevel& level = *PDFLevelOf(state.Strength);
    TPDFDictionary* dictionary = structure.NewDictionary();
    dictionary->SetValue("Filter", Name(structure, "Standard"));
    dictionary->SetValue("V", Number(structure, level.V));
    dictionary->SetValue("R", Number(structure, level.R));
    // V 1 is 40 bits by definition and has no Length.
    if (level.V > 1) dictionary->SetValue("Length", Number(structure, level.KeyBits));
    // Only levels with a crypt filter method get CF, StrF and StmF; the others are described by V,
    // R and Length alone.
    if (!level.CryptFilterMethod.empty()) {
        dictionary->SetValue("StrF", Name(structure, "StdCF"));
        dictionary->SetValue("StmF", Name(structure, "StdCF"));
        TPDFDictionary* cryptFilter = structure.NewDictionary();
        cryptFilter->SetValue("AuthEvent", Name(structure, "DocOpen"));
        // The crypt filter's length counts bytes.
        cryptFilter->SetValue("Length", Number(structure, level.KeyBits / 8));
        cryptFilter->SetValue("CFM", Name(structure, level.CryptFilterMethod));
        TPDFDictionary* filters = structure.NewDictionary();
        filters->SetValue("StdCF", cryptFilter);
        dictionary->SetValue("CF", filters);
    }
    dictionary->SetValue("O", HexString(structure, state.ComputedO));
    dictionary->SetValue("U", HexString(structure, state.ComputedU));
    // Only AES-256 levels write OE, UE and Perms, which hold the wrapped file key and the
    // encrypted permission block.
    if (level.Cipher == TPDFCipherKind::AES256) {
        dictionary->SetValue("OE", HexString(structure, state.ComputedOE));
        dictionary->SetValue("UE", HexString(structure, state.ComputedUE));
        dictionary->SetValue("Perms", HexString(structure, state.ComputedPerms));
    }
    // P is written as a signed number, e.g. -60, which ReadEncryptionDictionary reads back as the
    // same 32-bit word.
    dictionary->SetValue("P", Number(structure, state.PermissionWord));
    return dictionary;
}

} // namespace vellix
