// The encryption dictionary of the standard security handler: reading it into the handler's
// parameters, the permission value and the P word (ISO 32000-1 7.6.3.2, Table 22), and the
// dictionary of a document prepared for encryption.
#pragma once

#include "pdf/objects/VellixBytes.h"
#include "pdf/objects/VellixStructure.h"
#include "pdf/security/VellixEncryption.h"

#include <cstdint>

namespace vellix {

// The check byte of a permission value is its low byte XORed with this constant, so that
// EncryptDocument refuses values that MakePermissions did not make (an application passing the
// raw switch bits, say). Any fixed value with bits set in both halves will do.
inline constexpr std::uint8_t PermissionCheckConstant = 0xA5;

// Error codes of EncryptDocument (0 is success).
inline constexpr int EncryptErrorStrength = 101;           // no level has the strength code
inline constexpr int EncryptErrorPermissions = 102;        // check byte does not match
inline constexpr int EncryptErrorEncrypted = 103;          // the document is already encrypted
inline constexpr int EncryptErrorPasswordCharacter = 104;  // no PDFDocEncoding byte for a character
inline constexpr int EncryptErrorPasswordProhibited = 105; // SASLprep refuses the password

// The permission value of eight switches: bits 0 to 7 print, copy, modify, annotate, fill forms,
// copy for accessibility, assemble, high-quality print; bits 16 to 23 the check byte.
std::int32_t MakePermissions(bool print, bool copy, bool modify, bool annotate, bool fillForms,
                             bool accessibility, bool assemble, bool highPrint);

// Whether bits 16 to 23 of a permission value are the check byte of bits 0 to 7.
bool PermissionValueValid(std::int32_t value);

// The P word of the permission groups (TPDFSecurityState) for a strength code: -4 with the
// bits of the withheld permissions cleared. Bits of switches the level lacks (the second group
// at 40-bit RC4, revision 2) stay set.
std::int32_t PermissionWord(std::uint8_t firstGroup, std::uint8_t secondGroup,
                            TPDFStrength strength);

// The permission groups that a P word grants.
void DecodePermissionWord(std::int32_t p, std::uint8_t& firstGroup, std::uint8_t& secondGroup);

// Reads a dictionary of the standard handler into parameters (V 0 for a configuration it does
// not support) and sets the working state's permission word and groups (and the level, for AES)
// from it. dictionaryNumber is the dictionary's object number when the trailer refers to it.
void ReadEncryptionDictionary(const TPDFDictionary& dictionary, std::int32_t dictionaryNumber,
                              TPDFEncryption& parameters, TPDFSecurityState& state);

// The encryption dictionary of a state prepared for encryption (its level, permission word and
// computed entries), made in structure. The strings are its entries exactly: the dictionary is
// never encrypted.
TPDFDictionary* MakeEncryptionDictionary(TPDFStructure& structure, const TPDFSecurityState& state);

} // namespace vellix
