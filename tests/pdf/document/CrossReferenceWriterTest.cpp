// The end of a saved file through the cross-reference interface: the classic table as a save
// has always written it, the entry kind of every object the writer records, and the forms and
// entries a table cannot write failing with their reason.
#include "pdf/document/VellixCrossReferenceWriter.h"
#include "pdf/document/VellixObjectDigest.h"
#include "pdf/document/VellixWriter.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace vellix;

namespace {

// Collects every byte the writer sends in memory; Position is the size so far, so each offset the
// writer records is an index into Text, and Write never reports a failure.
class TTextOutput final : public TPDFOutput {
public:
    bool Write(TBytesView bytes) override {
        Text.append(bytes);
        return true;
    }
    std::int64_t Position() const override { return static_cast<std::int64_t>(Text.size()); }
    TBytes Text;
};

// The digest of one value on its own, to compare with the Digest the writer records for an object,
// whichever entry kind the object gets.
std::uint64_t DigestOf(const TPDFObject& value) {
    TPDFObjectDigest digest;
    digest.AddValue(value);
    return digest.Value();
}

} // namespace

TEST(CrossReferenceTable, WritesTheTableAndTrailerOfWhatWasWritten) {
    // Objects 5, 1 and 2 written in that order, one of generation 3: the table lists them by
    // number, 3 and 4 in no subsection; "Size" follows the highest number and "XRefStm" goes.
    TPDFStructure structure;
    TTextOutput output;
    TPDFWriter writer(output, nullptr);
    // The header is "%PDF-1.4\n" (9 bytes) and a 6-byte binary comment line, so the first object
    // starts at offset 15.
    ASSERT_TRUE(writer.WriteHeader("1.4"));
    ASSERT_TRUE(writer.WriteObject(5, 0, *structure.ParseText("(five)")));
    ASSERT_TRUE(writer.WriteObject(1, 0, *structure.ParseText("<< /Type /Catalog >>")));
    ASSERT_TRUE(writer.WriteObject(2, 3, *structure.ParseText("[1 2]")));
    TPDFDictionary* trailer =
        structure.ParseText("<< /Size 2 /Root 1 0 R /XRefStm 7 >>")->As<TPDFDictionary>();
    TPDFCrossReferenceTable table;
    // The table writes only what this writer wrote; the trailer's own "Size 2" is replaced, not
    // trusted.
    ASSERT_TRUE(writer.WriteCrossReference(table, *trailer));

    const TBytes body = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"
                        "5 0 obj\n(five)\nendobj\n"
                        "1 0 obj\n<<\n/Type /Catalog\n>>\nendobj\n"
                        "2 3 obj\n[ 1 2 ]\nendobj\n";
    // Offsets traced: object 5 at 15, its 22 bytes put object 1 at 37, whose 36 bytes put object 2
    // at 73. "Size 6" is the highest number 5 plus one, and the values come back in the writer's
    // spacing ("[ 1 2 ]").
    EXPECT_EQ(output.Text, body +
                               "xref\n0 3\n"
                               "0000000000 65535 f \n"
                               "0000000037 00000 n \n"
                               "0000000073 00003 n \n"
                               "5 1\n"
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
          TCase{"stream", false, TPDFCrossReferenceForm::Stream, ""},
          TCase{"stream, object in a stream", true, TPDFCrossReferenceForm::Stream, ""}}) {
        SCOPED_TRACE(c.Name);
        TTextOutput output;
        TPDFWriter writer(output, nullptr);
        ASSERT_TRUE(writer.WriteObject(3, 0, value));
        // Object 2 is listed as index 4 of object stream 9; bodyEnd is taken after this, so a
        // refused section must leave the output at exactly that size.
        if (c.WithObjectStreamEntry) writer.ListInObjectStream(2, 9, 4, value);
        const std::int64_t bodyEnd = output.Position();
        const auto form = MakeCrossReferenceWriter(c.Form);
        TPDFDictionary* trailer = structure.NewDictionary();
        // The write succeeds only in the cases whose expected reason is empty.
        EXPECT_EQ(writer.WriteCrossReference(*form, *trailer), *c.Reason == '\0');
        EXPECT_EQ(form->Reason(), c.Reason);
        // A refused section writes nothing at all.
        if (*c.Reason != '\0') {
            EXPECT_EQ(output.Position(), bodyEnd);
        }

        // Sorted by number; one digest of the value in clear wherever the object is. A
        // cross-reference stream is an object of the file, numbered after the others.
        const auto written = writer.TakeWritten();
        const bool stream = c.Form == TPDFCrossReferenceForm::Stream;
        // One entry per object, plus one for a cross-reference stream, which the writer records as
        // an object of its own.
        ASSERT_EQ(written.size(), (c.WithObjectStreamEntry ? 2u : 1u) + (stream ? 1u : 0u));
        // Sorted by number, so object 2 of the object stream comes before object 3 when it is
        // there.
        const TPDFWrittenObject& inFile = written[c.WithObjectStreamEntry ? 1 : 0];
        EXPECT_EQ(inFile.Number, 3);
        EXPECT_EQ(inFile.Kind, TPDFEntryKind::InFile);
        // No header is written in this test, so object 3 starts at byte 0.
        EXPECT_EQ(inFile.Offset, 0);
        EXPECT_EQ(inFile.Digest, DigestOf(value));
        if (stream) {
            // The stream takes number 4, one above object 3, and starts where the body ended.
            EXPECT_EQ(written.back().Number, 4);
            EXPECT_EQ(written.back().Offset, bodyEnd);
        }
        if (!c.WithObjectStreamEntry) continue;
        const TPDFWrittenObject& inStream = written.front();
        EXPECT_EQ(inStream.Number, 2);
        EXPECT_EQ(inStream.Kind, TPDFEntryKind::InObjectStream);
        EXPECT_EQ(inStream.Container, 9);
        // For this kind of entry, Offset holds the index within the object stream, not a byte
        // position.
        EXPECT_EQ(inStream.Offset, 4); // its index in the object stream
        EXPECT_EQ(inStream.Generation, 0);
        EXPECT_EQ(inStream.Digest, inFile.Digest);
    }
}

TEST(CrossReferenceStream, ListsEveryObjectInRowsAsNarrowAsTheirValues) {
    struct TRow {
        std::int64_t Number, Type, Field2, Field3;
    };
    struct TCase {
        const char* Name;
        std::vector<std::int32_t> InFile; // numbers written, generation 3 for number 3
        std::size_t Padding;              // bytes of the first object's string
        bool InObjectStream;              // object 2 listed at index 4 of object stream 9
        const char* Widths;
        const char* Index; // empty: none
        std::int64_t Size;
        std::vector<TRow> Rows; // every row but those of objects in the file at
                                // an offset the test does not know ahead
    };
    // Widths worked: case one's offsets stay under 256 and every generation is 0, so [1 1 0]; case
    // two needs a third field for generation 3 and index 4; case three lists only 0-1 and
    // 9000-9001; case four's 70000-byte string puts object 4 past 65535, so offsets take 3 bytes.
    const TCase cases[] = {
        {"objects near the start",
         {1, 5},
         1,
         false,
         "[ 1 1 0 ]",
         "",
         7,
         {{0, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}}},
        {"an object stream and a generation",
         {1, 3},
         1,
         true,
         "[ 1 1 1 ]",
         "",
         5,
         {{0, 0, 0, 255}, {2, 2, 9, 4}}},
        {"sparse numbers",
         {1, 9000},
         1,
         false,
         "[ 1 1 0 ]",
         "[ 0 2 9000 2 ]",
         9002,
         {{0, 0, 0, 0}}},
        {"offsets past two bytes", {1, 4}, 70000, false, "[ 1 3 0 ]", "", 6, {{0, 0, 0, 0}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFStructure structure;
        TTextOutput output;
        TPDFWriter writer(output, nullptr);
        ASSERT_TRUE(writer.WriteHeader("1.5"));
        std::map<std::int64_t, std::int64_t> offsets;
        for (const std::int32_t number : c.InFile) {
            offsets[number] = output.Position();
            // Only the first object gets the padded string; the others share one short array, so
            // the padding alone decides how wide offsets must be.
            const TBytes text = number == c.InFile.front() ? "(" + std::string(c.Padding, 'p') + ")"
                                                           : std::string("[ 1 2 ]");
            ASSERT_TRUE(
                writer.WriteObject(number, number == 3 ? 3 : 0, *structure.ParseText(text)));
        }
        if (c.InObjectStream) writer.ListInObjectStream(2, 9, 4, *structure.ParseText("(two)"));
        // The loaded trailer's section entries go; the document's stay.
        TPDFDictionary* trailer =
            structure
                .ParseText("<< /Size 3 /Root 1 0 R /Prev 17 /XRefStm 40 /DecodeParms << /Columns 9 "
                           ">> /Info 2 0 R /ID [ <00ff> <00ff> ] >>")
                ->As<TPDFDictionary>();
        TPDFCrossReferenceStream form;
        // Taken before the write: the stream object starts at this offset, which "startxref" must
        // name.
        const std::int64_t at = output.Position();
        ASSERT_TRUE(writer.WriteCrossReference(form, *trailer)) << form.Reason();

        // "startxref" names the stream, which lists itself under the next number.
        const TBytes& file = output.Text;
        const std::size_t startxref = file.rfind("startxref\n");
        ASSERT_NE(startxref, TBytes::npos);
        // The 10 skipped bytes are "startxref\n" itself.
        EXPECT_EQ(file.substr(startxref + 10), std::to_string(at) + "\n%%EOF\n");
        // The stream is numbered one above the highest object written; in case two the container 9
        // is never written and does not count, so the stream is 4.
        const std::int64_t self = c.InFile.back() + 1;
        offsets[self] = at;
        const TBytes head = std::to_string(self) + " 0 obj\n";
        ASSERT_EQ(file.substr(static_cast<std::size_t>(at), head.size()), head);
        const std::size_t dictionaryAt = static_cast<std::size_t>(at) + head.size();
        // Skips ">>\nstream\n" (10 bytes) to the first data byte.
        const std::size_t dataAt = file.find(">>\nstream\n", dictionaryAt) + 10;
        TPDFDictionary* dictionary =
            structure.ParseText(file.substr(dictionaryAt, dataAt - 7 - dictionaryAt))
                ->As<TPDFDictionary>();
        ASSERT_NE(dictionary, nullptr);
        EXPECT_EQ(dictionary->TypeName(), "XRef");
        EXPECT_EQ(dictionary->GetInteger("Size", 0), c.Size);
        EXPECT_EQ(dictionary->GetValue("W")->WriteText(), c.Widths);
        const TPDFObject* index = dictionary->GetValue("Index");
        EXPECT_EQ(index ? index->WriteText() : TBytes(), c.Index);
        EXPECT_EQ(dictionary->GetValue("Root", false)->WriteText(), "1 0 R");
        EXPECT_EQ(dictionary->GetValue("Info", false)->WriteText(), "2 0 R");
        EXPECT_EQ(dictionary->GetValue("ID")->WriteText(), "[ <00FF> <00FF> ]");
        EXPECT_EQ(dictionary->GetValue("Prev"), nullptr);
        EXPECT_EQ(dictionary->GetValue("XRefStm"), nullptr);
        // Columns is one type byte plus the two other widths, read as single digits from "[ 1 w2
        // w3 ]": "[ 1 3 0 ]" gives 4.
        EXPECT_EQ(dictionary->GetValue("DecodeParms")->WriteText(),
                  "<<\n/Columns " + std::to_string(1 + (c.Widths[4] - '0') + (c.Widths[6] - '0')) +
                      "\n/Predictor 12\n>>\n");

        // The rows decoded as any reader decodes them.
        TPDFStream* stream = structure.NewStream({}, false);
        // A fresh stream carrying the written dictionary and stored bytes, so DecodedData undoes
        // the filter and predictor the way a reader would.
        stream->ReplaceDictionary(dictionary);
        stream->SetStoredDataView(TBytesView(file).substr(
            dataAt, static_cast<std::size_t>(dictionary->GetInteger("Length", 0))));
        const TBytes rows = stream->DecodedData();
        const int w2 = c.Widths[4] - '0';
        const int w3 = c.Widths[6] - '0';
        const std::size_t width = static_cast<std::size_t>(1 + w2 + w3);
        std::vector<std::int64_t> numbers;
        const auto* items = index ? index->As<TPDFArray>() : nullptr;
        // Index pairs expand to row numbers: [ 0 2 9000 2 ] gives 0, 1, 9000 and 9001.
        for (std::size_t i = 0; items && i + 1 < items->Count(); i += 2) {
            const auto first = items->ItemAt(i)->As<TPDFNumeric>()->IntegerValue();
            const auto count = items->ItemAt(i + 1)->As<TPDFNumeric>()->IntegerValue();
            for (std::int64_t n = 0; n < count; ++n) numbers.push_back(first + n);
        }
        // Without Index, rows run from 0 up to Size - 1.
        for (std::int64_t n = 0; !items && n < c.Size; ++n) numbers.push_back(n);
        // Rows must fill the data exactly: one row of 1 + w2 + w3 bytes per listed number.
        ASSERT_EQ(rows.size(), numbers.size() * width);
        // Fields are big-endian; a field of width 0 reads as 0, which is how generation 0 appears
        // under [1 1 0].
        const auto field = [&](std::size_t row, std::size_t from, int count) {
            std::int64_t value = 0;
            for (int k = 0; k < count; ++k)
                value = value * 256 + static_cast<unsigned char>(rows[row * width + from + k]);
            return value;
        };
        std::map<std::int64_t, TRow> read;
        for (std::size_t r = 0; r < numbers.size(); ++r)
            read[numbers[r]] = {numbers[r], field(r, 0, 1), field(r, 1, w2),
                                field(r, 1 + static_cast<std::size_t>(w2), w3)};
        // Each object in the file, the stream included, is type 1 at its recorded offset, with
        // generation 3 only for object 3.
        for (const auto& [number, offset] : offsets) {
            SCOPED_TRACE(number);
            ASSERT_TRUE(read.contains(number));
            EXPECT_EQ(read[number].Type, 1);
            EXPECT_EQ(read[number].Field2, offset);
            EXPECT_EQ(read[number].Field3, number == 3 ? 3 : 0);
        }
        // Then the free and compressed rows the case names, for instance object 2 as type 2 in
        // stream 9 at index 4.
        for (const TRow& row : c.Rows) {
            SCOPED_TRACE(row.Number);
            ASSERT_TRUE(read.contains(row.Number));
            EXPECT_EQ(read[row.Number].Type, row.Type);
            EXPECT_EQ(read[row.Number].Field2, row.Field2);
            EXPECT_EQ(read[row.Number].Field3, row.Field3);
        }
    }
}
