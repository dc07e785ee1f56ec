// The end of a saved file through the cross-reference interface: the classic table as a save
// has always written it, the entry kind of every object the writer records, and the forms and
// entries a table cannot write failing with their reason.
#include "pdf/document/VellixCrossReferenceWriter.h"
#include "pdf/document/VellixObjectDigest.h"
#include "pdf/document/VellixWriter.h"

#include <gtest/gtest.h>
#include <string>

using namespace vellix;

namespace {

class TTextOutput final : public TPDFOutput {
public:
    bool Write(TBytesView bytes) override {
        Text.append(bytes);
        return true;
    }
    std::int64_t Position() const override { return static_cast<std::int64_t>(Text.size()); }
    TBytes Text;
};

std::uint64_t DigestOf(const TPDFObject& value) {
    TPDFObjectDigest digest;
    digest.AddValue(value);
    return digest.Value();
}

} // namespace

TEST(CrossReferenceTable, WritesTheTableAndTrailerOfWhatWasWritten) {
    // Objects 5, 1 and 2 written in that order, one of generation 3: the table lists them by
    // number with 3 and 4 free between; "Size" follows the highest number and "XRefStm" goes.
    TPDFStructure structure;
    TTextOutput output;
    TPDFWriter writer(output, nullptr);
    ASSERT_TRUE(writer.WriteHeader("1.4"));
    ASSERT_TRUE(writer.WriteObject(5, 0, *structure.ParseText("(five)")));
    ASSERT_TRUE(writer.WriteObject(1, 0, *structure.ParseText("<< /Type /Catalog >>")));
    ASSERT_TRUE(writer.WriteObject(2, 3, *structure.ParseText("[1 2]")));
    TPDFDictionary* trailer =
        structure.ParseText("<< /Size 2 /Root 1 0 R /XRefStm 7 >>")->As<TPDFDictionary>();
    TPDFCrossReferenceTable table;
    ASSERT_TRUE(writer.WriteCrossReference(table, *trailer));

    const TBytes body = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"
                        "5 0 obj\n(five)\nendobj\n"
                        "1 0 obj\n<<\n/Type /Catalog\n>>\nendobj\n"
                        "2 3 obj\n[ 1 2 ]\nendobj\n";
    EXPECT_EQ(output.Text, body +
                               "xref\n0 6\n"
                               "0000000000 65535 f \n"
                               "0000000037 00000 n \n"
                               "0000000073 00003 n \n"
                               "0000000000 00000 f \n"
                               "0000000000 00000 f \n"
                               "0000000015 00000 n \n"
                               "trailer\n<<\n/Size 6\n/Root 1 0 R\n>>\n"
                               "startxref\n" +
                               std::to_string(body.size()) + "\n%%EOF\n");
    EXPECT_TRUE(table.Reason().empty());
}

TEST(CrossReferenceTable, RecordsTheEntryKindOfEachObjectAndListsOnlyObjectsInTheFile) {
    TPDFStructure structure;
    const TPDFObject& value = *structure.ParseText("<< /A (text) >>");
    struct TCase {
        const char* Name;
        bool WithObjectStreamEntry;
        TPDFCrossReferenceForm Form;
        const char* Reason; // empty: written
    };
    for (const TCase c :
         {TCase{"table", false, TPDFCrossReferenceForm::Table, ""},
          TCase{"table, object in a stream", true, TPDFCrossReferenceForm::Table,
                "object 2 is in object stream 9, which a cross-reference table cannot list"},
          TCase{"stream", false, TPDFCrossReferenceForm::Stream,
                "writing a cross-reference stream is not supported yet"}}) {
        SCOPED_TRACE(c.Name);
        TTextOutput output;
        TPDFWriter writer(output, nullptr);
        ASSERT_TRUE(writer.WriteObject(3, 0, value));
        if (c.WithObjectStreamEntry) writer.ListInObjectStream(2, 9, 4, value);
        const std::int64_t bodyEnd = output.Position();
        const auto form = MakeCrossReferenceWriter(c.Form);
        TPDFDictionary* trailer = structure.NewDictionary();
        EXPECT_EQ(writer.WriteCrossReference(*form, *trailer), *c.Reason == '\0');
        EXPECT_EQ(form->Reason(), c.Reason);
        // A refused section writes nothing at all.
        if (*c.Reason != '\0') {
            EXPECT_EQ(output.Position(), bodyEnd);
        }

        // Sorted by number; one digest of the value in clear wherever the object is.
        const auto written = writer.TakeWritten();
        ASSERT_EQ(written.size(), c.WithObjectStreamEntry ? 2u : 1u);
        const TPDFWrittenObject& inFile = written.back();
        EXPECT_EQ(inFile.Number, 3);
        EXPECT_EQ(inFile.Kind, TPDFEntryKind::InFile);
        EXPECT_EQ(inFile.Offset, 0);
        EXPECT_EQ(inFile.Digest, DigestOf(value));
        if (!c.WithObjectStreamEntry) continue;
        const TPDFWrittenObject& inStream = written.front();
        EXPECT_EQ(inStream.Number, 2);
        EXPECT_EQ(inStream.Kind, TPDFEntryKind::InObjectStream);
        EXPECT_EQ(inStream.Container, 9);
        EXPECT_EQ(inStream.Offset, 4); // its index in the object stream
        EXPECT_EQ(inStream.Generation, 0);
        EXPECT_EQ(inStream.Digest, inFile.Digest);
    }
}
