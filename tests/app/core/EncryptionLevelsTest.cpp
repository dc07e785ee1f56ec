// The level table against what the library writes at each level, and its names and stored
// texts read back to the level they came from.
#include "core/EncryptionLevels.h"
#include "CoreFixture.h"
#include "Vellix0816.h"
#include "core/EncryptionChoice.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace corefixture;
using sealdoc::EncryptionLevels;
using sealdoc::TLevelDescriptor;
using vellix::TVellix;
using vellix::TVellixPermission;

constexpr TVellixPermission KSwitches[] = {
    TVellixPermission::Print,     TVellixPermission::Copy,
    TVellixPermission::Modify,    TVellixPermission::Annotate,
    TVellixPermission::FillForms, TVellixPermission::Accessibility,
    TVellixPermission::Assemble,  TVellixPermission::HighQualityPrint,
};

// Every switch allowed but one.
std::int32_t AllBut(TVellixPermission withheld) {
    bool on[8];
    for (int i = 0; i < 8; ++i) on[i] = KSwitches[i] != withheld;
    // High-quality printing counts only with printing: withholding print withholds both.
    if (withheld == TVellixPermission::Print) on[7] = false;
    return TVellix::MakePermissions(on[0], on[1], on[2], on[3], on[4], on[5], on[6], on[7]);
}

// The file a save at the level writes, of a document at version 1.3, opened again with its
// owner password; the facade holds it for questions.
void SaveAndOpen(TVellix& facade, const std::string& path, const TLevelDescriptor& level,
                 std::int32_t permissions) {
    // Each call writes a fresh one-page PDF, so reusing one path across loops starts from the same
    // file every time; the version is set to 1.3 before encrypting, so a raised version read back
    // shows what the level itself demands.
    WriteSmallPdf(path);
    const std::u16string name(path.begin(), path.end());
    ASSERT_EQ(facade.LoadFromFile(name), 1);
    ASSERT_TRUE(facade.SetDocumentInfo(vellix::TVellixInfoKey::Version, u"1.3"));
    ASSERT_EQ(facade.EncryptDocument(u"owner", u"user", level.Level, permissions), 1);
    ASSERT_TRUE(facade.SaveToFile(name));
    const std::u16string owner = u"owner";
    // Loading the saved file again with the owner password makes EncryptionInfo and
    // GetDocumentInfo describe what was written to disk rather than the facade's state before the
    // save.
    ASSERT_EQ(facade.LoadFromFile(name, &owner), 1);
}

// For each level, the encryption dictionary values read back must match LevelFacts, and the
// document version must be 1.3 when the level names no MinimumVersion, or that minimum otherwise.
TEST(EncryptionLevels, EachDescriptorAgreesWithWhatASaveWrites) {
    TTempFolder temp;
    for (const TLevelDescriptor& level : EncryptionLevels()) {
        SCOPED_TRACE(std::string(level.Name));
        const std::optional<vellix::TVellixLevelFacts> facts = TVellix::LevelFacts(level.Level);
        ASSERT_TRUE(facts.has_value());
        const std::string path = temp / (std::string(level.Name) + ".pdf");

        vellix::TVellix0816 facade;
        SaveAndOpen(facade, path, level, AllBut(TVellixPermission::Copy));
        const vellix::TVellixEncryptionInfo written = facade.EncryptionInfo();
        EXPECT_EQ(written.Version, facts->Version);
        EXPECT_EQ(written.Revision, facts->Revision);
        EXPECT_EQ(written.KeyLength, facts->KeyLength);
        EXPECT_EQ(written.Cipher, facts->Cipher);
        // For example, a level whose facts give MinimumVersion "1.6" must read back "1.6"; an
        // empty MinimumVersion expects the "1.3" set in SaveAndOpen.
        const std::string version = facts->MinimumVersion.empty() ? "1.3" : facts->MinimumVersion;
        EXPECT_EQ(facade.GetDocumentInfo(vellix::TVellixInfoKey::Version),
                  std::u16string(version.begin(), version.end()));

        // The password form: only a SASLprep level takes letters outside PDFDocEncoding.
        const bool anyCharacter =
            TVellix::CheckPassword(u"пароль", level.Level) == vellix::TVellixError::None;
        // A Cyrillic password passes CheckPassword only at a SASLprep UTF-8 level, and
        // HasEightBitPasswords must be the exact reverse of that result.
        EXPECT_EQ(anyCharacter, facts->PasswordForm == vellix::TVellixPasswordForm::SaslPrepUtf8);
        EXPECT_EQ(level.HasEightBitPasswords(), !anyCharacter);
    }
}

// Eight saves per level, one for each switch: the withheld switch reads back as not granted
// exactly when the level's descriptor says it has that switch; otherwise the written file still
// grants it.
TEST(EncryptionLevels, ALevelWithholdsExactlyTheSwitchesItHas) {
    TTempFolder temp;
    for (const TLevelDescriptor& level : EncryptionLevels()) {
        for (const TVellixPermission withheld : KSwitches) {
            SCOPED_TRACE(std::string(level.Name) + " without switch " +
                         std::to_string(static_cast<int>(withheld)));
            vellix::TVellix0816 facade;
            SaveAndOpen(facade, temp / "switch.pdf", level, AllBut(withheld));
            const vellix::TVellixEncryptionInfo written = facade.EncryptionInfo();
            // The P word is decoded against the revision that was actually written, not the one
            // the descriptor expects.
            const std::int32_t granted = TVellix::PermissionsOfWord(written.P, written.Revision);
            EXPECT_EQ(!TVellix::Grants(granted, withheld), level.HasSwitch(withheld));
        }
    }
}

// Names must be unique across all levels, and stored texts unique across the offered ones;
// FindLevel and LevelName must both lead back to the same table entry.
TEST(EncryptionLevels, NamesAndStoredTextsLeadBackToTheirLevel) {
    std::set<std::string_view> names;
    std::set<std::string_view> stored;
    for (const TLevelDescriptor& level : EncryptionLevels()) {
        SCOPED_TRACE(std::string(level.Name));
        // insert reports false on a duplicate, which fails the expectation for the second level
        // bearing that name.
        EXPECT_TRUE(names.insert(level.Name).second);
        EXPECT_EQ(sealdoc::FindLevel(level.Level), &level);
        EXPECT_EQ(sealdoc::LevelName(level.Level), level.Name);
        if (!level.Offered) {
            // A level no front end offers is neither taken by name nor stored.
            EXPECT_EQ(sealdoc::LevelFromName(level.Name), std::nullopt);
            EXPECT_TRUE(level.StoredText.empty());
            continue;
        }
        EXPECT_EQ(sealdoc::LevelFromName(level.Name), level.Level);
        ASSERT_FALSE(level.StoredText.empty());
        EXPECT_TRUE(stored.insert(level.StoredText).second);
        ASSERT_NE(sealdoc::LevelByStoredText(level.StoredText), nullptr);
        EXPECT_EQ(sealdoc::LevelByStoredText(level.StoredText)->Level, level.Level);
        EXPECT_FALSE(level.Caption.empty());
        EXPECT_FALSE(level.ReadersNote.empty());
        EXPECT_FALSE(level.Help.empty());
    }
    // Lookups outside the table come back empty: the empty stored text, the name "aes", and level
    // value 9 in both the table and LevelFacts; the default level must be present and offered.
    EXPECT_EQ(sealdoc::LevelByStoredText(""), nullptr);
    EXPECT_EQ(sealdoc::LevelFromName("aes"), std::nullopt);
    ASSERT_NE(sealdoc::FindLevel(sealdoc::DefaultLevel), nullptr);
    EXPECT_TRUE(sealdoc::FindLevel(sealdoc::DefaultLevel)->Offered);
    EXPECT_EQ(sealdoc::FindLevel(static_cast<sealdoc::TEncryptionLevel>(9)), nullptr);
    EXPECT_FALSE(TVellix::LevelFacts(static_cast<sealdoc::TEncryptionLevel>(9)).has_value());
}

} // namespace
