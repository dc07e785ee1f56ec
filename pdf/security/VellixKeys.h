// Keys and password entries of the standard security handler: ISO 32000-1 7.6.3.3, Algorithms 1
// to 7, for revisions 2 to 4 (RC4 and AES-128); the AES-256 handler of revision 5; and ISO
// 32000-2 7.6.4.3, Algorithms 2.A and 2.B, for reading revision 6.
#pragma once

#include "pdf/objects/VellixBytes.h"
#include "pdf/security/VellixEncryption.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vellix {

// The password padding string of Algorithm 2 step (a).
inline constexpr std::string_view PasswordPadding{
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32};

// Password bytes that count: revisions 2 to 4 use the first 32, revisions 5 and 6 the first 127.
inline constexpr std::size_t MaxPasswordBytes = 32;
inline constexpr std::size_t MaxAES256PasswordBytes = 127;

// The padded password of Algorithm 2 step (a): the first 32 bytes of the password followed by
// the padding string, 32 bytes in all.
TBytes PadPassword(TBytesView password);

// The key length n in bytes of the RC4 and AES-128 algorithms for a strength code: the level's
// key length (5 for 40-bit RC4, 16 for 128-bit RC4 and AES-128), keyLengthBits / 8 for the RC4
// keys of 41 to 127 bits.
std::size_t KeyBytes(TPDFStrength strength, std::int32_t keyLengthBits);

// Whether the revision-3 rules apply (50 extra MD5 passes, 20 RC4 passes, the 16-byte U
// check): for every strength but 40-bit RC4, and for any key when the revision is 3 or more.
bool UsesRevision3Rules(TPDFStrength strength, std::int32_t revision);

// Algorithm 3 steps (a) to (d): the RC4 key that encrypts the O entry, n bytes. An empty owner
// password is replaced by the user password.
TBytes ComputeOwnerKey(TBytesView owner, TBytesView user, std::size_t n, bool revision3);

// Algorithm 3 steps (e) to (g): the O entry, 32 bytes.
TBytes ComputeOEntry(TBytesView ownerKey, TBytesView user, bool revision3);

// Algorithm 7 step (b): the padded user password that an O entry holds, given the owner key.
TBytes RecoverUserPassword(TBytesView ownerKey, TBytesView o, bool revision3);

// Algorithm 2: the file key, n bytes, from the user password, the O entry, the permission word,
// the file identifier and whether metadata is encrypted.
TBytes ComputeFileKey(TBytesView user, TBytesView o, std::int32_t p, TBytesView fileIdentifier,
                      bool encryptMetadata, std::size_t n, bool revision3);

// Algorithms 4 (revision-2 rules) and 5 (revision-3 rules): the U entry, 32 bytes; the last 16
// bytes of a revision-3 entry are zeros.
TBytes ComputeUEntry(TBytesView fileKey, TBytesView fileIdentifier, bool revision3);

// ISO 32000-2 Algorithm 2.B: the 32-byte hash of revision 6. userKey is empty when a user password
// is hashed and the 48-byte U entry when an owner password is.
TBytes Revision6Hash(TBytesView password, TBytesView salt, TBytesView userKey = {});

// --- On the standard handler's parameters and working state ---------------------------------

// From the working state's passwords, strength code and permission word, the parameters' revision
// and EncryptMetadata, and the file identifier: the file key and the computed O and U entries.
// The computed O is kept when it is not empty (the password checks put the file's O there). For
// AES-256 it calls ComputeAES256Entries instead.
void ComputeKeysAndEntries(TPDFSecurityState& state, const TPDFEncryption& parameters,
                           TBytesView fileIdentifier);

// AES-256: a new random file key and the entries O, U, OE, UE and Perms, hashed as the
// revision of the working state's strength asks (5 or 6).
void ComputeAES256Entries(TPDFSecurityState& state);

// The password checks (Algorithms 6 and 7; 2.A for AES-256) of a file with these parameters and
// identifier. On success the file key of the working state is the document's key.
bool CheckUserPassword(const TPDFEncryption& parameters, TPDFSecurityState& state,
                       TBytesView fileIdentifier, TBytesView password);
bool CheckOwnerPassword(const TPDFEncryption& parameters, TPDFSecurityState& state,
                        TBytesView fileIdentifier, TBytesView password);

// Algorithm 1: the key of one indirect object from the file key and the parameters' cipher;
// empty for the encryption dictionary itself (it is never encrypted) and while no file key is
// known.
TBytes ObjectKey(const TPDFEncryption& parameters, TBytesView fileKey, std::int32_t number,
                 std::int32_t generation);

} // namespace vellix
