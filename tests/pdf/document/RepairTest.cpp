// Damaged files: what is detected, how the document is rebuilt from a scan of the file, what
// is refused and the reasons and warnings the load report gives.
#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixFileScan.h"
#include "pdf/document/VellixPageTree.h"
#include "pdf/security/VellixEncryptDict.h"
#include "pdf/security/VellixRandom.h"

#include "PdfFixture.h"

#include <functional>
#include <gtest/gtest.h>

using namespace vellix;
using fixture::TPdfBuilder;

namespace {

// A catalog, a page tree, a page with a content stream, and an Info dictionary.
std::string OnePageWithContents() {
    TPdfBuilder b = TPdfBuilder::OnePage(" /Contents 4 0 R");
    b.Add(4, "<< /Length 20 >>\nstream\n0 0 1 rg 0 0 50 50 f\nendstream");
    b.Add(5, "<< /Title (Scanned) >>");
    b.TrailerExtra = " /Info 5 0 R";
    return b.Build();
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// The bytes object number has in a saved copy of the document, from "N G obj" on.
std::string SavedObject(TPDFDocument& doc, int number) {
    const std::optional<TBytes> saved = doc.SaveToBytes();
    if (!saved) return "<save failed>";
    const std::size_t at = saved->find("\n" + std::to_string(number) + " 0 obj");
    if (at == std::string::npos) return "<missing>";
    return saved->substr(at + 1, saved->find("endobj", at) - at - 1);
}

struct TRecoveredCase {
    const char* Name;
    std::function<std::string()> Make;
    const char* Warning; // text one warning holds
};

TEST(DocumentRepair, DamagedFilesAreRebuiltWithAWarningThatSaysWhatWasWrong) {
    const std::string good = OnePageWithContents();
    const auto damaged = [&](const std::string& from, const std::string& to) {
        return [=] {
            std::string file = good;
            Replace(file, from, to);
            return file;
        };
    };
    const TRecoveredCase cases[] = {
        {"startxref removed", damaged("startxref", "startxrex"), "no startxref"},
        {"startxref past the end", damaged("startxref\n", "startxref\n99999"), "past the end"},
        {"table unreadable", damaged("xref\n0 6", "xrex\n0 6"), "section at byte"},
        {"no trailer and no table", [&] { return good.substr(0, good.find("xref")); },
         "catalog found by its type"},
        {"trailer without Root", damaged("/Root 1 0 R", "/Rote 1 0 R"), "found by its type"},
        {"no header", [&] { return good.substr(good.find('\n') + 1); }, "no %PDF- header"},
        {"truncated in the table", [&] { return good.substr(0, good.find("xref") + 20); },
         "no startxref"},
        {"startxref more than a kilobyte before the end",
         [&] { return good + std::string(1500, 'j'); }, "farther back than readers look"},
        {"the table a few bytes after where startxref says",
         [&] {
             std::string file = good;
             const std::size_t number = file.rfind("startxref\n") + 10;
             const long stated = std::stol(file.substr(number));
             file.replace(number, std::to_string(stated).size(), std::to_string(stated - 3));
             return file;
         },
         "starts at byte"},
        {"two entries with one offset",
         [&] {
             // Object 2's entry takes object 1's offset: only object 2 can have its text there.
             std::string file = good;
             const std::size_t table = file.find("0000000000 65535 f");
             const std::string first = file.substr(table + 20, 20);
             file.replace(table + 40, 20, first);
             return file;
         },
         "gives objects 1 and 2 one offset"},
        {"cut before the last object's endobj",
         [&] { return good.substr(0, good.find("endobj", good.find("5 0 obj"))); },
         "the file ends after the value of object 5, before its endobj"},
    };
    for (const TRecoveredCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(c.Make()), TPDFLoadStatus::Loaded) << doc.LoadReport().Reason;
        const TPDFLoadReport& report = doc.LoadReport();
        EXPECT_TRUE(report.Repaired);
        EXPECT_TRUE(report.Reason.empty());
        EXPECT_NE(Joined(report.Warnings).find(c.Warning), std::string::npos)
            << Joined(report.Warnings);
        EXPECT_EQ(doc.PageTree().PageCount(), 1);
        EXPECT_NE(SavedObject(doc, 4).find("0 0 1 rg 0 0 50 50 f"), std::string::npos);
        EXPECT_NE(SavedObject(doc, 5).find("(Scanned)"), std::string::npos);
    }
}

TEST(DocumentRepair, UndamagedFilesHaveAnEmptyReport) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(OnePageWithContents()), TPDFLoadStatus::Loaded);
    ASSERT_TRUE(doc.SaveToBytes());
    EXPECT_FALSE(doc.LoadReport().Repaired);
    EXPECT_TRUE(doc.LoadReport().Warnings.empty());
}

TEST(DocumentRepair, RefusalsNameWhatIsWrongAndWhere) {
    const std::string good = OnePageWithContents();
    std::string noPages = good;
    Replace(noPages, "/Pages 2 0 R", "/Pagez 2 0 R");
    TPdfBuilder direct = TPdfBuilder::OnePage(
        " /Contents << /Length 20 >>\nstream\n0 0 1 rg 0 0 50 50 f\nendstream\n");
    const std::string directContents = direct.Build();
    const struct {
        const char* Name;
        std::string File;
        const char* Reason;
    } cases[] = {
        {"empty", "", "no %PDF- header; no objects were found"},
        {"junk", "%PDF-1.4\n" + std::string(5000, 'x'), "no objects were found"},
        {"cut inside the content stream", good.substr(0, good.find("50 50 f")),
         "the file ends inside object 4, which the document uses"},
        {"cut inside the page", good.substr(0, good.find("/MediaBox")), "ends inside object 3"},
        {"no page tree", noPages, "no document catalog with a page tree"},
        {"a content stream written inside its page", directContents,
         "object 3 holds a stream inside it"},
        {"the same, without a table", directContents.substr(0, directContents.find("xref")),
         "; object 3 holds a stream inside it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument doc;
        EXPECT_EQ(doc.LoadFromBytes(c.File), TPDFLoadStatus::NotReadable);
        EXPECT_NE(doc.LoadReport().Reason.find(c.Reason), std::string::npos)
            << doc.LoadReport().Reason;
        EXPECT_TRUE(doc.Slots().empty());
    }
}

TEST(DocumentRepair, PageTreeDamageReadersPassOverIsMendedInTheCopy) {
    // Two pages under the root; each row damages the tree. The copy keeps both page counts
    // and loses the damage: qpdf flags none of it.
    const auto twoPages = [](const std::string& kids, const std::string& secondType) {
        TPdfBuilder b;
        b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count 2 >>");
        b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
        b.Add(4, "<< /Type /" + secondType + " /Parent 2 0 R /MediaBox [0 0 200 200] >>");
        return b.Build();
    };
    std::string pageLost = twoPages("3 0 R 4 0 R", "Page");
    Replace(pageLost, "4 0 obj", "4 0 obi");
    Replace(pageLost, "startxref", "startxrex");
    const struct {
        const char* Name;
        std::string File;
        const char* Warning;
        const char* SavedTree; // the saved root's Kids
    } cases[] = {
        {"loop back to the root", twoPages("3 0 R 2 0 R 4 0 R", "Page"), "the loop was dropped",
         "/Kids [ 3 0 R 4 0 R ]"},
        {"kid naming no object", twoPages("3 0 R 9 0 R", "Page"),
         "names object 9, which is not in the file", "/Kids [ 3 0 R 10 0 R ]"},
        {"page's header lost", pageLost, "names object 4, which is not in the file",
         "/Kids [ 3 0 R 5 0 R ]"},
        {"leaf typed otherwise", twoPages("3 0 R 4 0 R", "Pagex"), "it was typed /Page",
         "/Kids [ 3 0 R 4 0 R ]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(c.File), TPDFLoadStatus::Loaded) << doc.LoadReport().Reason;
        EXPECT_NE(Joined(doc.LoadReport().Warnings).find(c.Warning), std::string::npos)
            << Joined(doc.LoadReport().Warnings);
        EXPECT_EQ(doc.PageTree().PageCount(), 2);
        EXPECT_NE(doc.PageTree().FindPage(2), nullptr);
        EXPECT_NE(SavedObject(doc, 2).find(c.SavedTree), std::string::npos) << SavedObject(doc, 2);
    }
}

TEST(DocumentRepair, AnObjectTheTableCallsFreeIsTakenWhereEntriesAreFoundWrong) {
    // A line inserted after the header puts every object 4 bytes after its entry, and the
    // content stream's entry says free: readers rebuild the table and draw the stream.
    TPdfBuilder b = TPdfBuilder::OnePage(" /Contents 4 0 R");
    b.Add(4, "<< /Length 20 >>\nstream\n0 0 1 rg 0 0 50 50 f\nendstream");
    std::map<int, long> at;
    std::string file = b.Build(&at);
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010ld 00000 n", at[4]);
    Replace(file, entry, "0000000000 00001 f");
    file.insert(file.find('\n') + 1, "%ab\n");

    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded) << doc.LoadReport().Reason;
    EXPECT_NE(Joined(doc.LoadReport().Warnings)
                  .find("object 4, which the cross-reference data calls free, was found"),
              std::string::npos)
        << Joined(doc.LoadReport().Warnings);
    EXPECT_NE(SavedObject(doc, 4).find("0 0 1 rg 0 0 50 50 f"), std::string::npos);
}

TEST(DocumentRepair, EntriesThatMissTheirObjectsAreFoundByTheScan) {
    // The table entries of the page (3) and its content stream (4) swapped: each entry leads
    // to the other's header. The page must stay a page, not become the stream.
    std::map<int, long> at;
    std::string file = TPdfBuilder().Build();
    {
        TPdfBuilder b = TPdfBuilder::OnePage(" /Contents 4 0 R");
        b.Add(4, "<< /Length 20 >>\nstream\n0 0 1 rg 0 0 50 50 f\nendstream");
        file = b.Build(&at);
    }
    char three[32], four[32];
    std::snprintf(three, sizeof three, "%010ld 00000 n", at[3]);
    std::snprintf(four, sizeof four, "%010ld 00000 n", at[4]);
    Replace(file, three, "XXXX");
    Replace(file, four, three);
    Replace(file, "XXXX", four);

    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded);
    EXPECT_EQ(doc.PageTree().PageCount(), 1);
    EXPECT_EQ(doc.PageTree().CurrentPage()->TypeName(), "Page");
    EXPECT_EQ(SavedObject(doc, 3).find("stream"), std::string::npos);
    EXPECT_NE(SavedObject(doc, 4).find("0 0 1 rg"), std::string::npos);
    const std::string warnings = Joined(doc.LoadReport().Warnings);
    EXPECT_NE(warnings.find("object 3 is not at byte " + std::to_string(at[4]) +
                            " where the cross-reference data puts it; it was found at byte " +
                            std::to_string(at[3])),
              std::string::npos)
        << warnings;
}

TEST(DocumentRepair, AnEntryInsideAnotherHeadersNumberIsRefused) {
    // An entry one byte into "13 0 obj", a stream: readers take that stream for the object,
    // and a copy cannot show what they show (the page becomes a stream). Found at the load,
    // which reads every page of the tree, for page 1 as for a later page.
    for (const int pages : {1, 2}) {
        SCOPED_TRACE(pages);
        std::map<int, long> at;
        TPdfBuilder b;
        b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Add(2, pages == 1 ? "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
                            : "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 2 >>");
        b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
        b.Add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
        for (int n = 5; n <= 12; ++n) b.Add(n, "null");
        b.Add(13, "<< /Length 3 >>\nstream\nq Q\nendstream");
        std::string file = b.Build(&at);
        char page[32], inside[32];
        std::snprintf(page, sizeof page, "%010ld 00000 n", at[3]);
        std::snprintf(inside, sizeof inside, "%010ld 00000 n", at[13] + 1);
        Replace(file, page, inside);

        TPDFDocument doc;
        const TPDFLoadStatus status = doc.LoadFromBytes(file);
        EXPECT_EQ(status, TPDFLoadStatus::NotReadable);
        EXPECT_NE(doc.LoadReport().Reason.find("object 3 points inside the header of another "
                                               "object at byte " +
                                               std::to_string(at[13] + 1)),
                  std::string::npos)
            << doc.LoadReport().Reason;
    }
}

TEST(DocumentRepair, AnEntryInsideAnotherHeaderIsFoundWhenTheWholeTableIsOff) {
    // Every entry 2 bytes off, and the page's entry one byte into "13 0 obj": readers rebuild
    // the table from the objects in the file, and so is the page found.
    std::map<int, long> at;
    TPdfBuilder b = TPdfBuilder::OnePage();
    for (int n = 4; n <= 12; ++n) b.Add(n, "null");
    b.Add(13, "<< /Length 3 >>\nstream\nq Q\nendstream");
    std::string file = b.Build(&at);
    for (const auto& [number, offset] : at) {
        char entry[32], wrong[32];
        std::snprintf(entry, sizeof entry, "%010ld 00000 n", offset);
        std::snprintf(wrong, sizeof wrong, "%010ld 00000 n", number == 3 ? at[13] + 1 : offset + 2);
        Replace(file, entry, wrong);
    }
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded) << doc.LoadReport().Reason;
    ASSERT_NE(doc.PageTree().CurrentPage(), nullptr);
    EXPECT_EQ(doc.PageTree().CurrentPage()->TypeName(), "Page");
    EXPECT_TRUE(doc.SaveToBytes());
    EXPECT_TRUE(doc.LoadReport().Repaired);
}

TEST(DocumentRepair, WordsThatHoldStreamOrEndobjAreNoKeywords) {
    // Object 5 stands between the page tree and the page; the file has no startxref, so it is
    // rebuilt from a scan that must not take these letters for keywords.
    const struct {
        const char* Name;
        const char* Object;
        const char* Kept; // what the saved object still holds
    } cases[] = {
        {"font name", "<< /Type /Font /Subtype /Type1 /BaseFont /BitstreamVeraSans-Roman >>",
         "/BaseFont /BitstreamVeraSans-Roman"},
        {"title", "<< /Title (Downstream report) >>", "/Title (Downstream report)"},
        {"outline entry", "<< /Title (Upstream) /Count 0 >>", "/Count 0"},
        {"name stream", "<< /S /stream >>", "/S /stream"},
        {"endobj in a string", "<< /Title (see endobj here) /N 1 >>", "/N 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPdfBuilder b;
        b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Add(5, c.Object);
        b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
        b.Add(4, "<< /Length 20 >>\nstream\n0 0 1 rg 0 0 50 50 f\nendstream");
        b.TrailerExtra = " /Info 5 0 R";
        std::string file = b.Build();
        Replace(file, "startxref", "startxrex");
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded) << doc.LoadReport().Reason;
        EXPECT_EQ(doc.PageTree().PageCount(), 1);
        EXPECT_NE(SavedObject(doc, 4).find("0 0 1 rg 0 0 50 50 f"), std::string::npos);
        const TBytes five = doc.FindSlot(5)->SlotValue()->WriteText();
        EXPECT_NE(five.find(c.Kept), std::string::npos) << five;
    }
}

TEST(DocumentRepair, AnObjectWhoseHeaderHasAnotherGenerationIsKept) {
    const struct {
        const char* Header;
        const char* Entry;
        const char* Written;
    } cases[] = {
        {"3 7 obj", "00000 n", "3 0 obj"},
        {"3 0 obj", "65535 n", "3 0 obj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Header);
        std::map<int, long> at;
        std::string file = OnePageWithContents();
        file = TPdfBuilder::OnePage().Build(&at);
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010ld 00000 n", at[3]);
        Replace(file, entry, std::string(entry).substr(0, 11) + c.Entry);
        Replace(file, "3 0 obj", c.Header);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded);
        EXPECT_EQ(doc.PageTree().PageCount(), 1);
        ASSERT_NE(doc.PageTree().CurrentPage(), nullptr);
        EXPECT_EQ(SavedObject(doc, 3).substr(0, 7), c.Written);
        EXPECT_NE(Joined(doc.LoadReport().Warnings).find("object 3 has generation"),
                  std::string::npos);
    }
}

TEST(DocumentRepair, TheLastDefinitionOfANumberWinsAndStreamDataHidesNoHeaders) {
    // Object 4 defined twice (an update appended without a table), and a stream whose data
    // holds the text of a header; no cross-reference data at all.
    std::string file = "%PDF-1.4\n"
                       "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                       "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                       "3 0 obj << /Type /Page /Parent 2 0 R /Contents 4 0 R >> endobj\n"
                       "4 0 obj << /Length 3 >>\nstream\nold\nendstream endobj\n"
                       "6 0 obj << /Length 17 >>\nstream\n1 0 obj (fake) endobj\nendstream endobj\n"
                       "4 0 obj << /Length 3 >>\nstream\nnew\nendstream endobj\n";
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded) << doc.LoadReport().Reason;
    EXPECT_NE(SavedObject(doc, 4).find("\nnew\n"), std::string::npos);
    EXPECT_EQ(doc.GetCatalog()->TypeName(), "Catalog");

    const TPDFFileScan scan = ScanFile(file);
    ASSERT_EQ(scan.Objects.size(), 6u);
    EXPECT_TRUE(scan.Objects[3].Stream);
    EXPECT_EQ(scan.Objects[4].Number, 6);
    EXPECT_GT(scan.Objects[4].End, scan.Objects[4].Offset);
}

TEST(DocumentRepair, StreamsWithoutAUsableLengthEndAtEndstream) {
    const char* lengths[] = {"", " /Length 9 0 R", " /Length 3", " /Length 300"};
    for (const char* length : lengths) {
        SCOPED_TRACE(length);
        TPdfBuilder b = TPdfBuilder::OnePage(" /Contents 4 0 R");
        b.Add(4, std::string("<<") + length + " >>\nstream\n0 0 1 rg 0 0 50 50 f\nendstream");
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(b.Build()), TPDFLoadStatus::Loaded);
        const TPDFObject* value = doc.FindSlot(4)->SlotValue();
        ASSERT_TRUE(value->As<TPDFStream>());
        // As qpdf recovers it: every byte before the keyword.
        EXPECT_EQ(value->As<TPDFStream>()->Data(), "0 0 1 rg 0 0 50 50 f\n");
    }
}

TEST(DocumentRepair, ObjectsOfObjectStreamsAreTakenFromTheScan) {
    // A file whose only cross-reference data is a stream that was damaged: the catalog and
    // the page tree live in an object stream.
    const std::string held = "1 0 2 42 ";
    const std::string objects = "<< /Type /Catalog /Pages 2 0 R >>         "
                                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    std::string file = "%PDF-1.5\n";
    file += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>\nendobj\n";
    file += "4 0 obj\n<< /Type /ObjStm /N 2 /First " + std::to_string(held.size()) + " /Length " +
            std::to_string(held.size() + objects.size()) + " >>\nstream\n" + held + objects +
            "\nendstream\nendobj\n";
    file += "5 0 obj\n<< /Type /XRef /Size 6 /Root 1 0 R /W [1 2 1] /Length 3 >>\nstream\n"
            "\x01\x02\nendstream\nendobj\nstartxref\n" +
            std::to_string(file.size()) + "\n%%EOF\n";
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded) << doc.LoadReport().Reason;
    EXPECT_EQ(doc.PageTree().PageCount(), 1);
    EXPECT_TRUE(doc.FindSlot(1)->Compressed);
    EXPECT_NE(Joined(doc.LoadReport().Warnings).find("1 object streams"), std::string::npos);
}

TEST(DocumentRepair, ANumberThatTwoObjectStreamsHoldIsOneObjectTheLaterOne) {
    // No usable cross-reference data; object 6 (the Info dictionary) is held by two object
    // streams, and by the later one twice. Readers take its last definition; the document
    // holds one object of that number, and so does its copy.
    const auto objectStream = [](int number, const std::string& held, const std::string& objects) {
        return std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N 2 /First " +
               std::to_string(held.size()) + " /Length " +
               std::to_string(held.size() + objects.size()) + " >>\nstream\n" + held + objects +
               "\nendstream\nendobj\n";
    };
    std::string file = "%PDF-1.5\n";
    file += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>\nendobj\n";
    file += objectStream(4, "1 0 2 33 6 75 ",
                         "<< /Type /Catalog /Pages 2 0 R >>"
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >> << /Title (one) >>");
    file += objectStream(7, "6 0 6 20 ", "<< /Title (two) >>  << /Title (three) >>");
    file += "trailer\n<< /Root 1 0 R /Info 6 0 R >>\n%%EOF\n";

    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file), TPDFLoadStatus::Loaded) << doc.LoadReport().Reason;
    int sixes = 0;
    for (const TPDFIndObj* slot : doc.Slots()) sixes += slot->ObjectNumber == 6;
    EXPECT_EQ(sixes, 1);
    EXPECT_EQ(doc.FindSlot(6)->ContainerNumber, 7);
    const std::optional<TBytes> saved = doc.SaveToBytes();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->find("\n6 0 obj"), saved->rfind("\n6 0 obj"));

    TPDFDocument copy;
    ASSERT_EQ(copy.LoadFromBytes(*saved), TPDFLoadStatus::Loaded) << copy.LoadReport().Reason;
    EXPECT_TRUE(copy.LoadReport().Warnings.empty()) << Joined(copy.LoadReport().Warnings);
    EXPECT_NE(SavedObject(copy, 6).find("/Title (three)"), std::string::npos);
}

TEST(DocumentRepair, EncryptNamingNoDictionaryIsNoEncryption) {
    for (const char* entry : {" /Encrypt null", " /Encrypt 9 0 R"}) {
        SCOPED_TRACE(entry);
        TPdfBuilder b = TPdfBuilder::OnePage();
        b.TrailerExtra = entry;
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(b.Build()), TPDFLoadStatus::Loaded);
        EXPECT_EQ(doc.EncryptionState(), 0);
        EXPECT_EQ(
            doc.EncryptDocument(u"o", u"u", 2,
                                MakePermissions(true, true, true, true, true, true, true, true)),
            0);
        EXPECT_NE(Joined(doc.LoadReport().Warnings).find("names no encryption dictionary"),
                  std::string::npos);
    }
}

TEST(DocumentRepair, LongTrailersAreRead) {
    const std::string longId = "<" + std::string(1000, 'a') + ">";
    const std::string cases[] = {
        " /ID [" + longId + " " + longId + "]",
        " /Info << /Title (" + std::string(3000, 't') + ") >>",
        std::string(5000, ' ') + "/Size 4",
    };
    for (const std::string& extra : cases) {
        TPdfBuilder b = TPdfBuilder::OnePage();
        b.TrailerExtra = extra;
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(b.Build()), TPDFLoadStatus::Loaded);
        EXPECT_FALSE(doc.LoadReport().Repaired) << Joined(doc.LoadReport().Warnings);
    }
}

TEST(DocumentRepair, EncryptedDamagedFilesOpenWithTheirPassword) {
    SeedRandomSource(7);
    TPDFDocument source;
    ASSERT_EQ(source.LoadFromBytes(OnePageWithContents()), TPDFLoadStatus::Loaded);
    ASSERT_EQ(
        source.EncryptDocument(u"owner", u"user", 2,
                               MakePermissions(true, true, true, true, true, true, true, true)),
        0);
    std::string file = *source.SaveToBytes();
    Replace(file, "startxref", "startxrex");

    TPDFDocument refused;
    EXPECT_EQ(refused.LoadFromBytes(file), TPDFLoadStatus::PasswordRefused);
    EXPECT_EQ(refused.LoadReport().Reason, "the password was refused");

    const std::u16string password = u"user";
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file, &password), TPDFLoadStatus::Loaded)
        << doc.LoadReport().Reason;
    EXPECT_TRUE(doc.LoadReport().Repaired);
    EXPECT_EQ(doc.EncryptionState(), 1);
    const TPDFObject* contents = doc.FindSlot(4)->SlotValue();
    ASSERT_TRUE(contents && contents->As<TPDFStream>());
    EXPECT_EQ(contents->As<TPDFStream>()->DecodedData(), "0 0 1 rg 0 0 50 50 f");
}

} // namespace
