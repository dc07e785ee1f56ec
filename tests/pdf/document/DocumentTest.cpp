// Loading documents from small hand-made files and writing them back.
#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixPageTree.h"
#include "pdf/document/VellixSaveOptions.h"
#include "pdf/objects/VellixFilters.h"
#include "pdf/security/VellixEncryptDict.h"
#include "pdf/security/VellixRandom.h"

#include "PdfFixture.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vellix;
using fixture::TPdfBuilder;

namespace {

TBytes ValueText(TPDFDocument& doc, int number) {
    TPDFIndObj* slot = doc.FindSlot(number);
    if (!slot) return "<no slot>";
    return slot->SlotValue()->WriteText();
}

TEST(DocumentLoad, LoadsObjectsLazilyAndPreparesPageOne) {
    TPdfBuilder b = TPdfBuilder::OnePage(" /Contents 4 0 R");
    b.Add(4, "<< /Length 5 >>\nstream\nBT ET\nendstream");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.Build()), TPDFLoadStatus::Loaded);
    EXPECT_EQ(doc.Version(), "1.4");
    EXPECT_EQ(doc.PageTree().PageCount(), 1);
    EXPECT_FALSE(doc.FindSlot(4)->Parsed == false); // page 1's contents were prepared

    // Page 1's single content reference became an array ending with a new empty marker
    // stream, numbered one above the highest object; "Contents" moved to the end.
    EXPECT_EQ(ValueText(doc, 3), "<<\n/Type /Page\n/Parent 2 0 R\n/MediaBox [ 0 0 200 200 ]\n"
                                 "/Contents [ 4 0 R 5 0 R ]\n>>\n");
    EXPECT_EQ(ValueText(doc, 5), "<<\n/Length 0\n/LC /Tavo\n>>\nstream\n\nendstream");
    EXPECT_EQ(ValueText(doc, 4), "<<\n/Length 5\n>>\nstream\nBT ET\nendstream");
}

struct THeaderCase {
    const char* Header;
    const char* Version;
    bool Repaired;
};

TEST(DocumentLoad, HeaderVariants) {
    // A header that states no usable version is read as 1.4, so that a copy states one.
    const THeaderCase cases[] = {
        {"%PDF-1.7\n", "1.7", false},
        {"%PDF-2.0\n", "2.0", false},
        {"%!PS-Adobe-3.0 PDF-1.3\n", "1.3", false},
        {"%PDF-x\n", "1.4", true},
        {"%PDF-\n", "1.4", true},
        {"%PDF-1\n", "1.4", true},
        {"%PDF-1.2.3\n", "1.4", true},
        // Without a header the file is rebuilt from its objects as version 1.4.
        {"%PFD-1.4\n", "1.4", true},
    };
    for (const auto& c : cases) {
        TPdfBuilder b = TPdfBuilder::OnePage();
        b.Header = c.Header;
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(b.Build()), TPDFLoadStatus::Loaded) << c.Header;
        EXPECT_EQ(doc.Version(), c.Version) << c.Header;
        EXPECT_EQ(doc.LoadReport().Repaired, c.Repaired) << c.Header;
        const std::string header = std::string("%PDF-") + c.Version + "\n";
        EXPECT_EQ(doc.SaveToBytes()->substr(0, header.size()), header) << c.Header;
    }
}

TEST(DocumentLoad, JunkBeforeHeaderIsStrippedOnRetry) {
    const std::string file = TPdfBuilder::OnePage().Build();
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(std::string(300, 'j') + file), TPDFLoadStatus::Loaded);
    EXPECT_EQ(doc.FileBytes().substr(0, 5), "%PDF-");
    EXPECT_EQ(doc.FindSlot(3)->RawStart, static_cast<std::int64_t>(file.find("3 0 obj")));
    EXPECT_EQ(doc.PageTree().PageCount(), 1);
}

TEST(DocumentLoad, UnreadableFilesFailCleanlyAndLeaveTheDocumentEmpty) {
    std::string noPages = TPdfBuilder::OnePage().Build();
    noPages.replace(noPages.find("/Pages 2 0 R"), 12, "/Pagez 2 0 R");
    // Cut inside the only page: what is left cannot show the page readers would show.
    const std::string file = TPdfBuilder::OnePage().Build();
    TPdfBuilder empty = TPdfBuilder::OnePage();
    empty.Objects[1].second = "<< /Type /Pages /Kids [] /Count 0 >>";
    const std::string cases[] = {"", "%PDF-1.4\n", noPages, file.substr(0, file.find("/MediaBox")),
                                 empty.Build()};
    for (const auto& text : cases) {
        TPDFDocument doc;
        EXPECT_EQ(doc.LoadFromBytes(text), TPDFLoadStatus::NotReadable) << text;
        EXPECT_FALSE(doc.LoadReport().Reason.empty());
        EXPECT_TRUE(doc.Slots().empty());
        EXPECT_TRUE(doc.FileBytes().empty());
    }
}

TEST(DocumentLoad, TableNumberedFromOneIsRepaired) {
    // The one subsection starts at 1 though its first entry is object 0's free entry; in the
    // second file every offset is also 4 bytes short (a line was added after the header).
    // Every object is found, object 1 (the catalog) among them.
    for (const char* added : {"", "%ab\n"}) {
        SCOPED_TRACE(added);
        std::string file = TPdfBuilder::OnePage().Build();
        file.replace(file.find("xref\n0 4"), 8, "xref\n1 4");
        file.insert(file.find('\n') + 1, added);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded) << doc.LoadReport().Reason;
        EXPECT_EQ(ValueText(doc, 1).substr(0, 18), "<<\n/Type /Catalog\n");
        EXPECT_EQ(ValueText(doc, 2).substr(0, 16), "<<\n/Type /Pages\n");
        EXPECT_EQ(ValueText(doc, 3).substr(0, 15), "<<\n/Type /Page\n");
        EXPECT_EQ(doc.FindSlot(4)->Parsed, true); // the new marker stream
    }
}

// A one-page file with object 5, and an update that frees object 5 and adds object 6, its
// cross-reference data written by section (given the update's offset and the old table's).
std::string
FreeingUpdate(const std::function<std::string(std::size_t six, const std::string& prev)>& section) {
    TPdfBuilder b = TPdfBuilder::OnePage();
    b.Add(5, "(old five)");
    std::string file = b.Build();
    const std::size_t firstXref = file.rfind("startxref\n") + 10;
    const std::string prev = file.substr(firstXref, file.find('\n', firstXref) - firstXref);
    const std::size_t six = file.size();
    file += "6 0 obj\n(new six)\nendobj\n";
    const std::size_t xref = file.size();
    file += section(six, prev);
    file += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return file;
}

TEST(DocumentLoad, IncrementalUpdateThatFreesAnObjectHidesTheOlderOne) {
    const struct {
        const char* Name;
        std::function<std::string(std::size_t, const std::string&)> Section;
    } cases[] = {
        {"table",
         [](std::size_t six, const std::string& prev) {
             char entries[128];
             std::snprintf(entries, sizeof entries,
                           "xref\n5 2\n0000000000 00001 f \n%010zu 00000 n \n", six);
             return entries + std::string("trailer\n<< /Size 7 /Root 1 0 R /Prev ") + prev +
                    " /Mark 1 >>\n";
         }},
        {"cross-reference stream",
         [](std::size_t six, const std::string& prev) {
             // Rows of type, offset (2 bytes), generation: 5 free, 6 here.
             const std::string rows = {
                 0, 0, 0, 1, 1, static_cast<char>(six >> 8), static_cast<char>(six & 0xFF), 0};
             return "7 0 obj\n<< /Type /XRef /Size 8 /Index [5 2] /W [1 2 1] /Root 1 0 R /Prev " +
                    prev + " /Mark 1 /Length " + std::to_string(rows.size()) + " >>\nstream\n" +
                    rows + "\nendstream\nendobj\n";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(FreeingUpdate(c.Section)), TPDFLoadStatus::Loaded)
            << doc.LoadReport().Reason;
        EXPECT_EQ(doc.FindSlot(5), nullptr); // "5 0 R" reads as null
        EXPECT_EQ(ValueText(doc, 6), "(new six)");
        EXPECT_NE(doc.Trailer()->GetValue("Mark"), nullptr); // the newest trailer only
        EXPECT_EQ(doc.Trailer()->GetValue("Prev"), nullptr);
        EXPECT_FALSE(doc.LoadReport().Repaired);
    }
}

TEST(DocumentLoad, AnUpdateWhoseStartxrefIsLostIsNotRead) {
    // The update's own "startxref" is damaged: readers take the one before it, near the end,
    // and so the older revision, where object 5 is in use and the trailer has no Mark.
    std::string file = FreeingUpdate([](std::size_t six, const std::string& prev) {
        char entries[128];
        std::snprintf(entries, sizeof entries, "xref\n5 2\n0000000000 00001 f \n%010zu 00000 n \n",
                      six);
        return entries + std::string("trailer\n<< /Size 7 /Root 1 0 R /Prev ") + prev +
               " /Mark 1 >>\n";
    });
    file.replace(file.rfind("startxref"), 9, "startxrex");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded) << doc.LoadReport().Reason;
    EXPECT_EQ(ValueText(doc, 5), "(old five)");
    EXPECT_EQ(doc.Trailer()->GetValue("Mark"), nullptr);
}

TEST(DocumentLoad, AHybridTablesFreeEntryDoesNotHideItsStreamsObject) {
    // The table calls object 5 free; the cross-reference stream its XRefStm names puts it in
    // an object stream, as hybrid files do: object 5 is read from there.
    TPdfBuilder b = TPdfBuilder::OnePage();
    b.Add(4,
          "<< /Type /ObjStm /N 1 /First 4 /Length 20 >>\nstream\n5 0 (in stream five)\nendstream");
    std::map<int, long> at;
    std::string file = b.Build(&at);
    const std::size_t stm = file.find("xref\n");
    const std::string rows = {2, 0, 4, 0};
    file.insert(stm,
                "6 0 obj\n<< /Type /XRef /Size 7 /Index [5 1] /W [1 2 1] /Length 4 >>\nstream\n" +
                    rows + "\nendstream\nendobj\n");
    // The table gets an entry "5 free"; offsets after the insertion moved.
    const std::size_t xref = file.find("xref\n", stm + 10);
    const std::size_t trailer = file.find("trailer", xref);
    file.replace(trailer, file.find(">>", trailer) - trailer,
                 "trailer\n<< /Size 7 /Root 1 0 R /XRefStm " + std::to_string(stm) + " ");
    file.replace(file.find("xref\n0 5\n", xref), 9, "xref\n0 6\n");
    file.insert(file.find("trailer", xref), "0000000000 00001 f \n");
    file.replace(file.rfind("startxref\n") + 10, std::string::npos,
                 std::to_string(xref) + "\n%%EOF\n");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded) << doc.LoadReport().Reason;
    EXPECT_EQ(ValueText(doc, 5), "(in stream five)");
}

struct TStreamCase {
    const char* Name;
    std::string Object;    // text of object 4
    std::string Data;      // expected stored data, or "<dict>" when no stream is recognised
    bool Repaired;         // the data's end was not where the Length said
    bool NoEndobj = false; // object 4 has no endobj: the next object follows its text
};

TEST(DocumentLoad, StreamDataDetection) {
    // Where the Length does not lead to "endstream", the data runs up to the keyword that
    // ends it ("endstream", else "endobj"), the end of line before it included, as qpdf
    // recovers it; a copy holds no more and no less.
    const TStreamCase cases[] = {
        {"exact", "<< /Length 5 >>\nstream\nBT ET\nendstream", "BT ET", false},
        {"crlf", "<< /Length 5 >>\nstream\r\nBT ET\r\nendstream", "BT ET", false},
        {"indirect length defined later", "<< /Length 6 0 R >>\nstream\nBT ET\nendstream", "BT ET",
         false},
        {"length covers the end of line", "<< /Length 6 >>\nstream\nBT ET\nendstream", "BT ET\n",
         false},
        {"length too short", "<< /Length 10 >>\nstream\n0123456789abc\nendstream",
         "0123456789abc\n", true},
        {"length a few bytes too long", "<< /Length 9 >>\nstream\nBT ET\nendstream", "BT ET\n",
         true},
        {"length one too long", "<< /Length 6 >>\nstream\nBT ETendstream", "BT ET", true},
        {"length past the object", "<< /Length 500 >>\nstream\nBT ET\nendstream", "BT ET\n", true},
        {"no line end after stream", "<< /Length 5 >>\nstreamBT ET\nendstream", "<dict>", false},
        {"no endstream", "<< /Length 5 >>\nstream\nBT ET\nendobj\n\n\n\n\n\n\n", "BT ET\n", true},
        {"no endstream, length too long", "<< /Length 30 >>\nstream\nBT ET\nendobj", "BT ET\n",
         true},
        {"endstream misspelled", "<< /Length 5 >>\nstream\nBT ET\nenxstream\nendobj",
         "BT ET\nenxstream\n", true},
        {"endstream misspelled, no endobj", "<< /Length 5 >>\nstream\nBT ET\nenxstream",
         "BT ET\nenxstream\n", true, true},
        // The stated length ends where the next object begins: it holds.
        {"no endstream, no endobj", "<< /Length 5 >>\nstream\nBT ET", "BT ET", true, true},
        {"no Length, no endstream", "<< >>\nstream\nBT ET\nendobj", "BT ET\n", true},
    };
    for (const auto& c : cases) {
        TPdfBuilder b = TPdfBuilder::OnePage(" /Contents 4 0 R");
        b.Add(4, c.Object);
        b.Add(6, "5");
        std::map<int, long> at;
        std::string file = b.Build(&at);
        if (c.NoEndobj) {
            // Object 4's "endobj" goes; object 6 and the table move back with it.
            file.erase(file.find("endobj\n6 0 obj"), 7);
            char entry[32], moved[32];
            std::snprintf(entry, sizeof entry, "%010ld 00000 n", at[6]);
            std::snprintf(moved, sizeof moved, "%010ld 00000 n", at[6] - 7);
            file.replace(file.find(entry), 16, moved);
            const std::size_t start = file.rfind("startxref\n") + 10;
            const std::size_t end = file.find('\n', start);
            file.replace(start, end - start,
                         std::to_string(std::stol(file.substr(start, end - start)) - 7));
        }
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded) << c.Name;
        TPDFObject* value = doc.FindSlot(4)->SlotValue();
        const auto& warnings = doc.LoadReport().Warnings;
        const bool namesObject4 = std::any_of(warnings.begin(), warnings.end(), [](const auto& w) {
            return w.starts_with("object 4");
        });
        EXPECT_EQ(doc.LoadReport().Repaired, c.Repaired) << c.Name;
        EXPECT_EQ(namesObject4, c.Repaired) << c.Name;
        if (c.Data == "<dict>") {
            EXPECT_NE(value->As<TPDFDictionary>(), nullptr) << c.Name;
            continue;
        }
        auto* stream = value->As<TPDFStream>();
        ASSERT_NE(stream, nullptr) << c.Name;
        EXPECT_EQ(stream->Data(), c.Data) << c.Name;
        EXPECT_EQ(stream->Dictionary()->GetValue("Length", false)->WriteText(),
                  std::to_string(c.Data.size()))
            << c.Name;
        // The copy holds the same data, and reads back without any repair.
        TPDFDocument copy;
        ASSERT_EQ(copy.LoadFromBytes(*doc.SaveToBytes()), TPDFLoadStatus::Loaded) << c.Name;
        EXPECT_FALSE(copy.LoadReport().Repaired) << c.Name;
        EXPECT_EQ(copy.FindSlot(4)->SlotValue()->As<TPDFStream>()->Data(), c.Data) << c.Name;
    }
}

TEST(DocumentLoad, AnAttachmentWithoutEndstreamKeepsItsDataAndTheSaveReportsIt) {
    // An embedded file is first read by the save: its data is what qpdf recovers (the
    // deflated bytes and the end of line before "endobj"), and the repair is reported then.
    const std::string payload = "attachment payload 12345";
    const std::string deflated = DeflateBytes(payload);
    TPdfBuilder b = TPdfBuilder::OnePage();
    b.Add(4, "<< /Type /EmbeddedFile /Filter /FlateDecode /Length " +
                 std::to_string(deflated.size()) + " >>\nstream\n" + deflated);
    b.Add(5, "<< /Type /Filespec /F (a.txt) /EF << /F 4 0 R >> >>");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.Build()), TPDFLoadStatus::Loaded);
    EXPECT_FALSE(doc.LoadReport().Repaired);
    const auto saved = doc.SaveToBytes();
    ASSERT_TRUE(saved);
    ASSERT_TRUE(doc.LoadReport().Repaired);
    EXPECT_TRUE(doc.LoadReport().Warnings.back().starts_with("object 4's stream data"));
    TPDFDocument copy;
    ASSERT_EQ(copy.LoadFromBytes(*saved), TPDFLoadStatus::Loaded);
    const auto* stream = copy.FindSlot(4)->SlotValue()->As<TPDFStream>();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Data(), deflated + "\n");
    EXPECT_EQ(stream->DecodedData(), payload);
}

TEST(DocumentLoad, TextThatIsNoObjectIsPassedOverAndReported) {
    TPdfBuilder b = TPdfBuilder::OnePage(" /Resources << /Font << /F1 4 0 R >> >>");
    // A name with a space in it: readers keep the entries after the second half.
    b.Add(4, "<< /Type /Font /BaseFont /AASGAA+Arial,Unicode MS /Subtype /TrueType >>");
    b.Add(5, ")( not an object");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.Build()), TPDFLoadStatus::Loaded);
    EXPECT_EQ(ValueText(doc, 4),
              "<<\n/Type /Font\n/BaseFont /AASGAA+Arial,Unicode\n/Subtype /TrueType\n>>\n");
    EXPECT_EQ(ValueText(doc, 5), "null");
    const std::string saved = *doc.SaveToBytes();
    EXPECT_EQ(saved.find("\n5 0 obj"), std::string::npos);
    EXPECT_TRUE(doc.LoadReport().Repaired);
    std::string warnings;
    for (const auto& w : doc.LoadReport().Warnings) warnings += w + "\n";
    EXPECT_NE(warnings.find("object 4 holds text that is no object at byte "), std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("object 5 cannot be read"), std::string::npos) << warnings;
}

TEST(DocumentLoad, ObjectTextsThatDoNotMatchTheirEntryReadAsNull) {
    TPdfBuilder b = TPdfBuilder::OnePage();
    b.Add(4, "(four)");
    b.Add(5, "(five)");
    std::string file = b.Build();
    file.replace(file.find("5 0 obj"), 7, "7 0 obj"); // wrong number at 5's offset
    file.replace(file.find("4 0 obj"), 7, "%c\n4 0 obj");
    // A comment line without digits before the number is skipped (offsets shift by 3, so
    // the table is rebuilt from the edited text).
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded);
    EXPECT_EQ(ValueText(doc, 5), "null");
}

// A file whose objects 4 and 5 live in object stream 6.
std::string ObjectStreamFile() {
    const std::string objects = "4 0 5 9 (in four) << /Five 5 >>";
    const std::string header = "4 0 5 9 ";
    TPdfBuilder b = TPdfBuilder::OnePage(" /Contents 7 0 R");
    const std::string compressed = DeflateBytes(objects);
    b.Add(6, "<< /Type /ObjStm /N 2 /First 8 /Filter /FlateDecode /Length " +
                 std::to_string(compressed.size()) + " >>\nstream\n" + compressed + "\nendstream");
    b.Add(7, "<< /Length 0 >>\nstream\n\nendstream");
    std::map<int, long> offsets;
    std::string file = b.Build(&offsets);
    // Entries 4 and 5 are changed to point into the object stream through a second,
    // cross-reference-stream-free trick: a table cannot say "compressed", so the file uses
    // an xref stream instead.
    const long xref = static_cast<long>(file.rfind("xref\n"));
    std::string body = file.substr(0, static_cast<std::size_t>(xref));
    std::string rows;
    const auto row = [&](int type, long f2, int f3) {
        rows += static_cast<char>(type);
        rows += static_cast<char>((f2 >> 16) & 0xFF);
        rows += static_cast<char>((f2 >> 8) & 0xFF);
        rows += static_cast<char>(f2 & 0xFF);
        rows += static_cast<char>(f3);
    };
    row(0, 0, 0);
    for (int n = 1; n <= 3; ++n) row(1, offsets[n], 0);
    row(2, 6, 0);
    row(2, 6, 1);
    row(1, offsets[6], 0);
    row(1, offsets[7], 0);
    row(1, static_cast<long>(body.size()), 0);
    body += "8 0 obj\n<< /Type /XRef /Size 9 /W [1 3 1] /Root 1 0 R /Length " +
            std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
    body += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return body;
}

TEST(DocumentLoad, NewObjectsAreNumberedAboveNumbersThatGotNoObject) {
    // Object 9 is listed at an offset past the end of the file: it reads as null, and the
    // page's content stream made at load time must not take its number.
    TPdfBuilder b = TPdfBuilder::OnePage(" /Annots [9 0 R]");
    b.Add(9, "(nine)");
    std::map<int, long> offsets;
    std::string file = b.Build(&offsets);
    char line[16];
    std::snprintf(line, sizeof line, "%010ld", offsets[9]);
    file.replace(file.rfind(line), 10, "0099999999");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded);
    EXPECT_NE(ValueText(doc, 3).find("/Contents [ 10 0 R ]"), std::string::npos);
    EXPECT_EQ(doc.FindSlot(9), nullptr);

    // Numbers below the trailer's Size are the file's though no entry lists them.
    TPdfBuilder sized = TPdfBuilder::OnePage(" /Annots [12 0 R]");
    sized.TrailerExtra = " /Size 13";
    TPDFDocument withSize;
    ASSERT_EQ(withSize.LoadFromBytes(sized.Build()), TPDFLoadStatus::Loaded);
    EXPECT_NE(ValueText(withSize, 3).find("/Contents [ 13 0 R ]"), std::string::npos);
}

TEST(DocumentLoad, ObjectsInObjectStreamsAreReadFromTheDecodedStream) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(ObjectStreamFile()), TPDFLoadStatus::Loaded);
    EXPECT_TRUE(doc.FindSlot(4)->Compressed);
    EXPECT_EQ(ValueText(doc, 4), "(in four)");
    EXPECT_EQ(ValueText(doc, 5), "<<\n/Five 5\n>>\n");
    EXPECT_EQ(doc.Slots().front()->RawStart, 0); // compressed slots stand first
    // The cross-reference stream is an object of its own and keeps its text.
    EXPECT_NE(doc.FindSlot(8)->SlotValue()->As<TPDFStream>(), nullptr);
    EXPECT_EQ(doc.Trailer()->GetValue("W"), nullptr);
}

TEST(DocumentLoad, ObjectsOfMoreObjectStreamsThanStayDecodedReadTheSameInAnyOrder) {
    // 20 object streams of 3 strings each, more than stay decoded at once: objects read first
    // of each stream, then back again, each from its stream decoded anew when it went.
    fixture::TObjectStreamPdf f;
    f.Streams[100] = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}};
    const auto member = [](int stream, int k) { return 200 + 3 * stream + k; };
    const auto text = [](int number) { return "(string " + std::to_string(number) + ")"; };
    for (int stream = 0; stream < 20; ++stream)
        for (int k = 0; k < 3; ++k)
            f.Streams[101 + stream].push_back({member(stream, k), text(member(stream, k))});
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(f.Build()), TPDFLoadStatus::Loaded);
    for (const int k : {0, 2, 1}) {
        for (int stream = 0; stream < 20; ++stream) {
            const int number = member(k == 1 ? 19 - stream : stream, k);
            EXPECT_EQ(ValueText(doc, number), text(number));
            doc.FindSlot(number)->ForgetValue(true);
        }
    }
    // A save keeps every stream's objects together, and the copy reads them all.
    TPDFSaveOptions options;
    options.ObjectStreams = TPDFObjectStreamMode::Preserve;
    const auto saved = doc.SaveToBytes(options);
    ASSERT_TRUE(saved);
    TPDFDocument copy;
    ASSERT_EQ(copy.LoadFromBytes(*saved), TPDFLoadStatus::Loaded);
    for (int stream = 0; stream < 20; ++stream) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(ValueText(copy, member(stream, k)), text(member(stream, k)));
            EXPECT_EQ(copy.FindSlot(member(stream, k))->ContainerNumber, 101 + stream);
        }
    }
}

TEST(DocumentSave, WritesOneClassicTableWithASubsectionPerStretchOfNumbersAndCorrectSize) {
    TPdfBuilder b = TPdfBuilder::OnePage();
    b.Add(7, "(seven)");
    std::string file = b.Build();
    file.replace(file.find("/Size 8"), 7, "/Size 3");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded);
    const auto saved = doc.SaveToBytes();
    ASSERT_TRUE(saved);
    const std::string& out = *saved;
    EXPECT_EQ(out.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // Objects 1-3, then 7 and the marker stream 8: 4 to 6 have no object and are in no
    // subsection.
    const std::size_t xref = out.rfind("xref\n0 4\n");
    ASSERT_NE(xref, std::string::npos);
    const std::string table = out.substr(xref + 9, 4 * 20);
    EXPECT_EQ(table.substr(0, 20), "0000000000 65535 f \n");
    const std::size_t second = xref + 9 + 4 * 20;
    ASSERT_EQ(out.substr(second, 4), "7 2\n");
    const std::string seven = out.substr(second + 4, 10);
    EXPECT_EQ(out.substr(std::stoul(seven), 8), "7 0 obj\n");
    EXPECT_EQ(out.substr(second + 4 + 40, 8), "trailer\n");
    EXPECT_NE(out.find("/Size 9\n"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 6), "%%EOF\n");
    EXPECT_EQ(out.substr(out.rfind("startxref\n") + 10, std::to_string(xref).size()),
              std::to_string(xref));

    // Saved again, the same bytes; loaded again, the same objects and no second marker.
    EXPECT_EQ(*doc.SaveToBytes(), out);
    TPDFDocument again;
    ASSERT_EQ(again.LoadFromBytes(out), TPDFLoadStatus::Loaded);
    EXPECT_EQ(*again.SaveToBytes(), out);
}

TEST(DocumentSave, ObjectStreamsAreDroppedAndTheirObjectsWrittenPlain) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(ObjectStreamFile()), TPDFLoadStatus::Loaded);
    const std::string out = *doc.SaveToBytes();
    EXPECT_EQ(out.find("ObjStm"), std::string::npos);
    EXPECT_NE(out.find("4 0 obj\n(in four)\nendobj\n"), std::string::npos);
    // Object 6, the object stream, is in no subsection of the table.
    const std::size_t table = out.find('\n', out.rfind("xref\n0 6\n") + 5) + 1;
    EXPECT_EQ(out.substr(table + 6 * 20, 4), "7 3\n");
    TPDFDocument again;
    ASSERT_EQ(again.LoadFromBytes(out), TPDFLoadStatus::Loaded);
    EXPECT_EQ(ValueText(again, 5), "<<\n/Five 5\n>>\n");
}

TEST(DocumentSave, LinearizationDictionaryIsEmptied) {
    TPdfBuilder b;
    b.Add(9, "<< /Linearized 1 /L 1000 /O 3 /E 0 /N 1 /T 0 >>");
    const TPdfBuilder page = TPdfBuilder::OnePage();
    b.Objects.insert(b.Objects.end(), page.Objects.begin(), page.Objects.end());
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.Build()), TPDFLoadStatus::Loaded);
    EXPECT_EQ(ValueText(doc, 9), "<<\n>>\n");
}

TEST(DocumentSave, SaveToPathReplacesOnlyOnSuccess) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("sealdoc-doc-save-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto target = (folder / "out.pdf").string();
    const std::string file = TPdfBuilder::OnePage().Build();
    std::ofstream(target, std::ios::binary) << file;

    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded);
    // Over the very file it came from.
    ASSERT_TRUE(doc.SaveToPath(target));
    TPDFDocument reread;
    EXPECT_EQ(reread.LoadFromFileName(u"" + std::u16string(target.begin(), target.end())),
              TPDFLoadStatus::Loaded);
    EXPECT_FALSE(doc.SaveToPath((folder / "missing" / "x.pdf").string()));
    EXPECT_FALSE(doc.SaveToPath(folder.string() + "/"));
    // No temporary file is left behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 1u);
    std::filesystem::remove_all(folder);
}

TEST(DocumentSave, OutputsNeverWidenTheSourcesPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no POSIX permission bits, owner or group";
#else
    const auto folder = std::filesystem::temp_directory_path() /
                        ("sealdoc-doc-modes-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string file = TPdfBuilder::OnePage().Build();
    const auto modeOf = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777u;
    };
    struct TCase {
        mode_t Source, Mask;
        mode_t InPlace, Elsewhere; // the modes of the two outputs
    };
    const TCase cases[] = {
        {0600, 022, 0600, 0600}, // private stays private, beside it too
        {0640, 077, 0640, 0600}, // replacing keeps the bits whatever the mask
        {0644, 002, 0644, 0644},
        {0755, 022, 0755, 0644}, // a new output is no program
    };
    const mode_t savedMask = ::umask(022);
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.Source << " mask " << c.Mask);
        const std::string source = (folder / "source.pdf").string();
        const std::string other = (folder / "other.pdf").string();
        std::filesystem::remove(other);
        std::ofstream(source, std::ios::binary | std::ios::trunc) << file;
        ASSERT_EQ(::chmod(source.c_str(), c.Source), 0);
        ::umask(c.Mask);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromFileName(std::u16string(source.begin(), source.end())),
                  TPDFLoadStatus::Loaded);
        ASSERT_TRUE(doc.SaveToPath(other));
        ASSERT_TRUE(doc.SaveToPath(source));
        EXPECT_EQ(modeOf(source), c.InPlace);
        EXPECT_EQ(modeOf(other), c.Elsewhere);
    }
    ::umask(savedMask);

    // Replacing another user's document (as the administrator may) leaves it theirs.
    if (::geteuid() == 0) {
        const std::string source = (folder / "source.pdf").string();
        ASSERT_EQ(::chown(source.c_str(), 1, 1), 0);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromFileName(std::u16string(source.begin(), source.end())),
                  TPDFLoadStatus::Loaded);
        ASSERT_TRUE(doc.SaveToPath(source));
        struct stat info {};
        ASSERT_EQ(::stat(source.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 1u);
        EXPECT_EQ(info.st_gid, 1u);
    }
    std::filesystem::remove_all(folder);
#endif
}

TEST(DocumentSave, LongRunsOfNumbersWithoutObjectsAreLeftOutOfTheTable) {
    // One object near the highest number allowed: the table lists 0-3, then the object and
    // the marker stream numbered after it, not millions of free entries.
    const int far = MaxObjectNumber - 1;
    std::map<int, long> offsets;
    std::string file = TPdfBuilder::OnePage().Build(&offsets);
    file.resize(file.rfind("xref\n"));
    const long farOffset = static_cast<long>(file.size());
    file += std::to_string(far) + " 0 obj\n(far)\nendobj\n";
    const std::size_t xref = file.size();
    file += "xref\n0 4\n0000000000 65535 f \n";
    char line[32];
    for (int n = 1; n <= 3; ++n) {
        std::snprintf(line, sizeof line, "%010ld 00000 n \n", offsets[n]);
        file += line;
    }
    std::snprintf(line, sizeof line, "%010ld 00000 n \n", farOffset);
    file += std::to_string(far) + " 1\n" + line + "trailer\n<< /Size " + std::to_string(far + 1) +
            " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded);
    const auto saved = doc.SaveToBytes();
    ASSERT_TRUE(saved);
    EXPECT_LT(saved->size(), 2000u);
    EXPECT_NE(saved->find("xref\n0 4\n"), std::string::npos);
    EXPECT_NE(saved->find("\n" + std::to_string(far) + " 2\n"), std::string::npos);
    EXPECT_NE(saved->find("/Size " + std::to_string(far + 2)), std::string::npos);
    TPDFDocument again;
    ASSERT_EQ(again.LoadFromBytes(*saved), TPDFLoadStatus::Loaded);
    EXPECT_EQ(ValueText(again, far), "(far)");
    EXPECT_EQ(ValueText(again, 3).find("/Contents [ " + std::to_string(far + 1) + " 0 R ]") !=
                  std::string::npos,
              true);
}

class TFailingOutput final : public TPDFOutput {
public:
    bool Write(TBytesView bytes) override {
        FPosition += static_cast<std::int64_t>(bytes.size());
        return FPosition < 100;
    }
    std::int64_t Position() const override { return FPosition; }

private:
    std::int64_t FPosition = 0;
};

TEST(DocumentSave, AWriteFailureIsReportedAndTheDocumentStaysUsable) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(TPdfBuilder::OnePage().Build()), TPDFLoadStatus::Loaded);
    TFailingOutput failing;
    EXPECT_FALSE(doc.SaveToOutput(failing));
    EXPECT_TRUE(doc.SaveToBytes().has_value());
}

} // namespace

namespace {

TEST(DocumentSave, EncryptedSavesLeaveStreamsReferringToTheFile) {
    TPdfBuilder b = TPdfBuilder::OnePage(" /Contents 4 0 R");
    b.Add(4, "<< /Length 5 >>\nstream\nBT ET\nendstream");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.Build()), TPDFLoadStatus::Loaded);
    ASSERT_EQ(
        doc.EncryptDocument(u"owner", u"user", 1,
                            MakePermissions(true, false, false, false, false, false, false, false)),
        0);
    const auto first = doc.SaveToBytes();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->find("BT ET"), std::string::npos); // the content was written encrypted
    auto* stream = doc.FindSlot(4)->SlotValue()->As<TPDFStream>();
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->DataIsView());
    EXPECT_EQ(stream->Data(), "BT ET");
    EXPECT_EQ(stream->Dictionary()->GetValue("Length")->WriteText(), "5");
    // RC4 has no random part: a second save gives the same bytes.
    EXPECT_EQ(*doc.SaveToBytes(), *first);
}

} // namespace

namespace {

std::string WriteTempFile(const std::string& name, const std::string& bytes) {
    const auto path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::u16string Wide(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

TEST(FileBytes, MappedBytesReadTheSameAfterTheirPagesAreReleased) {
#ifdef _WIN32
    GTEST_SKIP() << "files are read, never mapped, on Windows";
#else
    std::string content(3 * TPDFFileBytes::MapThreshold + 123, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + 7);
    const std::string path = WriteTempFile("sealdoc-file-bytes.bin", content);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    TPDFFileBytes bytes;
    EXPECT_FALSE(bytes.Map(fd, 0));
    ASSERT_TRUE(bytes.Map(fd, content.size()));
    ::close(fd);
    ASSERT_TRUE(bytes.IsMapped());
    ASSERT_EQ(bytes.View(), content);
    bytes.Release(bytes.View().substr(5000, 2 * TPDFFileBytes::MapThreshold));
    bytes.Release(content); // not part of the mapping: ignored
    EXPECT_EQ(bytes.View(), content);
    bytes.DropPrefix(10);
    EXPECT_EQ(bytes.View(), TBytesView(content).substr(10));
    bytes.Clear();
    EXPECT_TRUE(bytes.empty());
    std::filesystem::remove(path);
#endif
}

// A file large enough to be mapped rather than read gives the same saved bytes as the same
// file loaded from memory, also when saved a second time after its stream data was written
// (and its memory given back) once.
TEST(DocumentSave, AMappedFileSavesLikeTheSameBytesInMemory) {
    std::string data(2 * TPDFFileBytes::MapThreshold + 77, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
    TPdfBuilder b = TPdfBuilder::OnePage(" /Contents 4 0 R");
    b.Add(4, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    // A fixed identifier, so that both documents derive the same keys.
    b.TrailerExtra = " /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]";
    // Junk before the header: the mapped bytes are then taken from "%PDF-" on.
    const std::string file = std::string(300, 'j') + b.Build();
    const std::string path = WriteTempFile("sealdoc-mapped.pdf", file);

    for (const int strength : {-1, 1, 2}) {
        SCOPED_TRACE(strength);
        TPDFDocument inMemory, mapped;
        ASSERT_EQ(inMemory.LoadFromBytes(file), TPDFLoadStatus::Loaded);
        ASSERT_EQ(mapped.LoadFromFileName(Wide(path)), TPDFLoadStatus::Loaded);
        const std::int32_t permissions =
            MakePermissions(true, false, false, false, false, false, false, false);
        if (strength >= 0) {
            SeedRandomSource(11);
            ASSERT_EQ(inMemory.EncryptDocument(u"owner", u"user", strength, permissions), 0);
            SeedRandomSource(11);
            ASSERT_EQ(mapped.EncryptDocument(u"owner", u"user", strength, permissions), 0);
        }
        for (int save = 1; save <= 2; ++save) {
            SCOPED_TRACE(save);
            SeedRandomSource(12);
            const TBytes expected = inMemory.SaveToBytes().value_or("");
            SeedRandomSource(12);
            const TBytes saved = mapped.SaveToBytes().value_or("x");
            EXPECT_TRUE(saved == expected); // (too large to print)
            EXPECT_EQ(expected.find(data) != std::string::npos, strength < 0);
        }
    }
    std::filesystem::remove(path);
}

} // namespace
