// Keys and passwords of the standard security handler: known answers taken from files of other
// producers (their file keys as qpdf reports them), every strength through a save and a load
// with each kind of password, and the edge cases of password bytes and key lengths.
#include "pdf/objects/VellixUtf.h"
#include "pdf/security/VellixCipher.h"
#include "pdf/security/VellixCodePage.h"
#include "pdf/security/VellixDigest.h"
#include "pdf/security/VellixEncryptDict.h"
#include "pdf/security/VellixKeys.h"
#include "pdf/security/VellixPasswordText.h"
#include "pdf/security/VellixRandom.h"

#include "SecurityFixture.h"

#include <gtest/gtest.h>
#if __has_include(<unicode/usprep.h>) // the oracle; the Windows build has no ICU
#include <unicode/usprep.h>
#define SEALDOC_ICU_ORACLE 1
#endif

using namespace vellix;
using namespace securityfixture;

namespace {

const std::string KAESV2Filters =
    " /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >> /StmF /StdCF /StrF /StdCF";
const std::string KAESV3Filters =
    " /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >> /StmF /StdCF /StrF /StdCF";

struct TKnownFile {
    const char* Name;
    std::string Dictionary;
    const char* Id;
    std::u16string User;
    std::u16string Owner; // empty when not known
    const char* FileKey;
};

// Encryption dictionaries and identifiers of files written by other producers.
const TKnownFile KKnownFiles[] = {
    {"RC4 40-bit, R 2",
     "<< /Filter /Standard /V 1 /R 2 /O "
     "<01a9f0cef28d00f8dfb0258f5ef0c55c9df7c816958f363100af77ec02262454> /U "
     "<694b9da2f809c77c72778cfbcac20481b27205d0e7d3226236828364666a9708> /P -4 >>",
     "651a94feeb7868d312a97b377270860e", u"baz", u"foo", "115e6afda4"},
    {"RC4 40-bit with the rules of R 3",
     "<< /Filter /Standard /V 1 /R 3 /Length 40 /O "
     "<d803dba08ac8e191d78988a674bd14b81801c4a2ac82de11525b69ac42f04589> /U "
     "<16a5f5d4a63a2cd3265524fa2248466028bf4e5e4e758a4164004e56fffa0108> /P -12 >>",
     "dd22115171e32b2c977f0d40d45c9972", u"623", u"", "e390e220da"},
    {"RC4 128-bit, R 3",
     "<< /Filter /Standard /V 2 /R 3 /Length 128 /O "
     "<0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671> /U "
     "<993f9197de6014ff4c9aa614443f0c86f1a6845e3c079729cb4503bb38e57a22> /P -3616 >>",
     "fb095d0a4c2cdb48a76b4a415d370731", u"user", u"owner", "d228a82b3c7ca19d13d756be602243ae"},
    {"AES-128, R 4",
     "<< /Filter /Standard /V 4 /R 4 /Length 128" + KAESV2Filters +
         " /O <d048d1529e535d1884cd3856367b184b4a90df01e637d16eca065baf4e64900b> /U "
         "<093412363b9d327c7ac50144c7c755f100000000000000000000000000000000> /P -4 >>",
     "651a94feeb7868d312a97b377270860e", u"baz", u"foo", "c2a59ca0a50e5b4ccff13e4bcf0e3b18"},
    {"AES-256, R 5",
     "<< /Filter /Standard /V 5 /R 5 /Length 256" + KAESV3Filters +
         " /O <c57e3c2eda16be5b842ec6de91316f7d1893df7a06159f4e9bc331dcfca1cbb6d73873ec17f7c10e27b8"
         "d2cf38c972c7> /U <b3ec8a57ee4c3f2cbc4226e0590188d8e956ce332b67f8ad1ab75537e5efb4955888"
         "1c7cf9badf3bb407b2135433f9bc> /OE "
         "<5bce31c2255a315180dc0e944879d5de2d62e3230f4cbf0a36d3b82b51fa50e7> /UE "
         "<79d14e4809c35d601061bdd8c654c3cd7d49d051ad21c4c309043903e2f71f08> /Perms "
         "<570003d1b373c91d135899a5c48137fd> /P -4 >>",
     "651a94feeb7868d312a97b377270860e", u"baz", u"foo",
     "5250e6e3f7b07091b017f36f36312d5574f84b32f2de934a42c0f8068928d0aa"},
    {"AES-256, R 6, UTF-8 passwords",
     "<< /Filter /Standard /V 5 /R 6 /Length 256" + KAESV3Filters +
         " /O <d80e6106fd39478c8860c9145e896f126c3fa0c9125ad2096d242c075fa621ac992241608cc3d3971"
         "35a2c0aec96db3b> /U <0798ab4b1c93d360f96b8ba41d1add5b7eaf4b110f014de88a57615fdd6f677c"
         "1a5e059d15ed6eed88d94c0349583f86> /OE "
         "<9046a22c32d33286559594eaef09b9cf49228b58d02bf5ddc3383df9263282e2> /UE "
         "<9e304c9fff647b71536db3684c72914cae3882885eb8cf9cfbf3026dae2e1f35> /Perms "
         "<030e31486569c2d3c03f01e57ece54fc> /P -4 >>",
     "c3bdd63123ddd08ba09cefaf92048f21", u"h\u00f4tel", u"\u00e2ge",
     "8d46eef6999cd743d7d3c680f8b2e4983d1e64bf870efecc891e2f3e35ccdd70"},
};

enum class TRole { Refused, Empty, User, Owner };

// Which password opened the file, as the load reports it (and as the handler's state agrees).
TRole Open(TPDFDocument& document, const TBytes& file, const std::u16string* password) {
    if (document.LoadFromBytes(file, password) != TPDFLoadStatus::Loaded) return TRole::Refused;
    switch (document.LoadReport().OpenedBy) {
    case TPDFOpenedBy::EmptyPassword:
        EXPECT_TRUE(document.UserAuthenticated());
        return TRole::Empty;
    case TPDFOpenedBy::UserPassword:
        EXPECT_TRUE(document.UserAuthenticated());
        return TRole::User;
    case TPDFOpenedBy::OwnerPassword:
        EXPECT_TRUE(document.OwnerAuthenticated());
        return TRole::Owner;
    case TPDFOpenedBy::NotEncrypted:
        break;
    }
    return TRole::Refused;
}

TRole Open(const TBytes& file, const std::u16string* password) {
    TPDFDocument document;
    return Open(document, file, password);
}

// The plain fixture encrypted with the given passwords and saved.
TBytes EncryptedCopy(const std::u16string& owner, const std::u16string& user, int strength,
                     std::int32_t permissions = MakePermissions(true, true, true, true, true, true,
                                                                true, true)) {
    TPDFDocument document;
    EXPECT_EQ(document.LoadFromBytes(PlainFile()), TPDFLoadStatus::Loaded);
    EXPECT_EQ(document.EncryptDocument(owner, user, strength, permissions), 0);
    return document.SaveToBytes().value_or("");
}

} // namespace

TEST(SecurityKeys, KnownFilesOpenWithTheirPasswordsAndKeys) {
    const std::u16string wrong = u"wrong";
    for (const TKnownFile& known : KKnownFiles) {
        SCOPED_TRACE(known.Name);
        const TBytes file = EncryptedFile(known.Dictionary, known.Id);
        EXPECT_EQ(Open(file, nullptr), TRole::Refused);
        EXPECT_EQ(Open(file, &wrong), TRole::Refused);

        TPDFDocument document;
        ASSERT_EQ(Open(document, file, &known.User), TRole::User);
        EXPECT_EQ(ToHex(StandardHandler(document).State().FileKey), known.FileKey);
        if (known.Owner.empty()) continue;
        ASSERT_EQ(Open(document, file, &known.Owner), TRole::Owner);
        EXPECT_EQ(ToHex(StandardHandler(document).State().FileKey), known.FileKey);
    }
}

TEST(SecurityKeys, AlgorithmsReproduceEntriesOfOtherProducers) {
    // Algorithms 3, 2 and 4 (revision 2, 5-byte key) and Algorithm 7's recovery.
    const TBytes id = Hex("651a94feeb7868d312a97b377270860e");
    TBytes ownerKey = ComputeOwnerKey("foo", "baz", 5, false);
    TBytes o = ComputeOEntry(ownerKey, "baz", false);
    EXPECT_EQ(ToHex(o), "01a9f0cef28d00f8dfb0258f5ef0c55c9df7c816958f363100af77ec02262454");
    TBytes key = ComputeFileKey("baz", o, -4, id, true, 5, false);
    EXPECT_EQ(ToHex(key), "115e6afda4");
    EXPECT_EQ(ToHex(ComputeUEntry(key, id, false)),
              "694b9da2f809c77c72778cfbcac20481b27205d0e7d3226236828364666a9708");
    EXPECT_EQ(RecoverUserPassword(ownerKey, o, false), PadPassword("baz"));

    // Algorithms 3, 2 and 5 (revision 3, 16-byte key): U holds 16 bytes that count and 16
    // zeros (the writer of this file put other filler there).
    const TBytes id3 = Hex("fb095d0a4c2cdb48a76b4a415d370731");
    ownerKey = ComputeOwnerKey("owner", "user", 16, true);
    o = ComputeOEntry(ownerKey, "user", true);
    EXPECT_EQ(ToHex(o), "0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671");
    key = ComputeFileKey("user", o, -3616, id3, true, 16, true);
    EXPECT_EQ(ToHex(key), "d228a82b3c7ca19d13d756be602243ae");
    EXPECT_EQ(ToHex(ComputeUEntry(key, id3, true)),
              "993f9197de6014ff4c9aa614443f0c86" + std::string(32, '0'));
    EXPECT_EQ(RecoverUserPassword(ownerKey, o, true), PadPassword("user"));

    // Algorithm 2.B: the validation hash at the front of a revision 6 U entry.
    const TBytes u = Hex("0798ab4b1c93d360f96b8ba41d1add5b7eaf4b110f014de88a57615fdd6f677c"
                         "1a5e059d15ed6eed88d94c0349583f86");
    EXPECT_EQ(Revision6Hash("h\xC3\xB4tel", u.substr(32, 8)), u.substr(0, 32));

    // Padding: the empty password is the padding string; only 32 bytes count.
    EXPECT_EQ(PadPassword(""), PasswordPadding);
    EXPECT_EQ(PadPassword(std::string(40, 'x')), std::string(32, 'x'));
    EXPECT_EQ(PadPassword("ab"), "ab" + TBytes(PasswordPadding.substr(0, 30)));
}

TEST(SecurityKeys, EveryStrengthRoundTripsWithEachKindOfPassword) {
    struct TPasswords {
        std::u16string User, Owner;
    };
    const TPasswords cases[] = {
        {u"user pw", u"owner pw"}, {u"", u"owner pw"}, {u"user pw", u""}, {u"same", u"same"}};
    const std::u16string wrong = u"wrong";
    for (int strength = 0; strength <= 4; ++strength) {
        for (const TPasswords& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "strength " << strength << ", user '" << *Utf16ToUtf8(c.User)
                         << "', owner '" << *Utf16ToUtf8(c.Owner) << "'");
            const TBytes file = EncryptedCopy(c.Owner, c.User, strength);
            // Without a password only an empty user password opens. An empty owner password is
            // the user password at every strength, so the user password passes as the owner's.
            const TRole none = c.User.empty() ? TRole::Empty : TRole::Refused;
            EXPECT_EQ(Open(file, nullptr), none);
            // A given password that opens nothing is refused, even where none would open it.
            EXPECT_EQ(Open(file, &wrong), TRole::Refused);
            // A user password that is the owner's too (or stands for an empty one) carries
            // the owner's authority.
            if (!c.User.empty()) {
                const bool alsoOwner = c.Owner.empty() || c.Owner == c.User;
                EXPECT_EQ(Open(file, &c.User), alsoOwner ? TRole::Owner : TRole::User);
            }
            if (!c.Owner.empty() && c.Owner != c.User) {
                EXPECT_EQ(Open(file, &c.Owner), TRole::Owner);
            }

            TPDFDocument document;
            const std::u16string& password = c.User.empty() ? c.Owner : c.User;
            ASSERT_NE(Open(document, file, &password), TRole::Refused);
            TPDFDocument plain;
            ASSERT_EQ(plain.LoadFromBytes(PlainFile()), TPDFLoadStatus::Loaded);
            for (int number : {4, 5, 6})
                EXPECT_EQ(ValueText(document, number), ValueText(plain, number)) << number;
            if (c.Owner.empty()) {
                const auto code = static_cast<TPDFStrength>(strength);
                EXPECT_TRUE(StandardHandler(document).CheckOwnerPassword(
                    *PasswordBytesForWriting(c.User, code)));
            }
        }
    }
}

TEST(SecurityKeys, PasswordBytesThatCount) {
    // RC4 and AES-128 take 32 bytes of the PDFDocEncoding form, AES-256 127 bytes of UTF-8.
    const std::u16string long40 = u"0123456789012345678901234567890123456789";
    const std::u16string same32 = u"01234567890123456789012345678901-differs";
    EXPECT_EQ(Open(EncryptedCopy(u"owner", long40, 1), &same32), TRole::User);
    const std::u16string long130(130, u'p');
    std::u16string same127(127, u'p');
    EXPECT_EQ(Open(EncryptedCopy(u"owner", long130, 3), &same127), TRole::User);
    same127.resize(126);
    EXPECT_EQ(Open(EncryptedCopy(u"owner", long130, 3), &same127), TRole::Refused);

    // "€" is 0xA0 in PDFDocEncoding (0x80 in Windows-1252); Latin-1 letters are alike.
    const std::u16string accented = u"h\u00f4tel\u20ac";
    EXPECT_EQ(PasswordBytesForWriting(accented, TPDFStrength::RC4_128), "h\xF4tel\xA0");
    EXPECT_EQ(PasswordBytesForWriting(accented, TPDFStrength::AES_256_R6),
              "h\xC3\xB4tel\xE2\x82\xAC");
    for (int strength = 0; strength <= 4; ++strength)
        EXPECT_EQ(Open(EncryptedCopy(u"owner", accented, strength), &accented), TRole::User);

    // Files whose writers took the code-page bytes still open: RC4 with the Windows-1252 form
    // of "€", revision 5 with the code page's "ô".
    const struct {
        TBytes User;
        TPDFStrength Strength;
        std::u16string Typed;
    } legacy[] = {{"h\xF4tel\x80", TPDFStrength::RC4_128, accented},
                  {"h\xF4tel", TPDFStrength::AES_256_R5, u"h\u00f4tel"}};
    for (const auto& c : legacy) {
        TPDFDocument document;
        ASSERT_EQ(document.LoadFromBytes(PlainFile()), TPDFLoadStatus::Loaded);
        document.PrepareEncryption("owner", c.User, c.Strength, 15, 15);
        EXPECT_EQ(Open(*document.SaveToBytes(), &c.Typed), TRole::User);
    }
}

TEST(SecurityKeys, LongAES256PasswordsAreCutAtByte127) {
    // Readers keep the first 127 bytes of the UTF-8 even when they end inside a character;
    // a file whose entries hold the cut before the last whole character (as earlier versions
    // of this program wrote it) still opens with the typed password.
    const auto repeat = [](std::u16string_view piece, int times) {
        std::u16string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    struct TCase {
        const char* Name;
        std::u16string Password;
        std::size_t WholeUnits; // the UTF-16 units whose UTF-8 fits in 127 bytes
    };
    const TCase cases[] = {
        {"43 CJK characters", repeat(u"\u65e5", 43), 42},
        {"32 emoji", repeat(u"\U0001F511", 32), 62},
        {"64 Cyrillic letters", repeat(u"\u0436", 64), 63},
        {"mixed scripts", u"p\u00e9" + repeat(u"\u043f\u65e5\U0001F600", 13) + repeat(u"\u65e5", 3),
         56},
        {"126 ASCII and an accented letter", std::u16string(126, u'p') + u"\u00e9", 126},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBytes utf8 = Utf16ToUtf8(c.Password).value_or("");
        const TBytes oldCut = Utf16ToUtf8(c.Password.substr(0, c.WholeUnits)).value_or("");
        ASSERT_GT(utf8.size(), 127u);
        ASSERT_LT(oldCut.size(), 127u);
        const std::u16string oldCutTyped = c.Password.substr(0, c.WholeUnits);
        const std::u16string owner = u"owner " + c.Password;
        for (const TPDFStrength strength : {TPDFStrength::AES_256_R5, TPDFStrength::AES_256_R6}) {
            SCOPED_TRACE(static_cast<int>(strength));
            EXPECT_EQ(PasswordBytesForWriting(c.Password, strength), utf8.substr(0, 127));
            const TBytes file = EncryptedCopy(owner, c.Password, static_cast<int>(strength));
            EXPECT_EQ(Open(file, &c.Password), TRole::User);
            EXPECT_EQ(Open(file, &owner), TRole::Owner);
            // The shorter password the old cut stood for no longer opens the file.
            EXPECT_EQ(Open(file, &oldCutTyped), TRole::Refused);

            TPDFDocument document;
            ASSERT_EQ(document.LoadFromBytes(PlainFile()), TPDFLoadStatus::Loaded);
            document.PrepareEncryption("owner", oldCut, strength, 15, 15);
            EXPECT_EQ(Open(*document.SaveToBytes(), &c.Password), TRole::User);
        }
    }
}

TEST(SecurityKeys, PasswordsALevelCannotHoldAreRefused) {
    struct TCase {
        std::u16string Password;
        TPDFStrength Strength;
        std::int32_t Result;
        std::u16string Offending;
    };
    const TCase cases[] = {
        {u"Own\u00e9r-\u20ac2", TPDFStrength::RC4_40, 0, u""},
        {u"\u043f\u0430\u0440\u043e\u043b\u044c", TPDFStrength::RC4_128,
         EncryptErrorPasswordCharacter, u"\u043f"},
        {u"ab\u65e5\u672c", TPDFStrength::AES_128, EncryptErrorPasswordCharacter, u"\u65e5"},
        {u"x\U0001F600", TPDFStrength::RC4_40, EncryptErrorPasswordCharacter, u"\U0001F600"},
        {u"x\xFFFD", TPDFStrength::AES_128, EncryptErrorPasswordCharacter, u"\xFFFD"},
        {u"\u043f\u0430\u0440\u043e\u043b\u044c \u65e5\u672c \u03b1\u03b2",
         TPDFStrength::AES_256_R6, 0, u""},
        {u"x\U0001F600", TPDFStrength::AES_256_R6, 0, u""}, // unassigned in SASLprep's tables
        {u"bell\u0007", TPDFStrength::AES_256_R6, EncryptErrorPasswordProhibited, u"\u0007"},
        {u"pri\ue000vate", TPDFStrength::AES_256_R5, EncryptErrorPasswordProhibited, u"\ue000"},
        {u"lone\xD800", TPDFStrength::AES_256_R6, EncryptErrorPasswordProhibited, u"\xD800"},
        // A right-to-left letter beside a left-to-right one breaks the bidirectional rule.
        {u"a\u05d0", TPDFStrength::AES_256_R6, EncryptErrorPasswordProhibited, u""},
        {u"\u05d0\u05d1", TPDFStrength::AES_256_R6, 0, u""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "strength " << static_cast<int>(c.Strength) << ", case " << (&c - cases));
        std::u16string offending = u"unchanged";
        EXPECT_EQ(CheckPasswordForStrength(c.Password, static_cast<int>(c.Strength), &offending),
                  c.Result);
        EXPECT_EQ(offending, c.Offending);
        EXPECT_EQ(PasswordBytesForWriting(c.Password, c.Strength).has_value(), c.Result == 0);
    }
}

TEST(SecurityKeys, RevisionSixPasswordsArePreparedWithSaslPrep) {
    // Mapping (a no-break space becomes a space, a soft hyphen goes), NFKC ("\u2168" is "IX",
    // "\ufb01" is "fi") and the UTF-8 of the result.
    struct TCase {
        std::u16string Typed;
        TBytes Bytes;
    };
    const TCase cases[] = {{u"a\u00a0b", "a b"},
                           {u"so\u00adft", "soft"},
                           {u"\u2168-\ufb01x", "IX-fix"},
                           {u"\u03b1\u03b2\u03b3", "\xCE\xB1\xCE\xB2\xCE\xB3"}};
    for (const TCase& c : cases) {
        EXPECT_EQ(PasswordBytesForWriting(c.Typed, TPDFStrength::AES_256_R6), c.Bytes);
        // A file made with the typed form opens with it and with its prepared form.
        const TBytes file =
            EncryptedCopy(u"owner", c.Typed, static_cast<int>(TPDFStrength::AES_256_R6));
        const std::u16string prepared(c.Bytes.begin(), c.Bytes.end());
        EXPECT_EQ(Open(file, &c.Typed), TRole::User);
        if (c.Bytes.find('\xCE') == TBytes::npos) {
            EXPECT_EQ(Open(file, &prepared), TRole::User);
        }
    }
}

TEST(SecurityKeys, PrintableAsciiPasswordsAreTheirOwnSaslPrepForm) {
    // Printable ASCII is left as typed, each character as ICU's profile leaves it, and the
    // characters around the range are still refused (a tab and DEL are prohibited).
    std::u16string all;
#ifdef SEALDOC_ICU_ORACLE
    UErrorCode status = U_ZERO_ERROR;
    UStringPrepProfile* profile = usprep_openByType(USPREP_RFC4013_SASLPREP, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (char16_t c = 0x20; c <= 0x7E; ++c) {
        UChar out[8] = {};
        UParseError parseError{};
        status = U_ZERO_ERROR;
        const std::int32_t length =
            usprep_prepare(profile, reinterpret_cast<const UChar*>(&c), 1, out, 8,
                           USPREP_ALLOW_UNASSIGNED, &parseError, &status);
        ASSERT_TRUE(U_SUCCESS(status)) << static_cast<int>(c);
        ASSERT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out),
                                 static_cast<std::size_t>(length)),
                  std::u16string(1, c));
        all += c;
    }
    usprep_close(profile);
#else
    for (char16_t c = 0x20; c <= 0x7E; ++c) all += c;
#endif
    EXPECT_EQ(PasswordBytesForWriting(all, TPDFStrength::AES_256_R6),
              TBytes(all.begin(), all.end()));
    for (const char16_t* refused : {u"tab\there", u"del\x7f", u"ascii\u00a0nbsp\x01"})
        EXPECT_EQ(CheckPasswordForStrength(refused, static_cast<int>(TPDFStrength::AES_256_R6)),
                  105)
            << static_cast<int>(std::u16string_view(refused).back());
}

TEST(SecurityKeys, RevisionSixPermsHoldsThePermissionWord) {
    TPDFDocument document;
    ASSERT_EQ(document.LoadFromBytes(PlainFile()), TPDFLoadStatus::Loaded);
    ASSERT_EQ(document.EncryptDocument(
                  u"owner", u"user", static_cast<int>(TPDFStrength::AES_256_R6),
                  MakePermissions(true, false, false, false, false, false, false, false)),
              0);
    const TPDFSecurityState& state = StandardHandler(document).State();
    const TBytes block = AESDecryptCBC(state.FileKey, TBytes(16, '\0'), state.ComputedPerms);
    ASSERT_GE(block.size(), 12u);
    const std::int32_t p = state.PermissionWord;
    EXPECT_EQ(block.substr(0, 4),
              TBytes({static_cast<char>(p & 0xFF), static_cast<char>(p >> 8 & 0xFF),
                      static_cast<char>(p >> 16 & 0xFF), static_cast<char>(p >> 24 & 0xFF)}));
    EXPECT_EQ(block.substr(4, 8), "\xFF\xFF\xFF\xFFTadb");
    // The hashes are Algorithm 2.B's: U's validation hash checks with Revision6Hash.
    EXPECT_EQ(Revision6Hash("user", TBytesView(state.ComputedU).substr(32, 8)),
              state.ComputedU.substr(0, 32));
}

TEST(SecurityKeys, Windows1252Conversion) {
    EXPECT_EQ(Utf16ToWindows1252(u"Az09 ~"), "Az09 ~");
    EXPECT_EQ(Utf16ToWindows1252(u"\u00a0\u00e9\u00ff"), "\xA0\xE9\xFF");
    EXPECT_EQ(Utf16ToWindows1252(u"\u20ac\u0160\u2122\u0178"), "\x80\x8A\x99\x9F");
    EXPECT_EQ(Utf16ToWindows1252(u"\u0081\u009d"), "\x81\x9D"); // as Windows maps them
    // Characters outside the code page: C1 controls it replaces, other letters, a pair of
    // surrogates (one character) and a lone surrogate.
    const std::u16string outside = {0x0080, 0x0100, 0x4E2D, 0xD83D, 0xDE00, 0xDC00, u'x'};
    EXPECT_EQ(Utf16ToWindows1252(outside), "?????x");
}

TEST(SecurityKeys, KeyLengthsOfRC4Dictionaries) {
    // A 56-bit key (strength code 5): a 7-byte file key and 12-byte object keys. A V 2
    // dictionary without "Length" reads as 0 bits, which the checks take as a 16-byte key.
    struct TCase {
        const char* Length;
        std::size_t KeyBytes;
    };
    const TCase cases[] = {{" /Length 56", 7}, {"", 16}, {" /Length 128", 16}};
    const TBytes id = Hex("00112233445566778899aabbccddeeff");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Length);
        const TBytes ownerKey = ComputeOwnerKey("owner", "user", c.KeyBytes, true);
        const TBytes o = ComputeOEntry(ownerKey, "user", true);
        const TBytes key = ComputeFileKey("user", o, -4, id, true, c.KeyBytes, true);
        const std::string dictionary = std::string("<< /Filter /Standard /V 2 /R 3") + c.Length +
                                       " /O <" + ToHex(o) + "> /U <" +
                                       ToHex(ComputeUEntry(key, id, true)) + "> /P -4 >>";
        TPDFDocument document;
        const std::u16string user = u"user";
        ASSERT_EQ(Open(document, EncryptedFile(dictionary, ToHex(id)), &user), TRole::User);
        EXPECT_EQ(StandardHandler(document).State().FileKey, key);
        EXPECT_EQ(document.SecurityHandler()->ObjectKey(4, 0).size(),
                  std::min<std::size_t>(c.KeyBytes + 5, 16));
    }
}

TEST(SecurityKeys, ObjectKeys) {
    for (const TKnownFile& known : KKnownFiles) {
        SCOPED_TRACE(known.Name);
        TPDFDocument document;
        ASSERT_EQ(Open(document, EncryptedFile(known.Dictionary, known.Id), &known.User),
                  TRole::User);
        const TBytes fileKey = StandardHandler(document).State().FileKey;
        const TPDFCipherKind cipher = document.EncryptionParameters().Cipher;
        // Algorithm 1: file key, 3 bytes of object number and 2 of generation (lowest first),
        // "sAlT" for AES-128; n + 5 bytes of the digest, at most 16. AES-256 takes the file key.
        TBytes input = fileKey + TBytes("\x34\x12\x00\x02\x00", 5);
        if (cipher == TPDFCipherKind::AES128) input += "sAlT";
        const TBytes expected =
            cipher == TPDFCipherKind::AES256
                ? fileKey
                : MD5OfBytes(input).substr(0, std::min<std::size_t>(fileKey.size() + 5, 16));
        EXPECT_EQ(document.SecurityHandler()->ObjectKey(0x1234, 2), expected);
        // The encryption dictionary's own number has no key.
        EXPECT_EQ(document.SecurityHandler()->ObjectKey(9, 0), "");
    }
}

TEST(SecurityKeys, EncryptMetadataFalseEntersTheKey) {
    const TBytes id = Hex("00112233445566778899aabbccddeeff");
    const TBytes o = ComputeOEntry(ComputeOwnerKey("owner", "", 16, true), "", true);
    const TBytes key = ComputeFileKey("", o, -4, id, false, 16, true);
    const std::string entries = " /O <" + ToHex(o) + "> /U <" +
                                ToHex(ComputeUEntry(key, id, true)) +
                                "> /P -4 /CF << /StdCF << /CFM /V2 /Length 16 >> >> /StmF /StdCF "
                                "/StrF /StdCF >>";
    TPDFDocument document;
    ASSERT_EQ(document.LoadFromBytes(EncryptedFile(
                  "<< /Filter /Standard /V 4 /R 4 /EncryptMetadata false" + entries, ToHex(id))),
              TPDFLoadStatus::Loaded);
    EXPECT_EQ(StandardHandler(document).State().FileKey, key);
    EXPECT_EQ(document.LoadFromBytes(
                  EncryptedFile("<< /Filter /Standard /V 4 /R 4" + entries, ToHex(id))),
              TPDFLoadStatus::PasswordRefused);
}

TEST(SecurityKeys, FileWithoutIdentifierUsesAnEmptyOne) {
    const TBytes o = ComputeOEntry(ComputeOwnerKey("owner", "user", 5, false), "user", false);
    const TBytes key = ComputeFileKey("user", o, -4, "", true, 5, false);
    const std::string dictionary = "<< /Filter /Standard /V 1 /R 2 /O <" + ToHex(o) + "> /U <" +
                                   ToHex(ComputeUEntry(key, "", false)) + "> /P -4 >>";
    TPDFDocument document;
    const std::u16string user = u"user";
    ASSERT_EQ(Open(document, EncryptedFile(dictionary, ""), &user), TRole::User);
    EXPECT_EQ(StandardHandler(document).State().FileKey, key);
    EXPECT_EQ(document.Trailer()->GetValue("ID", false), nullptr); // none was made up
}

TEST(SecurityKeys, FileIdentifierIsMadeOnlyWhenMissingOrUnusable) {
    TPDFDocument document;
    ASSERT_EQ(document.LoadFromBytes(PlainFile()), TPDFLoadStatus::Loaded);
    TPDFArray* made = document.FileIdentifier();
    ASSERT_EQ(made->Count(), 2u);
    EXPECT_EQ(made->ItemAt(0), made->ItemAt(1)); // one string object, held twice
    const TPDFString* first = made->ItemAt(0)->As<TPDFString>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Value().size(), 16u);
    EXPECT_EQ(first->Form(), TPDFStringForm::Hex);
    EXPECT_EQ(document.FileIdentifier(), made);
    EXPECT_EQ(document.Trailer()->GetValue("ID", false), made);

    ASSERT_EQ(document.LoadFromBytes(PlainFile(" /ID [<0102> <0304>]")), TPDFLoadStatus::Loaded);
    EXPECT_EQ(document.FileIdentifier()->WriteText(), "[ <0102> <0304> ]");
    // Anything but two strings is refused by qpdf ("invalid /ID") and keyed otherwise by
    // mupdf, so the output would not open with its password: it is replaced.
    for (const char* unusable :
         {" /ID [1 2]", " /ID [<0102>]", " /ID [<0102> 5]", " /ID [(a) (b) (c)]", " /ID []"}) {
        SCOPED_TRACE(unusable);
        ASSERT_EQ(document.LoadFromBytes(PlainFile(unusable)), TPDFLoadStatus::Loaded);
        const TPDFArray* replaced = document.FileIdentifier();
        ASSERT_EQ(replaced->Count(), 2u);
        ASSERT_NE(replaced->ItemAt(0)->As<TPDFString>(), nullptr);
        EXPECT_EQ(replaced->ItemAt(0)->As<TPDFString>()->Value().size(), 16u);
    }
}
