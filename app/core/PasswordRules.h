// What a run's passwords can protect: whether each password fits the chosen level, and whether
// the withheld permissions are really withheld. Both front ends ask these before any file is
// touched, so that no run reports "encrypted" for a weaker protection than the user chose.
#pragma once

#include "core/EncryptionChoice.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sealdoc {

// Why a password cannot be used at a level, as a sentence that names the password ("user" or
// "owner"), the level and the way out; nothing when it can. RC4 and 128-bit AES store
// passwords as 8-bit PDFDocEncoding text, so a character outside it (Cyrillic, Greek, CJK...)
// is refused instead of silently becoming "?"; 256-bit AES takes any character that SASLprep
// allows. The password is used as the run uses it (trimmed).
std::optional<std::string> PasswordProblem(std::u16string_view password, TEncryptionLevel level,
                                           std::string_view role);

// The warning for a run whose owner password is empty while some permission is withheld: the
// user password then grants every permission, so anyone who can open a document can lift the
// restrictions. Nothing when the owner password is set or nothing is withheld.
std::optional<std::string> UnprotectedPermissionsWarning(std::u16string_view ownerPassword,
                                                         const TPermissions& permissions,
                                                         TEncryptionLevel level);

// At 40-bit RC4 some switches do not exist and follow others: one note for each permission
// whose asked value the level cannot keep ("fill-forms follows annotate at rc4-40 ..."). Empty
// at the other levels.
std::vector<std::string> LevelPermissionNotes(const TPermissions& asked, TEncryptionLevel level);

} // namespace sealdoc
