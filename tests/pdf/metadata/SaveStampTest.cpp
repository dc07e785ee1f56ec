// What a save stamps on the copy and finds worth telling: the modification date in the
// information dictionary and the XMP packet, the PDF/A claim an encrypted copy drops, and
// signed signature fields.
#include "pdf/metadata/VellixSaveStamp.h"

#include "pdf/document/VellixDocument.h"
#include "pdf/metadata/VellixInfo.h"
#include "pdf/metadata/VellixSignedFields.h"
#include "pdf/security/VellixEncryptDict.h"

#include "../document/PdfFixture.h"
#include "XmpQuery.h"

#include <gtest/gtest.h>

using namespace vellix;
using fixture::TPdfBuilder;
using testxmp::TPacketQuery;

namespace {

const std::u16string KDate = u"D:20240102133005+05'30'";
const std::string KXmpDate = "2024-01-02T13:30:05+05:30";

// A PDF/A-1b packet with the dates of its making, as Ghostscript writes it.
const std::string KPdfAPacket =
    R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/"><xmp:ModifyDate>2023-04-23T17:59:04+08:00</xmp:ModifyDate><xmp:MetadataDate>2023-04-23T17:59:04+08:00</xmp:MetadataDate></rdf:Description>
<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" pdfaid:part="1" pdfaid:conformance="B"/>
</rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>)";

// A one-page file; with a packet, the catalog's Metadata is object 4.
TBytes FileWithPacket(const std::string& packet, const std::string& catalogExtra = "") {
    TPdfBuilder b;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R" +
                 std::string(packet.empty() ? "" : " /Metadata 4 0 R") + catalogExtra + " >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    if (!packet.empty())
        b.Add(4, "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) +
                     " >>\nstream\n" + packet + "\nendstream");
    return b.Build();
}

void SetUpEncryption(TPDFDocument& doc) {
    ASSERT_EQ(
        doc.EncryptDocument(u"owner", u"user", 2,
                            MakePermissions(true, false, false, false, false, true, false, false)),
        0);
}

TEST(SaveStamp, ModificationDatesFollowModDateAndEncryptedCopiesDropPdfA) {
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(FileWithPacket(KPdfAPacket)), TPDFLoadStatus::Loaded);
        if (encrypted) SetUpEncryption(doc);
        const TSaveStamp stamp = StampForSave(doc, KDate);
        EXPECT_EQ(stamp.Xmp, TXmpUpdate::Updated);
        EXPECT_EQ(stamp.DeclaredPdfA, encrypted);
        EXPECT_EQ(stamp.PdfARemoved, encrypted);
        EXPECT_FALSE(stamp.SignedFields);
        EXPECT_EQ(GetInfoText(doc, "ModDate"), KDate);

        // The packet as readers find it in the saved file.
        const std::optional<TBytes> saved = doc.SaveToBytes();
        ASSERT_TRUE(saved);
        TPDFDocument copy;
        const std::u16string password = u"user";
        ASSERT_EQ(copy.LoadFromBytes(*saved, &password), TPDFLoadStatus::Loaded);
        TPacketQuery q(ReadMetadataPacket(copy));
        ASSERT_TRUE(q.Parsed());
        EXPECT_EQ(q.Values("//xmp:ModifyDate"), KXmpDate);
        EXPECT_EQ(q.Values("//xmp:MetadataDate"), KXmpDate);
        EXPECT_EQ(q.Count("//@pdfaid:part"), encrypted ? 0 : 1);
    }
}

TEST(SaveStamp, EncryptedCopiesWithoutAUsablePacket) {
    // No packet: none is made for the copy.
    TPDFDocument bare;
    ASSERT_EQ(bare.LoadFromBytes(FileWithPacket("")), TPDFLoadStatus::Loaded);
    SetUpEncryption(bare);
    EXPECT_EQ(StampForSave(bare, KDate).Xmp, TXmpUpdate::Updated);
    EXPECT_EQ(bare.GetCatalog()->GetValue("Metadata", true), nullptr);
    EXPECT_EQ(GetInfoText(bare, "ModDate"), KDate);

    // A packet that is not XML stays as stored; that it names the PDF/A schema is still told.
    const std::string broken = "<x:xmpmeta xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"";
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(FileWithPacket(broken)), TPDFLoadStatus::Loaded);
    SetUpEncryption(doc);
    const TSaveStamp stamp = StampForSave(doc, KDate);
    EXPECT_EQ(stamp.Xmp, TXmpUpdate::Unreadable);
    EXPECT_TRUE(stamp.DeclaredPdfA);
    EXPECT_FALSE(stamp.PdfARemoved);
    EXPECT_EQ(ReadMetadataPacket(doc), broken);
}

TEST(SaveStamp, SignedSignatureFields) {
    struct TCase {
        const char* Name;
        std::string AcroForm; // the catalog's AcroForm value; objects 5 and 6 are free to use
        std::string Object5;
        std::string Object6;
        bool Signed;
    };
    const TCase cases[] = {
        {"no form", "null", "", "", false},
        {"a signed field", "<< /Fields [5 0 R] >>", "<< /FT /Sig /T (s) /V 6 0 R >>",
         "<< /Type /Sig /Contents <00> >>", true},
        {"an unsigned signature field", "<< /Fields [5 0 R] >>", "<< /FT /Sig /T (s) >>", "",
         false},
        {"a value of null", "<< /Fields [5 0 R] >>", "<< /FT /Sig /V null >>", "", false},
        {"a value that names no object", "<< /Fields [5 0 R] >>", "<< /FT /Sig /V 9 0 R >>", "",
         false},
        {"a text field with a value", "<< /Fields [5 0 R] >>", "<< /FT /Tx /V (text) >>", "",
         false},
        {"the type inherited by a kid that holds the value", "<< /Fields [5 0 R] >>",
         "<< /FT /Sig /T (p) /Kids [6 0 R] >>", "<< /Parent 5 0 R /V << /Type /Sig >> >>", true},
        {"kids that lead back to their parent", "<< /Fields [5 0 R] >>",
         "<< /T (p) /Kids [6 0 R 5 0 R] >>", "<< /Parent 5 0 R /Kids [5 0 R] /FT /Tx >>", false},
        {"a form reached through a reference", "6 0 R", "<< /FT /Sig /V (signed) >>",
         "<< /Fields [5 0 R] >>", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPdfBuilder b;
        b.Add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm " + c.AcroForm + " >>");
        b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
        if (!c.Object5.empty()) b.Add(5, c.Object5);
        if (!c.Object6.empty()) b.Add(6, c.Object6);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(b.Build()), TPDFLoadStatus::Loaded);
        EXPECT_EQ(HasSignedSignatureFields(doc), c.Signed);
        EXPECT_EQ(StampForSave(doc, KDate).SignedFields, c.Signed);
    }
}

} // namespace
