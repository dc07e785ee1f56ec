// The encryption a run applies: the level and the eight permission switches readers keep.
#pragma once

#include "Vellix0816.h"
#include "core/EncryptionLevels.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sealdoc {

// Shorthands of the level table (EncryptionLevels.h).
// "rc4-40", "rc4-128", "aes-128", "aes-256", "aes-256-r5"; "unknown" for a value of no level.
std::string_view LevelName(TEncryptionLevel level);
// The offered level of a command-line name ("aes-256-r5" is not offered).
std::optional<TEncryptionLevel> LevelFromName(std::string_view name);
// "40-bit RC4", "128-bit RC4", "128-bit AES", "256-bit AES", as the desktop program names them.
std::string_view LevelCaption(TEncryptionLevel level);
// Whether level is one of the facade's levels (a value cast from a stored integer may not be).
bool LevelIsKnown(TEncryptionLevel level);
// Whether the level stores passwords as 8-bit text (every level but AES-256).
bool LevelHasEightBitPasswords(TEncryptionLevel level);

// The permission switches. HighQualityPrint counts only together with Print: printing not
// allowed means no printing at any quality.
struct TPermissions {
    bool Print = false;
    bool Copy = false;
    bool Modify = false;
    bool Annotate = false;
    bool FillForms = false;
    bool Accessibility = false;
    bool Assemble = false;
    bool HighQualityPrint = false;

    bool operator==(const TPermissions&) const = default;
};

// The permission value for EncryptDocument (the facade's MakePermissions of the switches).
std::int32_t PermissionValue(const TPermissions& permissions);

// The switches of a permission value (the facade's MakePermissions form).
TPermissions PermissionsOfValue(std::int32_t value);

// The switches that a document's permission word (its /P entry) grants, read the way
// readers do for the given security handler revision: revision 2 has no bits for form
// filling, accessibility, assembly or quality; annotating, copying, modifying and printing
// cover them there.
TPermissions PermissionsOfWord(std::int32_t p, std::int32_t revision);

// The switches readers really get at a level: at 40-bit RC4 (revision 2) fill forms follows
// annotate, accessibility follows copy, assemble follows modify and high-quality print follows
// print; elsewhere the switches as given (high-quality print only together with print).
TPermissions EffectivePermissions(const TPermissions& asked, TEncryptionLevel level);

// The words of a permission list, in the order of the switches: "print", "print-high",
// "copy", "modify", "annotate", "fill-forms", "accessibility", "assemble".
inline constexpr std::string_view PermissionWords[] = {
    "print", "print-high", "copy", "modify", "annotate", "fill-forms", "accessibility", "assemble"};
bool PermissionByWord(const TPermissions& permissions, std::string_view word);
// Sets the switch of a word; false for an unknown word.
bool SetPermissionByWord(TPermissions& permissions, std::string_view word);

} // namespace sealdoc
