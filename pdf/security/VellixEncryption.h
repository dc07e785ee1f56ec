// What the security handlers work with: the encryption parameters read from a document's
// encryption dictionary, and the standard handler's working state (passwords, permission word,
// computed password entries, file key, authentication).
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <cstdint>

namespace vellix {

// Cipher of a document's strings and streams.
enum class TPDFCipherKind : std::uint8_t { RC4 = 0, AES128 = 1, AES256 = 2 };

// The level a document is encrypted (or to be encrypted) at. The values of the first five are
// the strength codes of EncryptDocument; what each writes is its row of PDFLevels
// (VellixLevels.h).
enum class TPDFStrength : std::uint8_t {
    RC4_40 = 0,
    RC4_128 = 1,
    AES_128 = 2,
    AES_256_R5 = 3,
    AES_256_R6 = 4,
    RC4_Other = 5, // read only: RC4 keys of 41 to 127 bits
};

// The encryption parameters as read from the document's encryption dictionary; all zero for a
// document in clear and for a handler the library does not support.
struct TPDFEncryption {
    std::int32_t KeyLength = 0; // in bits
    std::int32_t R = 0;
    std::int32_t V = 0; // 0: no supported configuration was recognised
    TBytes O, U, OE, UE, Perms;
    std::int32_t P = 0; // the permission word as stored
    TPDFCipherKind Cipher = TPDFCipherKind::RC4;
    // The encryption dictionary's object number when the trailer refers to it, else 0: that
    // object is never encrypted.
    std::int32_t DictionaryNumber = 0;
    bool EncryptMetadata = true;
};

// What the standard handler works with: set by the password checks when a document is opened,
// and when a document is prepared for encryption.
struct TPDFSecurityState {
    TPDFSecurityState() = default;
    TPDFSecurityState(const TPDFSecurityState&) = delete;
    TPDFSecurityState& operator=(const TPDFSecurityState&) = delete;
    ~TPDFSecurityState() { Clear(); }

    // Wipes the passwords and keys and returns every field to its initial value.
    void Clear();

    TBytes OwnerPassword, UserPassword; // password bytes
    // The level; for AES-256 its revision also chooses the hash of the password entries: 5
    // SHA-256, 6 Algorithm 2.B.
    TPDFStrength Strength = TPDFStrength::RC4_40;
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
