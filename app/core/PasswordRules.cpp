/*
 * Turns the vellix password check and the level tables into sentences for the user.
 * PasswordProblem trims the password, has vellix judge it against the level, and words the refusal
 * by its kind and by whether a character was named. The two permission functions compare what was
 * asked with what the level will actually store. UnprotectedPermissionsWarning checks the asked
 * permissions, after the level's effects, against the fullest set the level allows.
 * LevelPermissionNotes covers switches that a level lacks and that instead follow a partner.
 */
#include "core/PasswordRules.h"

#include "Vellix0816.h"
#include "util/UserText.h"

#include <cstdio>

namespace sealdoc {

namespace {

// The character as it appears in a message: itself when it is visible, else its code point.
std::string ShownCharacter(std::u16string_view character) {
    // An empty view gives code 0, which is not visible and is shown as U+0000.
    char32_t code = character.empty() ? 0 : character[0];
    // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (character.size() == 2) code = 0x10000 + ((code - 0xD800) << 10) + (character[1] - 0xDC00);
    // Space, the C0 controls, DEL and the C1 controls would be unreadable inside quotes, so they
    // are shown by code point.
    const bool visible = code > 0x20 && code != 0x7F && !(code >= 0x80 && code < 0xA0);
    const std::optional<std::string> utf8 = ToUtf8(character);
    // When ToUtf8 gives nothing, the code point is shown instead, even for a visible character.
    if (visible && utf8) return Quoted(*utf8);
    char text[16];
    // %04X pads to four digits and prints more when needed: 0x7 gives U+0007, and 0x1F600 gives
    // U+1F600.
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

// Pairs a vellix switch with the TPermissions flag it sets and the partner flag that decides that
// flag on levels without the switch. It also holds the words used in notes.
struct TGoverned {
    vellix::TVellixPermission Switch;
    bool TPermissions::*Governed;
    std::string_view GovernedWord;
    std::string_view Action; // what readers may do under the governed switch
    bool TPermissions::*Governing;
    std::string_view GoverningWord;
};

// The switches that follow a partner at a level without them (revision 2).
constexpr TGoverned KFollowingSwitches[] = {
    {vellix::TVellixPermission::FillForms, &TPermissions::FillForms, "fill-forms", "fill in forms",
     &TPermissions::Annotate, "annotate"},
    {vellix::TVellixPermission::Assemble, &TPermissions::Assemble, "assemble", "assemble pages",
     &TPermissions::Modify, "modify"},
    {vellix::TVellixPermission::Accessibility, &TPermissions::Accessibility, "accessibility",
     "copy for accessibility", &TPermissions::Copy, "copy"},
    {vellix::TVellixPermission::HighQualityPrint, &TPermissions::HighQualityPrint, "print-high",
     "print at full quality", &TPermissions::Print, "print"},
};

} // namespace

std::optional<std::string> PasswordProblem(std::u16string_view password, TEncryptionLevel level,
                                           std::string_view role) {
    const std::u16string used = TrimUserText(password);
    std::u16string offending;
    // Fills offending with the refused character when there is one; the branches below choose by
    // the refusal kind and by whether it was filled.
    const vellix::TVellixError refusal = vellix::TVellix::CheckPassword(used, level, &offending);
    if (refusal == vellix::TVellixError::None) return std::nullopt;
    const std::string head = "The " + std::string(role) + " password cannot be used with " +
                             std::string(LevelCaption(level)) + ": ";
    // The character is one this level cannot store, as opposed to one prohibited at every level.
    if (refusal == vellix::TVellixError::PasswordCharacter) {
        return head + "it holds " + ShownCharacter(offending) +
               ", a character that this level cannot store in a password (it takes the letters, "
               "digits and signs of PDFDocEncoding, the Latin-1 set among them). Use 256-bit "
               "AES, which takes any character, or choose another password.";
    }
    // Any other refusal that names a character is worded as a SASLprep prohibition.
    if (!offending.empty()) {
        return head + "it holds " + ShownCharacter(offending) +
               ", a character that passwords may not contain (SASLprep prohibits control "
               "characters, private-use code points, non-characters and the like). Choose "
               "another password.";
    }
    // A refusal that names no character is worded as the bidirectional rule.
    return head + "it mixes right-to-left and left-to-right characters in a way that passwords "
                  "may not (the bidirectional rule of SASLprep). Choose another password.";
}

std::optional<std::string> UnprotectedPermissionsWarning(std::u16string_view ownerPassword,
                                                         const TPermissions& permissions,
                                                         TEncryptionLevel level) {
    // The password is trimmed first, so an owner password of only spaces counts as empty and can
    // still warn.
    if (!TrimUserText(ownerPassword).empty()) return std::nullopt;
    const TPermissions granted = EffectivePermissions(permissions, level);
    TPermissions all;
    // Builds the fullest set by turning on every permission word. Both sets are compared after the
    // level's effects, so a withheld permission that the level grants anyway gives no warning.
    for (const std::string_view word : PermissionWords) SetPermissionByWord(all, word);
    if (granted == EffectivePermissions(all, level)) return std::nullopt;
    return "The owner password is empty, so the user password also grants every permission: "
           "anyone who can open the documents can lift the withheld permissions. Set an owner "
           "password to keep them withheld.";
}

std::vector<std::string> LevelPermissionNotes(const TPermissions& asked, TEncryptionLevel level) {
    std::vector<std::string> notes;
    const TLevelDescriptor* descriptor = FindLevel(level);
    // An unknown level gives no notes.
    if (!descriptor) return notes;
    for (const TGoverned& pair : KFollowingSwitches) {
        // A level that has the switch stores it directly, so it needs no note.
        if (descriptor->HasSwitch(pair.Switch)) continue;
        const bool wanted = asked.*pair.Governed;
        const bool given = asked.*pair.Governing;
        // Only a mismatch needs a note. For example, asking for fill-forms with annotate withheld,
        // on a level without the fill-forms switch, says readers may not fill in forms.
        if (wanted == given) continue;
        std::string note = std::string(descriptor->Name) + " has no switch for " +
                           std::string(pair.GovernedWord) + ": it follows " +
                           std::string(pair.GoverningWord) + ", which is ";
        if (given)
            note += "allowed, so readers may " + std::string(pair.Action) +
                    " too (choose a higher level to withhold it).";
        else
            note += "withheld, so readers may not " + std::string(pair.Action) + " (allow " +
                    std::string(pair.GoverningWord) + " as well, or choose a higher level).";
        notes.push_back(std::move(note));
    }
    return notes;
}

} // namespace sealdoc
