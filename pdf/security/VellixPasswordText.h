// The bytes of passwords, per strength: revisions 2 to 4 store 8-bit PDFDocEncoding text
// (ISO 32000-1 7.6.3.3), revisions 5 and 6 the UTF-8 of the password prepared with SASLprep
// (RFC 4013; ISO 32000-2 7.6.4.3.3), at most 127 bytes, cut at byte 127 even inside a
// character, as the standard and other readers cut it.
#pragma once

#include "pdf/objects/VellixBytes.h"
#include "pdf/security/VellixEncryption.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellix {

// Whether a password can be written at a strength code: 0 when it can; 104 when a character
// has no byte in PDFDocEncoding (RC4 and AES-128); 105 when SASLprep refuses it (AES-256).
// `offending`, when given, receives the first refused character (empty for a refusal by the
// bidirectional rule).
std::int32_t CheckPasswordForStrength(std::u16string_view password, std::int32_t strength,
                                      std::u16string* offending = nullptr);

// The bytes a new encryption dictionary is made from; nothing when CheckPasswordForStrength
// refuses the password (no character is ever replaced by "?").
std::optional<TBytes> PasswordBytesForWriting(std::u16string_view password, TPDFStrength strength);

// The byte forms tried, in order, when a document is opened with a password (duplicates left
// out): for RC4 and AES-128 PDFDocEncoding, then the Windows-1252 of files whose writers took
// the code page; for AES-256 the SASLprep form, then the UTF-8 as typed, then Windows-1252.
// AES-256 forms are cut at byte 127, as readers cut them, even inside a character; each is
// followed by its cut at the last whole character, which earlier versions of this program
// wrote.
std::vector<TBytes> PasswordCandidates(std::u16string_view password, bool aes256);

} // namespace vellix
