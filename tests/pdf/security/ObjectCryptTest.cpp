// Encryption and decryption of objects: the walks over strings and streams, what a save writes
// for each object, and the streams that stay in clear.
#include "pdf/security/VellixCipher.h"
#include "pdf/security/VellixDigest.h"
#include "pdf/security/VellixEncryptDict.h"
#include "pdf/security/VellixKeys.h"
#include "pdf/security/VellixObjectCrypt.h"
#include "pdf/security/VellixRandom.h"

#include "SecurityFixture.h"

#include <gtest/gtest.h>

using namespace vellix;
using namespace securityfixture;

namespace {

// The plain fixture (with more objects, when given) prepared for encryption at strength.
void Prepare(TPDFDocument& document, int strength, fixture::TPdfBuilder* builder = nullptr) {
    ASSERT_EQ(document.LoadFromBytes(builder ? builder->Build() : PlainFile(KFixedId)),
              TPDFLoadStatus::Loaded);
    ASSERT_EQ(document.EncryptDocument(u"owner", u"user", strength, AllowAll()), 0);
}

// The key the document's handler gives object number (generation 0).
TBytes Key(TPDFDocument& document, std::int32_t number) {
    return document.SecurityHandler()->ObjectKey(number, 0);
}

const TPDFString* StringEntry(const TPDFObject* object, TBytesView key) {
    const TPDFDictionary* dictionary = object ? object->As<TPDFDictionary>() : nullptr;
    const TPDFObject* value = dictionary ? dictionary->GetValue(key, false) : nullptr;
    return value ? value->As<TPDFString>() : nullptr;
}

} // namespace

TEST(SecurityObjectCrypt, WalksChangeStringsAndStreamDataOnly) {
    TPDFDocument document;
    Prepare(document, 1);
    TPDFStructure& structure = document.Structure();
    const TBytes key = "0123456789abcdef";
    const TBytes text = "<< /A [ (one) 2 /Name 3 0 R [ <0203> ] ] /B << /C (three) >> /D true >>";
    TPDFObject* object = structure.ParseText(text);
    EncryptValue(object, key, document.EncryptionParameters());
    const TPDFObject* array = object->As<TPDFDictionary>()->GetValue("A", false);
    EXPECT_EQ(array->As<TPDFArray>()->ItemAt(0)->As<TPDFString>()->Value(), RC4Crypt(key, "one"));
    EXPECT_EQ(StringEntry(object->As<TPDFDictionary>()->GetValue("B", false), "C")->Value(),
              RC4Crypt(key, "three"));
    DecryptValue(object, key, document.EncryptionParameters());
    EXPECT_EQ(object->WriteText(), structure.ParseText(text)->WriteText());

    // A stream: its data, then the strings of its dictionary, with the same key; "Length"
    // becomes the new length.
    TPDFStream* stream = structure.NewStream("stream data", false);
    stream->Dictionary()->SetValue("DecodeParms", structure.ParseText("<< /S (in dictionary) >>"));
    EncryptValue(stream, key, document.EncryptionParameters());
    EXPECT_EQ(stream->Data(), RC4Crypt(key, "stream data"));
    EXPECT_EQ(StringEntry(stream->Dictionary()->GetValue("DecodeParms", false), "S")->Value(),
              RC4Crypt(key, "in dictionary"));
    DecryptValue(stream, key, document.EncryptionParameters());
    EXPECT_EQ(stream->Data(), "stream data");

    // The empty string: RC4 keeps it empty; AES makes 32 bytes (IV and a block of padding)
    // that decrypt to it.
    TPDFString* empty = structure.NewString("");
    EncryptValue(empty, key, document.EncryptionParameters());
    EXPECT_EQ(empty->Value(), "");
    TPDFDocument aes;
    Prepare(aes, 2);
    TPDFString* aesEmpty = aes.Structure().NewString("");
    EncryptValue(aesEmpty, key, aes.EncryptionParameters());
    EXPECT_EQ(aesEmpty->Value().size(), 32u);
    DecryptValue(aesEmpty, key, aes.EncryptionParameters());
    EXPECT_EQ(aesEmpty->Value(), "");
}

TEST(SecurityObjectCrypt, SaveEncryptsEachObjectWithItsKeyAndKeepsMemoryInClear) {
    TPDFDocument document;
    Prepare(document, 1);
    // Made after EncryptDocument: encrypted like every other object.
    const std::int32_t later =
        document.AddIndirectObject(document.Structure().NewString("created later"))->ObjectNumber;
    const TBytes before = ValueText(document, 4) + ValueText(document, 5);
    const TBytes file = document.SaveToBytes().value_or("");
    EXPECT_EQ(ValueText(document, 4) + ValueText(document, 5), before);

    const TBytes streamKey = Key(document, 4);
    EXPECT_EQ(WrittenStreamData(file, 4), RC4Crypt(streamKey, "BT (Hello, world) Tj ET"));
    TPDFStructure& structure = document.Structure();
    const TBytes streamText = WrittenText(file, 4);
    EXPECT_EQ(
        StringEntry(structure.ParseText(streamText.substr(0, streamText.find("stream"))), "Note")
            ->Value(),
        RC4Crypt(streamKey, "in the stream dictionary"));
    const TPDFObject* info = structure.ParseText(WrittenText(file, 5));
    EXPECT_EQ(StringEntry(info, "Title")->Value(), RC4Crypt(Key(document, 5), "A title"));
    EXPECT_EQ(StringEntry(info, "Keywords")->Form(), TPDFStringForm::Hex);
    EXPECT_EQ(structure.ParseText(WrittenText(file, later))->As<TPDFString>()->Value(),
              RC4Crypt(Key(document, later), "created later"));

    // The identifier in the trailer is never encrypted.
    EXPECT_NE(file.find("/ID [ <00112233445566778899AABBCCDDEEFF>"), TBytes::npos);

    TPDFDocument reopened;
    const std::u16string user = u"user";
    ASSERT_EQ(reopened.LoadFromBytes(file, &user), TPDFLoadStatus::Loaded);
    for (int number : {4, 5, 6, later}) {
        EXPECT_EQ(ValueText(reopened, number), ValueText(document, number)) << number;
    }
}

TEST(SecurityObjectCrypt, IndirectLengthBecomesDirect) {
    auto builder = fixture::TPdfBuilder::OnePage(" /Contents 4 0 R");
    builder.Add(4, "<< /Length 5 0 R >>\nstream\nBT (Hello, world) Tj ET\nendstream");
    builder.Add(5, "23");
    TPDFDocument document;
    Prepare(document, 2, &builder);
    const TBytes file = document.SaveToBytes().value_or("");
    // 16 bytes of IV, 23 of data and 9 of padding.
    EXPECT_EQ(WrittenText(file, 4).substr(0, 15), "<<\n/Length 48\n>");
    EXPECT_EQ(WrittenStreamData(file, 4).size(), 48u);
    EXPECT_EQ(ValueText(document, 4).substr(0, 15), "<<\n/Length 23\n>");
    EXPECT_EQ(WrittenText(file, 5), "23\n"); // the old length object is written as it was

    TPDFDocument reopened;
    const std::u16string owner = u"owner";
    ASSERT_EQ(reopened.LoadFromBytes(file, &owner), TPDFLoadStatus::Loaded);
    EXPECT_EQ(ValueText(reopened, 4), ValueText(document, 4));
}

TEST(SecurityObjectCrypt, SavingTwice) {
    // RC4 writes the same bytes again; AES draws new IVs, and both files read the same.
    // With the random source seeded and the identifier fixed, AES output repeats too.
    for (int strength = 0; strength <= 3; ++strength) {
        SCOPED_TRACE(strength);
        TPDFDocument document;
        SeedRandomSource(7);
        Prepare(document, strength);
        const TBytes first = document.SaveToBytes().value_or("");
        const TBytes second = document.SaveToBytes().value_or("");
        EXPECT_EQ(first == second, strength < 2);
        const std::u16string user = u"user";
        TPDFDocument a, b;
        ASSERT_EQ(a.LoadFromBytes(first, &user), TPDFLoadStatus::Loaded);
        ASSERT_EQ(b.LoadFromBytes(second, &user), TPDFLoadStatus::Loaded);
        for (int number : {4, 5, 6}) {
            EXPECT_EQ(ValueText(a, number), ValueText(document, number));
            EXPECT_EQ(ValueText(b, number), ValueText(document, number));
        }

        TPDFDocument again;
        SeedRandomSource(7);
        Prepare(again, strength);
        EXPECT_EQ(again.SaveToBytes().value_or(""), first);
    }
}

TEST(SecurityObjectCrypt, StreamsStoredInClear) {
    // A cross-reference stream and a stream with the Identity crypt filter are never
    // encrypted; a metadata stream is, as this handler always encrypts metadata.
    auto builder = fixture::TPdfBuilder::OnePage();
    builder.Add(4, "<< /Type /XRef /Length 4 /ID [(id)] >>\nstream\nxref\nendstream");
    builder.Add(5, "<< /Filter /Crypt /Length 8 >>\nstream\nidentity\nendstream");
    builder.Add(6, "<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /StdCF >> null] "
                   "/Length 5 >>\nstream\nnamed\nendstream");
    builder.Add(7, "<< /Type /Metadata /Subtype /XML /Length 5 >>\nstream\n<xmp>\nendstream");
    builder.TrailerExtra = KFixedId;
    TPDFDocument document;
    Prepare(document, 1, &builder);
    const TBytes file = document.SaveToBytes().value_or("");
    EXPECT_EQ(WrittenStreamData(file, 4), "xref");
    EXPECT_NE(WrittenText(file, 4).find("/ID [ (id) ]"), TBytes::npos);
    EXPECT_EQ(WrittenStreamData(file, 5), "identity");
    EXPECT_EQ(WrittenStreamData(file, 6), RC4Crypt(Key(document, 6), "named"));
    EXPECT_EQ(WrittenStreamData(file, 7), RC4Crypt(Key(document, 7), "<xmp>"));
}

TEST(SecurityObjectCrypt, MetadataInClearWhenTheDictionarySaysSo) {
    // A file with "EncryptMetadata" false: its metadata stream is stored in clear, stays so
    // when the file is opened, and is written in clear when it is saved again.
    const TBytes id = Hex("00112233445566778899aabbccddeeff");
    const TBytes o = ComputeOEntry(ComputeOwnerKey("owner", "", 16, true), "", true);
    const TBytes key = ComputeFileKey("", o, -4, id, false, 16, true);
    const TBytes objectKey = MD5OfBytes(key + TBytes("\x05\x00\x00\x00\x00", 5));
    auto builder = fixture::TPdfBuilder::OnePage();
    builder.Add(4, "<< /Type /Metadata /Subtype /XML /Length 5 >>\nstream\n<xmp>\nendstream");
    builder.Add(5, TBytes("<").append(ToHex(RC4Crypt(objectKey, "text"))).append(">"));
    builder.Add(9, "<< /Filter /Standard /V 4 /R 4 /EncryptMetadata false /O <" + ToHex(o) +
                       "> /U <" + ToHex(ComputeUEntry(key, id, true)) +
                       "> /P -4 /CF << /StdCF << /CFM /V2 /Length 16 >> >> /StmF /StdCF /StrF "
                       "/StdCF >>");
    builder.TrailerExtra = " /Encrypt 9 0 R /ID [<" + ToHex(id) + "> <" + ToHex(id) + ">]";
    TPDFDocument document;
    ASSERT_EQ(document.LoadFromBytes(builder.Build()), TPDFLoadStatus::Loaded);
    EXPECT_EQ(ValueText(document, 5), "<74657874>");
    EXPECT_EQ(ValueText(document, 4), "<<\n/Type /Metadata\n/Subtype /XML\n/Length 5\n>>\nstream\n"
                                      "<xmp>\nendstream");
    const TBytes file = document.SaveToBytes().value_or("");
    EXPECT_EQ(WrittenStreamData(file, 4), "<xmp>");
    EXPECT_EQ(document.Structure().ParseText(WrittenText(file, 5))->As<TPDFString>()->Value(),
              RC4Crypt(objectKey, "text"));
}

TEST(SecurityObjectCrypt, AESStringThatDoesNotDecryptBecomesEmpty) {
    TPDFDocument document;
    Prepare(document, 2);
    const TBytes key = Key(document, 5);
    TPDFObject* object = document.Structure().ParseText("<< /Good () /Bad (short) >>");
    object->As<TPDFDictionary>()
        ->GetValue("Good", false)
        ->As<TPDFString>()
        ->SetValue(AESEncryptWithIV(key, "kept"));
    DecryptValue(object, key, document.EncryptionParameters());
    EXPECT_EQ(object->WriteText(), "<<\n/Good (kept)\n/Bad ()\n>>\n");
}

TEST(SecurityObjectCrypt, StreamCipherGivesInPiecesWhatEncryptGives) {
    // The size is known before the data, and the pieces give Encrypt's bytes from the same
    // random draws: RC4 at strengths 0 and 1, AES-128 and AES-256 above.
    TBytes data;
    for (int i = 0; i < 10007; ++i) data.push_back(static_cast<char>(i * 13));
    for (int strength = 0; strength <= 4; ++strength) {
        SCOPED_TRACE(strength);
        TPDFDocument document;
        Prepare(document, strength);
        const auto encryptor = document.SecurityHandler()->MakeEncryptor();
        ASSERT_TRUE(encryptor->BeginObject(4, 0));
        SeedRandomSource(3);
        const TBytes whole = encryptor->Encrypt(data);
        SeedRandomSource(3);
        const auto cipher = encryptor->StreamCipher(data.size());
        EXPECT_EQ(cipher->EncryptedSize(), whole.size());
        TBytes out;
        for (std::size_t at = 0; at < data.size(); at += 999)
            cipher->Append(out, TBytesView(data).substr(at, 999));
        cipher->Finish(out);
        EXPECT_EQ(out.size(), whole.size());
        EXPECT_TRUE(out == whole);
    }
}
