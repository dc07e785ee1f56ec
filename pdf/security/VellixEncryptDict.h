// The encryption dictionary of the standard security handler: reading it into the document's
// record, the permission value and the P word (ISO 32000-1 7.6.3.2, Table 22), and preparing a
// document in clear for encryption.
#pragma once

#include "pdf/document/VellixDocument.h"
#include "pdf/objects/VellixBytes.h"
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

// Fills the document's record from the trailer's "Encrypt" entry and sets the examined flag.
// Called through TPDFDocument::EncryptionState.
void ReadEncryptionDictionary(TPDFDocument& document);

// Raises the document's version to version ("1.6", say) when it is lower; never lowers it.
void RaiseVersion(TPDFDocument& document, TBytesView version);

// The document's side of EncryptDocument: the keys and password entries, every slot marked as
// in clear, and the new encryption dictionary as an indirect object that the trailer's
// "Encrypt" refers to.
// An empty owner password means the owner password is the user password, at every revision: a
// file whose owner entries came from the empty password would open without any password.
// strength is one of the levels of PDFLevels.
void BuildEncryptionDictionary(TPDFDocument& document, TBytes ownerPassword, TBytes userPassword,
                               TPDFStrength strength, std::uint8_t firstGroup,
                               std::uint8_t secondGroup);

// Takes the encryption off an opened document: every object is decrypted, the encryption
// dictionary becomes null and the trailer loses "Encrypt", so that the next save writes the
// document in clear. False, changing nothing, unless the document is encrypted in a supported
// way and was opened with a password.
bool RemoveEncryption(TPDFDocument& document);

} // namespace vellix
