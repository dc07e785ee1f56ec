// The state of the standard security handler (TPDFSecurityHandler): the record read from a
// document's encryption dictionary and the handler's working state (passwords, permission word,
// computed password entries, file key, authentication).
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <cstdint>
#include <optional>

namespace vellix {

// Cipher of a document's strings and streams.
enum class TPDFCipherKind : std::uint8_t { RC4 = 0, AES128 = 1, AES256 = 2 };

// The cipher and key length a document is encrypted (or to be encrypted) with. The values of
// the first five are the strength codes of EncryptDocument.
enum class TPDFStrength : std::uint8_t {
    RC4_40 = 0,     // written as V 1, R 2; 5-byte key
    RC4_128 = 1,    // written as V 2, R 3; 16-byte key
    AES_128 = 2,    // written as V 4, R 4, crypt filter AESV2
    AES_256 = 3,    // written as V 5, R 5, crypt filter AESV3
    AES_256_R6 = 4, // written as V 5, R 6, crypt filter AESV3
    RC4_Other = 5,  // read only: RC4 keys of 41 to 127 bits
};

// The strength of a code of EncryptDocument (0 to 4); nothing for any other code.
inline constexpr std::optional<TPDFStrength> StrengthOfCode(std::int32_t code) {
    if (code < 0 || code > static_cast<std::int32_t>(TPDFStrength::AES_256_R6))
        return std::nullopt;
    return static_cast<TPDFStrength>(code);
}

// The encryption parameters as read from the document's encryption dictionary.
struct TPDFEncryption {
    bool Present = false;       // the trailer has an "Encrypt" entry
    bool Examined = false;      // the entry has been read into this record
    std::int32_t KeyLength = 0; // in bits
    std::int32_t R = 0;
    std::int32_t V = 0; // 0: no supported configuration was recognised
    TBytes O, U, OE, UE, Perms;
    std::int32_t P = 0; // the permission word as stored
    TPDFCipherKind Cipher = TPDFCipherKind::RC4;
    // The encryption dictionary's object number when the trailer refers to it, else 0.
    std::int32_t DictionaryNumber = 0;
    bool EncryptMetadata = true;
};

// What the handler works with: set by the password checks when a document is opened, and by
// EncryptDocument when it is prepared for encryption.
struct TPDFSecurityState {
    TPDFSecurityState() = default;
    TPDFSecurityState(const TPDFSecurityState&) = delete;
    TPDFSecurityState& operator=(const TPDFSecurityState&) = delete;
    ~TPDFSecurityState() { Clear(); }

    // Wipes the passwords and keys and returns every field to its initial value.
    void Clear();

    TBytes OwnerPassword, UserPassword; // password bytes
    // The cipher and key length; AES-256 is TPDFStrength::AES_256 whichever revision it has.
    TPDFStrength Strength = TPDFStrength::RC4_40;
    // The revision whose hash makes new AES-256 entries: 5 (SHA-256) or 6 (Algorithm 2.B).
    std::int32_t AES256Revision = 6;
    std::int32_t PermissionWord = 0; // the P used in the key and written to the dictionary
    // Permission groups of the P word: first print 1, copy 2, modify 4, annotate 8; second
    // fill forms 1, copy for accessibility 2, assemble 4, high-quality print 8.
    std::uint8_t FirstGroup = 0, SecondGroup = 0;
    TBytes ComputedO, ComputedU, ComputedOE, ComputedUE, ComputedPerms;
    TBytes FileKey;
    bool UserAuthenticated = false;
    bool OwnerAuthenticated = false;
    // Set by EncryptDocument: the passwords above are the ones the next save writes with
    // (not ones that opened the document).
    bool PreparedForEncryption = false;
};

} // namespace vellix
