// The levels the standard security handler writes, one row each: what a save at a level puts in
// the encryption dictionary, how it turns passwords into bytes, the version it needs and the
// permission switches its P word can hold. Everything that writes or checks a level reads it
// from here.
#pragma once

#include "pdf/security/VellixEncryption.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

namespace vellix {

// How a level turns a password into bytes.
enum class TPDFPasswordForm : std::uint8_t {
    PdfDocEncoding = 0, // 8-bit PDFDocEncoding text, the first 32 bytes count (revisions 2 to 4)
    SaslPrepUtf8 = 1,   // SASLprep, then UTF-8, the first 127 bytes count (revisions 5 and 6)
};

struct TPDFLevel {
    TPDFStrength Strength;
    std::int32_t V;
    std::int32_t R;
    TPDFCipherKind Cipher;
    std::int32_t KeyBits;
    // The crypt filter method of the StdCF filter; empty where V 1 and 2 have no crypt filters.
    std::string_view CryptFilterMethod;
    TPDFPasswordForm PasswordForm;
    // The version a save raises the document to; empty where the version is left as it is.
    std::string_view MinimumVersion;
    // The switches of a permission value (its low byte) that the P word can hold: revision 2
    // has bits for print, copy, modify and annotate only.
    std::uint8_t PermissionSwitches;
};

inline constexpr TPDFLevel PDFLevels[] = {
    {TPDFStrength::RC4_40, 1, 2, TPDFCipherKind::RC4, 40, "", TPDFPasswordForm::PdfDocEncoding, "",
     0x0F},
    {TPDFStrength::RC4_128, 2, 3, TPDFCipherKind::RC4, 128, "", TPDFPasswordForm::PdfDocEncoding,
     "", 0xFF},
    {TPDFStrength::AES_128, 4, 4, TPDFCipherKind::AES128, 128, "AESV2",
     TPDFPasswordForm::PdfDocEncoding, "1.6", 0xFF},
    {TPDFStrength::AES_256_R5, 5, 5, TPDFCipherKind::AES256, 256, "AESV3",
     TPDFPasswordForm::SaslPrepUtf8, "1.7", 0xFF},
    {TPDFStrength::AES_256_R6, 5, 6, TPDFCipherKind::AES256, 256, "AESV3",
     TPDFPasswordForm::SaslPrepUtf8, "1.7", 0xFF},
};

// The row of a strength; nothing for one that is only read (RC4_Other).
constexpr const TPDFLevel* PDFLevelOf(TPDFStrength strength) {
    for (const TPDFLevel& level : PDFLevels)
        if (level.Strength == strength) return &level;
    return nullptr;
}

// The rows are in the order of their strength codes, so a code indexes its row.
static_assert([] {
    for (std::size_t i = 0; i < std::size(PDFLevels); ++i)
        if (static_cast<std::size_t>(PDFLevels[i].Strength) != i) return false;
    return true;
}());

// The strength of a code of EncryptDocument (a row of PDFLevels); nothing for any other code.
constexpr std::optional<TPDFStrength> StrengthOfCode(std::int32_t code) {
    if (code < 0 || code >= static_cast<std::int32_t>(std::size(PDFLevels))) return std::nullopt;
    return static_cast<TPDFStrength>(code);
}

// Whether a strength encrypts with AES-256 (either revision).
constexpr bool IsAES256(TPDFStrength strength) {
    const TPDFLevel* level = PDFLevelOf(strength);
    return level && level->Cipher == TPDFCipherKind::AES256;
}

// The AES-256 strength of a revision read from a file: 6, else 5.
constexpr TPDFStrength AES256StrengthOfRevision(std::int32_t revision) {
    return revision == 6 ? TPDFStrength::AES_256_R6 : TPDFStrength::AES_256_R5;
}

} // namespace vellix
