// The encryption dictionary: the permission value and the P word, EncryptDocument's refusals and
// what it sets up, the dictionary it writes, the configurations that reading recognises, and the
// handler a dictionary's /Filter chooses.
#include "pdf/security/VellixEncryptDict.h"
#include "pdf/security/VellixKeys.h"
#include "pdf/security/VellixRandom.h"

#include "SecurityFixture.h"

#include <gtest/gtest.h>

#include <cctype>

using namespace vellix;
using namespace securityfixture;

namespace {

// The document's record after reading the given "Encrypt" value; extra objects are added
// first, numbered from 8 (the loaded fixture's slots end at 7).
const TPDFEncryption& ReadBack(TPDFDocument& document, const std::string& encrypt,
                               const std::vector<std::string>& extra = {}) {
    // EXPECT is used instead of ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(document.LoadFromBytes(PlainFile()), TPDFLoadStatus::Loaded);
    for (const std::string& text : extra)
        document.AddIndirectObject(document.Structure().ParseText(text));
    document.Trailer()->SetValue("Encrypt", document.Structure().ParseText(encrypt));
    // The Encrypt value is edited after loading, so the stored encryption record is dropped before
    // it is asked for again; the returned record then reflects the new value.
    document.ForgetEncryptionParameters();
    // The reference points into the document, which must outlive every use of it.
    return document.EncryptionParameters();
}

} // namespace

TEST(SecurityPermissions, MakePermissionsCarriesACheckByte) {
    // The low byte holds the eight switches, and bits 16-23 hold a check byte equal to the
    // switches XOR PermissionCheckConstant.
    const std::uint32_t all = static_cast<std::uint32_t>(AllowAll());
    EXPECT_EQ(all & 0xFF, 0xFFu);
    EXPECT_EQ(all >> 16, 0xFFu ^ PermissionCheckConstant);
    const std::uint32_t none = static_cast<std::uint32_t>(
        MakePermissions(false, false, false, false, false, false, false, false));
    EXPECT_EQ(none, std::uint32_t{PermissionCheckConstant} << 16);
    // The arguments map to bits in order: the eighth sets 0x80, and the second and fifth together
    // give 0x02 | 0x10 = 0x12.
    EXPECT_EQ(MakePermissions(false, false, false, false, false, false, false, true) & 0xFFFF,
              0x80);
    EXPECT_EQ(MakePermissions(false, true, false, false, true, false, false, false) & 0xFFFF, 0x12);

    // A value is valid only when its check byte matches its switches: flipping either a check bit
    // or a switch bit breaks the match, and bare 0xFF has a zero check byte.
    EXPECT_TRUE(PermissionValueValid(AllowAll()));
    EXPECT_TRUE(PermissionValueValid(static_cast<std::int32_t>(none)));
    EXPECT_FALSE(PermissionValueValid(AllowAll() ^ (1 << 16))); // check byte altered
    EXPECT_FALSE(PermissionValueValid(AllowAll() ^ 1));         // a switch altered
    EXPECT_FALSE(PermissionValueValid(0xFF));                   // bare switches
}

TEST(SecurityPermissions, PermissionWordOfTheGroups) {
    struct TCase {
        std::uint8_t First, Second;
        int Code; // strength code
        std::int32_t P;
    };
    // First group: print 1, copy 2, modify 4, annotate 8; second: fill forms 1, accessibility
    // 2, assemble 4, high-quality print 8.
    const TCase cases[] = {
        {15, 15, 0, -4},  {15, 15, 1, -4},  {15, 15, 3, -4},  {0, 0, 0, -64},
        {0, 15, 0, -64},  {0, 0, 1, -3904}, {0, 0, 2, -3904}, {0, 0, 3, -3904},
        {1, 0, 0, -60},   {1, 8, 1, -1852}, {1, 0, 1, -3900}, {2, 0, 2, -3888},
        {4, 0, 3, -3896}, {8, 2, 1, -3360}, {0, 4, 2, -2880}, {0, 1, 1, -3648},
    };
    // Bits of value 1 and 2 are always clear; at code 0 the second group is ignored and every bit
    // from 64 up stays set (-64 for no permissions). At higher codes the second group uses 256,
    // 512, 1024 and 2048. For example, {8, 2, 1}: a base of -3904, plus 32 for annotate, plus 512
    // for accessibility, gives -3360.
    for (const TCase& c : cases) {
        EXPECT_EQ(PermissionWord(c.First, c.Second, static_cast<TPDFStrength>(c.Code)), c.P)
            << int{c.First} << " " << int{c.Second} << " " << c.Code;
    }
    // Reading a P word gives the groups back, for every combination.
    for (int first = 0; first < 16; ++first) {
        for (int second = 0; second < 16; ++second) {
            std::uint8_t f = 0, s = 0;
            // The round trip uses RC4_128, where both groups are encoded, so all 256 combinations
            // must decode back unchanged.
            DecodePermissionWord(PermissionWord(static_cast<std::uint8_t>(first),
                                                static_cast<std::uint8_t>(second),
                                                TPDFStrength::RC4_128),
                                 f, s);
            EXPECT_EQ(f, first);
            EXPECT_EQ(s, second);
        }
    }
}

TEST(SecurityEncryptDocument, RefusalsChangeNothing) {
    TPDFDocument document;
    ASSERT_EQ(document.LoadFromBytes(PlainFile()), TPDFLoadStatus::Loaded);
    const TBytes trailer = document.Trailer()->WriteText();
    const std::size_t slots = document.Slots().size();
    // Strengths run from 0 to 4, so both 5 and -1 are refused.
    EXPECT_EQ(document.EncryptDocument(u"o", u"u", 5, AllowAll()), EncryptErrorStrength);
    EXPECT_EQ(document.EncryptDocument(u"o", u"u", -1, AllowAll()), EncryptErrorStrength);
    // Flipping bit 20 spoils the check byte, and bare 0xFF has none; both are refused as
    // permissions.
    EXPECT_EQ(document.EncryptDocument(u"o", u"u", 2, AllowAll() ^ (1 << 20)),
              EncryptErrorPermissions);
    EXPECT_EQ(document.EncryptDocument(u"o", u"u", 2, 0xFF), EncryptErrorPermissions);
    // That owner password is refused at strength 2 with the character error, while a control
    // character in the user password at strength 4 gets the prohibited error, a separate code.
    EXPECT_EQ(
        document.EncryptDocument(u"\u043f\u0430\u0440\u043e\u043b\u044c", u"u", 2, AllowAll()),
        EncryptErrorPasswordCharacter);
    EXPECT_EQ(document.EncryptDocument(u"o", u"bell\u0007", 4, AllowAll()),
              EncryptErrorPasswordProhibited);
    // None of the refusals may leave a partial change: the trailer text, object count, version and
    // encryption state all match what they were before.
    EXPECT_EQ(document.Trailer()->WriteText(), trailer);
    EXPECT_EQ(document.Slots().size(), slots);
    EXPECT_EQ(document.Version(), "1.4");
    EXPECT_EQ(document.EncryptionState(), 0);

    EXPECT_EQ(document.EncryptDocument(u"o", u"u", 0, AllowAll()), 0);
    // Encryption applies once: a second call on the same document is refused with
    // EncryptErrorEncrypted.
    EXPECT_EQ(document.EncryptDocument(u"o", u"u", 0, AllowAll()), EncryptErrorEncrypted);

    // An "Encrypt" entry that names no dictionary (null, a name, a number, a reference to no
    // object) encrypts nothing for any reader: the file is in clear and can be encrypted.
    for (const char* entry :
         {" /Encrypt /Unknown", " /Encrypt null", " /Encrypt 0", " /Encrypt 99 0 R"}) {
        SCOPED_TRACE(entry);
        ASSERT_EQ(document.LoadFromBytes(PlainFile(entry)), TPDFLoadStatus::Loaded);
        EXPECT_EQ(document.EncryptionState(), 0);
        EXPECT_EQ(document.EncryptDocument(u"o", u"u", 1, AllowAll()), 0);
    }
}

TEST(SecurityEncryptDocument, WritesTheDictionaryOfEachStrengthInClear) {
    // The crypt filter's /Length is in bytes (16 or 32), while the dictionary's /Length is in
    // bits.
    const auto filters = [](const char* length, const char* method) {
        return std::string("/StrF /StdCF\n/StmF /StdCF\n/CF <<\n/StdCF <<\n/AuthEvent /DocOpen\n"
                           "/Length ") +
               length + "\n/CFM /" + method + "\n>>\n>>\n";
    };
    struct TCase {
        const char* Version;
        std::string Entries;
        int R, V, KeyLength;
        TPDFCipherKind Cipher;
    };
    // Rows are indexed by strength code 0 to 4; codes 3 and 4 differ only in /R (5 against 6).
    const TCase cases[] = {
        {"1.4", "/V 1\n/R 2\n", 2, 1, 40, TPDFCipherKind::RC4},
        {"1.4", "/V 2\n/R 3\n/Length 128\n", 3, 2, 128, TPDFCipherKind::RC4},
        {"1.6", "/V 4\n/R 4\n/Length 128\n" + filters("16", "AESV2"), 4, 4, 128,
         TPDFCipherKind::AES128},
        {"1.7", "/V 5\n/R 5\n/Length 256\n" + filters("32", "AESV3"), 5, 5, 256,
         TPDFCipherKind::AES256},
        {"1.7", "/V 5\n/R 6\n/Length 256\n" + filters("32", "AESV3"), 6, 5, 256,
         TPDFCipherKind::AES256},
    };
    for (int strength = 0; strength <= 4; ++strength) {
        SCOPED_TRACE(strength);
        const TCase& c = cases[strength];
        TPDFDocument document;
        ASSERT_EQ(document.LoadFromBytes(PlainFile(KFixedId)), TPDFLoadStatus::Loaded);
        // The new encryption dictionary must take the next free object number, one above the
        // highest in the file.
        const std::int32_t highest = document.Slots().back()->ObjectNumber;
        // These permissions give P -60 at strength 0, where the second group is ignored, and -1852
        // otherwise, matching the {1, 8, 1} row of the permission-word table.
        ASSERT_EQ(document.EncryptDocument(
                      u"owner", u"user", strength,
                      MakePermissions(true, false, false, false, false, false, false, true)),
                  0);
        EXPECT_EQ(document.Version(), c.Version);
        EXPECT_EQ(document.EncryptionState(), 1);
        const TPDFEncryption& parameters = document.EncryptionParameters();
        EXPECT_EQ(parameters.R, c.R);
        EXPECT_EQ(parameters.V, c.V);
        EXPECT_EQ(parameters.KeyLength, c.KeyLength);
        EXPECT_EQ(parameters.Cipher, c.Cipher);
        EXPECT_EQ(parameters.DictionaryNumber, highest + 1);
        EXPECT_EQ(document.Trailer()->GetValue("Encrypt", false)->WriteText(),
                  std::to_string(highest + 1) + " 0 R");
        // EncryptDocument leaves every loaded object marked plain.
        for (const auto& slot : document.Slots()) EXPECT_TRUE(slot->Plain);

        // The text as written, hex strings shown by their byte counts; the strings hold the
        // computed entries exactly (the dictionary is never encrypted).
        const TBytes written = WrittenText(document.SaveToBytes().value_or(""), highest + 1);
        const TPDFSecurityState& state = StandardHandler(document).State();
        // Computed entries are expected in the file as upper-case hex strings inside angle
        // brackets.
        const auto hex = [](TBytesView bytes) {
            std::string text = ToHex(bytes);
            for (char& ch : text) ch = static_cast<char>(std::toupper(ch));
            return "<" + text + ">";
        };
        std::string shape = written;
        for (const TBytes* entry : {&state.ComputedO, &state.ComputedU, &state.ComputedOE,
                                    &state.ComputedUE, &state.ComputedPerms}) {
            // OE, UE and Perms are computed only for strengths 3 and 4; the empty ones are
            // skipped, as they must not appear.
            if (entry->empty()) continue;
            const std::size_t at = shape.find(hex(*entry));
            // Each computed value must appear verbatim; a missing one stops this strength at once,
            // before its text is replaced.
            ASSERT_NE(at, std::string::npos);
            shape.replace(at, hex(*entry).size(),
                          std::string("<").append(std::to_string(entry->size())).append(" bytes>"));
        }
        const std::string p = strength == 0 ? "-60" : "-1852";
        EXPECT_EQ(shape, "<<\n/Filter /Standard\n" + c.Entries +
                             (strength >= 3 ? "/O <48 bytes>\n/U <48 bytes>\n/OE <32 bytes>\n"
                                              "/UE <32 bytes>\n/Perms <16 bytes>\n"
                                            : "/O <32 bytes>\n/U <32 bytes>\n") +
                             "/P " + p + "\n>>\n");
    }
}

TEST(SecurityEncryptDocument, RaisesTheVersionForAES) {
    struct TCase {
        const char* Before;
        int Strength;
        const char* After;
    };
    // Strength 2 raises anything below 1.6 to 1.6, an empty version included, and strengths 3 and
    // 4 raise to 1.7. Newer versions, and any version at the RC4 strengths 0 and 1, are left as
    // they are.
    const TCase cases[] = {{"1.4", 2, "1.6"}, {"1.3", 2, "1.6"}, {"1.7", 2, "1.7"},
                           {"1.4", 1, "1.4"}, {"1.2", 0, "1.2"}, {"1.6", 3, "1.7"},
                           {"2.0", 3, "2.0"}, {"", 2, "1.6"},    {"1.5", 4, "1.7"}};
    for (const TCase& c : cases) {
        TPDFDocument document;
        ASSERT_EQ(document.LoadFromBytes(PlainFile()), TPDFLoadStatus::Loaded);
        document.SetVersion(c.Before);
        ASSERT_EQ(document.EncryptDocument(u"", u"", c.Strength, AllowAll()), 0);
        EXPECT_EQ(document.Version(), c.After) << c.Before << " " << c.Strength;
    }
}

TEST(SecurityEncryptionDictionary, ConfigurationsRead) {
    // Shared tails that supply O, U and P plus a StdCF filter: AESV2 with a 16-byte length, or V2
    // with no length.
    const std::string aes = " /O <00> /U <00> /P -4 /CF << /StdCF << /CFM /AESV2 /Length 16 >> >>";
    const std::string rc4 = " /O <00> /U <00> /P -4 /CF << /StdCF << /CFM /V2 >> >>";
    struct TCase {
        const char* Name;
        std::string Encrypt;
        std::vector<std::string> Extra;
        int State;
        std::int32_t KeyLength;
        TPDFCipherKind Cipher;
    };
    // Key length rules shown here: V 1 R 2 records 40 despite /Length 128, and V 1 R 3 keeps 48. V
    // 2 without /Length records 0. A V2 filter length of 5 bytes gives 40 bits; with no filter
    // length, the dictionary's /Length is used, else 128. State-2 rows record 0 and the default
    // RC4.
    const TCase cases[] = {
        {"RC4 40",
         "<< /Filter /Standard /V 1 /R 2 /Length 128 /P -4 >>",
         {},
         1,
         40,
         TPDFCipherKind::RC4},
        {"RC4 V 1, R 3",
         "<< /Filter /Standard /V 1 /R 3 /Length 48 >>",
         {},
         1,
         48,
         TPDFCipherKind::RC4},
        {"RC4 V 2 without Length",
         "<< /Filter /Standard /V 2 /R 3 >>",
         {},
         1,
         0,
         TPDFCipherKind::RC4},
        {"AES-128",
         "<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /StrF /StdCF" + aes + " >>",
         {},
         1,
         128,
         TPDFCipherKind::AES128},
        {"AES-256 R 6",
         "<< /Filter /Standard /V 5 /R 6 /StmF /StdCF /StrF /StdCF /CF << /StdCF << /CFM /AESV3 "
         "/Length 32 >> >> >>",
         {},
         1,
         256,
         TPDFCipherKind::AES256},
        {"crypt filters as objects of their own",
         "<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /StrF /StdCF /CF 8 0 R >>",
         {"<< /StdCF 9 0 R >>", "<< /CFM /AESV2 >>"},
         1,
         128,
         TPDFCipherKind::AES128},
        {"V2 crypt filter in bytes",
         "<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /StrF /StdCF "
         "/CF << /StdCF << /CFM /V2 /Length 5 >> >> >>",
         {},
         1,
         40,
         TPDFCipherKind::RC4},
        {"V2 crypt filter without length: the dictionary's",
         "<< /Filter /Standard /V 4 /R 4 /Length 56 /StmF /StdCF /StrF /StdCF" + rc4 + " >>",
         {},
         1,
         56,
         TPDFCipherKind::RC4},
        {"V2 crypt filter without any length: 128 bits",
         "<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /StrF /StdCF" + rc4 + " >>",
         {},
         1,
         128,
         TPDFCipherKind::RC4},
        {"Identity for strings",
         "<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /StrF /Identity" + aes + " >>",
         {},
         2,
         0,
         TPDFCipherKind::RC4},
        {"AESV3 with V 4",
         "<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /StrF /StdCF /CF << "
         "/StdCF << /CFM /AESV3 >> >> >>",
         {},
         2,
         0,
         TPDFCipherKind::RC4},
        {"another handler", "<< /Filter /Other /V 1 /R 2 >>", {}, 2, 0, TPDFCipherKind::RC4},
        {"V 3", "<< /Filter /Standard /V 3 /R 3 >>", {}, 2, 0, TPDFCipherKind::RC4},
        {"a reference to no dictionary", "8 0 R", {"42"}, 2, 0, TPDFCipherKind::RC4},
        {"a name", "/Standard", {}, 2, 0, TPDFCipherKind::RC4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument document;
        const TPDFEncryption& record = ReadBack(document, c.Encrypt, c.Extra);
        EXPECT_EQ(document.EncryptionState(), c.State);
        EXPECT_EQ(record.KeyLength, c.KeyLength);
        EXPECT_EQ(record.Cipher, c.Cipher);
    }

    // P stored as an unsigned number, EncryptMetadata, the permission groups.
    TPDFDocument document;
    // The P value 4294963392 is 2^32 - 3904, so reading it as a 32-bit two's-complement word gives
    // -3904, whose groups are both empty.
    const TPDFEncryption& record = ReadBack(
        document, "<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /StrF /StdCF /EncryptMetadata "
                  "false" +
                      aes.substr(0, aes.find(" /P")) + " /P 4294963392" +
                      aes.substr(aes.find(" /CF")) + " >>");
    EXPECT_EQ(record.P, -3904);
    EXPECT_FALSE(record.EncryptMetadata);
    EXPECT_EQ(StandardHandler(document).State().PermissionWord, -3904);
    EXPECT_EQ(StandardHandler(document).State().FirstGroup, 0);
    EXPECT_EQ(StandardHandler(document).State().SecondGroup, 0);
}

TEST(SecurityHandlerChoice, AFilterWithoutAHandlerIsRefusedByName) {
    // The /Filter chooses the handler: no password opens a file of another handler, and the
    // refusal names the handler it needs. Without a filter, or with the standard handler in a
    // configuration it cannot open, the refusal stays the password's.
    struct TCase {
        std::string Dictionary;
        std::string Reason;
    };
    const std::string entries = " /V 4 /R 4 /Length 128 /P -4 >>";
    // A name's #xx escapes stay in the reason, with the hex in upper case (#2f becomes #2F). A
    // 70-character name is cut to 64 characters plus "...". A filter written as a string rather
    // than a name counts as no filter.
    const TCase cases[] = {
        {"<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5" + entries,
         "encrypted with the Adobe.PubSec handler, which sealdoc does not support"},
        {"<< /Filter /My#20Own#2fHandler" + entries,
         "encrypted with the My#20Own#2FHandler handler, which sealdoc does not support"},
        {"<< /Filter /" + std::string(70, 'N') + entries,
         "encrypted with the " + std::string(64, 'N') +
             "... handler, which sealdoc does not support"},
        {"<< /Filter (Standard)" + entries, "the password was refused"},
        {"<<" + entries, "the password was refused"},
        {"<< /Filter /Standard /V 3 /R 3 /P -4 >>", "the password was refused"},
    };
    const std::u16string password = u"any";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Dictionary);
        const TBytes file = EncryptedFile(c.Dictionary, "00112233445566778899aabbccddeeff");
        for (const std::u16string* given :
             {static_cast<const std::u16string*>(nullptr), &password}) {
            TPDFDocument document;
            EXPECT_EQ(document.LoadFromBytes(file, given), TPDFLoadStatus::PasswordRefused);
            EXPECT_EQ(document.LoadReport().Reason, c.Reason);
            EXPECT_EQ(document.LoadReport().RefusedEncryptionState, 2);
        }
    }
}
