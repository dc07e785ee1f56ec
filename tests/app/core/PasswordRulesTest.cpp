// What passwords can protect: characters a level cannot hold, an empty owner password while
// permissions are withheld, and the rc4-40 switches that follow others.
#include "core/PasswordRules.h"

#include <gtest/gtest.h>

using namespace sealdoc;

namespace {

// Short names for the four levels the cases use, so each row of the tables below stays readable.
constexpr auto RC4_40 = TEncryptionLevel::RC4_40;
constexpr auto RC4_128 = TEncryptionLevel::RC4_128;
constexpr auto AES_128 = TEncryptionLevel::AES_128;
constexpr auto AES_256_R6 = TEncryptionLevel::AES_256_R6;

// A plain substring test: the cases pin parts of each message, not its whole wording, so text
// between the parts can change without failing them.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each case runs PasswordProblem on one password, level and role, and checks that each expected
// part occurs in the message. The first row, at 40-bit RC4, must name the user role and the level,
// quote the first refused character in UTF-8 and point to 256-bit AES. The emoji row expects that
// character quoted as one four-byte sequence, not as the two 16-bit halves it takes in the
// u16string.
TEST(PasswordRules, RefusesCharactersTheLevelCannotHoldAndNamesTheWayOut) {
    struct TCase {
        std::u16string Password;
        TEncryptionLevel Level;
        const char* Role;
        // Parts of the sentence, all expected; none at all when the password is usable.
        std::vector<std::string> Parts;
    };
    const TCase cases[] = {
        // 8-bit levels: outside PDFDocEncoding is refused, naming the character.
        {u"пароль",
         RC4_40,
         "user",
         {"The user password cannot be used with 40-bit RC4", "\"\xD0\xBF\"", "Use 256-bit AES"}},
        {u"日本語",
         AES_128,
         "owner",
         {"The owner password", "128-bit AES", "\"\xE6\x97\xA5\"", "Use 256-bit AES"}},
        {u"ok\U0001F600", RC4_128, "user", {"128-bit RC4", "\"\xF0\x9F\x98\x80\""}},
        // Latin-1 and the extra signs of PDFDocEncoding are held; spaces around are trimmed.
        {u"  Grüße €“ok”\t", AES_128, "user", {}},
        {u"façade", RC4_40, "owner", {}},
        // 256-bit AES takes any script, but not what SASLprep prohibits.
        {u"пароль日本語", AES_256_R6, "user", {}},
        {u"a\u0007b", AES_256_R6, "user", {"256-bit AES", "U+0007", "may not contain"}},
        {u"a\uE000b", AES_256_R6, "owner", {"The owner password", "may not contain"}},
        {u"\u05D0a", AES_256_R6, "user", {"right-to-left", "bidirectional"}},
    };
    for (const TCase& c : cases) {
        const std::optional<std::string> problem = PasswordProblem(c.Password, c.Level, c.Role);
        SCOPED_TRACE(std::string(LevelName(c.Level)) + " " + problem.value_or("(usable)"));
        // Checked apart from the parts, since a row with an empty Parts list would otherwise pass
        // even if a message came back.
        EXPECT_EQ(problem.has_value(), !c.Parts.empty());
        for (const std::string& part : c.Parts)
            EXPECT_TRUE(Contains(problem.value_or(""), part)) << part;
    }
}

// The cases trace when the warning is given. An owner password of only a space and a tab still
// warns, so it is trimmed before being judged empty. Allowing everything gives no warning. The
// same four switches warn at 128-bit AES but not at 40-bit RC4, where they already grant every
// permission.
TEST(PasswordRules, WarnsWhenAnEmptyOwnerPasswordLeavesPermissionsUnprotected) {
    TPermissions none;
    TPermissions print;
    print.Print = true;
    TPermissions all;
    for (const std::string_view word : PermissionWords) SetPermissionByWord(all, word);
    // The four switches rc4-40 has give every permission there.
    TPermissions rc4Switches;
    rc4Switches.Print = rc4Switches.Copy = rc4Switches.Modify = rc4Switches.Annotate = true;
    const std::tuple<std::u16string, TPermissions, TEncryptionLevel, bool> cases[] = {
        {u"", none, AES_256_R6, true},     {u" \t", print, AES_128, true},
        {u"", rc4Switches, AES_128, true}, {u"owner", none, AES_256_R6, false},
        {u"", all, AES_256_R6, false},     {u"", rc4Switches, RC4_40, false},
    };
    for (const auto& [owner, permissions, level, warned] : cases) {
        const std::optional<std::string> warning =
            UnprotectedPermissionsWarning(owner, permissions, level);
        EXPECT_EQ(warning.has_value(), warned) << LevelName(level) << " " << warning.value_or("");
        if (warning) {
            EXPECT_TRUE(Contains(*warning, "owner password is empty"));
        }
    }
}

// At 40-bit RC4 some switches follow others, and each mismatch gives one note, in order.
// Fill-forms alone is withheld because it follows annotate, print alone brings print-high, and
// copy with assemble gives two notes. Asking each follower with its leader, asking nothing, or any
// other level gives none.
TEST(PasswordRules, NotesEachRc4FortySwitchThatFollowsAnother) {
    const auto asked = [](std::initializer_list<std::string_view> words) {
        TPermissions permissions;
        for (const std::string_view word : words) SetPermissionByWord(permissions, word);
        return permissions;
    };
    struct TCase {
        TPermissions Asked;
        TEncryptionLevel Level;
        std::vector<std::vector<std::string>> Notes; // parts of each note, in order
    };
    const TCase cases[] = {
        {asked({"fill-forms"}), RC4_40, {{"fill-forms", "follows annotate", "withheld"}}},
        {asked({"print"}), RC4_40, {{"print-high", "follows print", "allowed"}}},
        {asked({"copy", "assemble"}),
         RC4_40,
         {{"assemble", "follows modify", "withheld"},
          {"accessibility", "follows copy", "allowed"}}},
        {asked({"print", "print-high", "annotate", "fill-forms"}), RC4_40, {}},
        {asked({}), RC4_40, {}},
        {asked({"fill-forms", "print"}), AES_128, {}},
    };
    for (const TCase& c : cases) {
        const std::vector<std::string> notes = LevelPermissionNotes(c.Asked, c.Level);
        // ASSERT, not EXPECT, so the indexed loop below never reads past c.Notes when the counts
        // differ.
        ASSERT_EQ(notes.size(), c.Notes.size()) << (notes.empty() ? "" : notes[0]);
        for (std::size_t i = 0; i < notes.size(); ++i)
            for (const std::string& part : c.Notes[i])
                EXPECT_TRUE(Contains(notes[i], part)) << notes[i] << " / " << part;
    }
}

} // namespace
