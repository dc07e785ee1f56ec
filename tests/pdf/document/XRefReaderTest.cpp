// The cross-reference reader: finding "startxref", reading tables and cross-reference streams,
// and following the XRefStm/Prev chain. Fixtures are small PDF texts assembled in the tests
// with exact offsets; every report of the reader is logged as one line, in order.
#include "pdf/document/VellixXRefReader.h"

#include "pdf/objects/VellixFilters.h"

#include <gtest/gtest.h>

#include "../../CorpusAvailable.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace vellix;

namespace {

using TLog = std::vector<std::string>;

// Ok holds what ReadSection returned. Events holds every callback of the reader in the order it
// came. A failed section shows up as a section event with its offset negated, so S(at) followed by
// S(-at) means the section at "at" was tried and failed.
struct TRun {
    bool Ok = false;
    TLog Events; // "s 12", "s -12", "e 3 120 n 0", "t << /Size 5 >>"
};

// Turns each '\n' into a space and drops trailing spaces, so a trailer's text logs on one line and
// compares the same whatever line end followed it: "<< /Size 5 >>\n" becomes "<< /Size 5 >>". A
// '\r' is left as it is.
std::string Squashed(TBytesView text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\n') c = ' ';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The reader lives only inside this call, so the lambdas that capture run by reference never
// outlive it. An entry logs as number, value, kind and second field. For an 'n' entry, value is
// the offset and second is the generation. For a 'c' entry they are the row's second and third
// fields.
TRun Read(TBytesView file, std::int64_t offset) {
    TRun run;
    TPDFXRefReader reader(file);
    // The kind is pasted in as one character, so an unknown type that the reader reports as ' '
    // shows as three spaces in a row.
    reader.OnEntry = [&](std::int32_t number, std::int32_t value, char kind, std::int32_t second) {
        run.Events.push_back("e " + std::to_string(number) + " " + std::to_string(value) + " " +
                             std::string(1, kind) + " " + std::to_string(second));
    };
    reader.OnTrailer = [&](TBytesView text) { run.Events.push_back("t " + Squashed(text)); };
    reader.OnSection = [&](std::int64_t at) { run.Events.push_back("s " + std::to_string(at)); };
    // Only the section at offset is asked for. Any XRefStm or Prev sections the reader follows
    // appear as further "s" events in the same log.
    run.Ok = reader.ReadSection(offset);
    return run;
}

// A second reader on the same bytes finds the offset. When FindStartXref gives 0, reading starts
// at byte 0, which is the header.
TRun ReadFromStartXref(TBytesView file) {
    return Read(file, TPDFXRefReader(file).FindStartXref());
}

// Keeps the events whose first character is kind. 'e' keeps entries, 't' keeps trailers, and 's'
// keeps both successful and failed section reports.
TLog OnlyKind(const TLog& events, char kind) {
    TLog out;
    for (const auto& e : events)
        if (e[0] == kind) out.push_back(e);
    return out;
}

// S(x) is the expected start of a section. S(-x) is the report that the section at x failed.
std::string S(std::int64_t offset) {
    return "s " + std::to_string(offset);
}

// One table entry: 10-digit offset, 5-digit generation, kind, line end.
TBytes Entry(std::int64_t offset, int generation, char kind, TBytesView end = "\r\n") {
    // The fixed fields take 10 + 1 + 5 + 1 + 1 = 18 bytes. With the default "\r\n" an entry is the
    // usual 20 bytes; with "\n" it is 19.
    char text[32];
    std::snprintf(text, sizeof text, "%010lld %05d %c", static_cast<long long>(offset), generation,
                  kind);
    return TBytes(text) + TBytes(end);
}

// Spaces only group the digits. Each pair of digits becomes one byte, and `| 0x20` lowercases a
// letter, so "0A" and "0a" both give 10. Only digits and hex letters are expected; an odd last
// digit is dropped.
TBytes Hex(TBytesView digits) {
    TBytes out;
    int high = -1;
    for (const char c : digits) {
        if (c == ' ') continue;
        const int v = (c >= '0' && c <= '9') ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    return out;
}

// Assembles a PDF text and tells where each piece starts.
class TPdfText {
public:
    // The header is part of the text, so every offset Add returns is an absolute file offset. The
    // first piece starts at 9.
    TPdfText() { FText = "%PDF-1.5\n"; }
    std::int64_t Offset() const { return static_cast<std::int64_t>(FText.size()); }
    // Appends text and returns the offset at which it starts.
    std::int64_t Add(TBytesView text) {
        // The offset is taken before appending, so it points at the first byte of the piece.
        const std::int64_t at = Offset();
        FText += text;
        return at;
    }
    // Returns the offset of the object number itself, which is where a section offset to a
    // cross-reference stream points.
    std::int64_t Object(int number, TBytesView body) {
        return Add(std::to_string(number) + " 0 obj\n" + TBytes(body) + "\nendobj\n");
    }
    // A cross-reference stream object: entries go inside the dictionary beside Type, Filter
    // and Length.
    std::int64_t XRefStream(int number, TBytesView entries, TBytesView rows, bool flate = true) {
        // Length is the size of the bytes as written, compressed when flate is set. The reader
        // must trust Length and not the decoded size. The "stream" keyword is followed by "\r\n".
        const TBytes data = flate ? DeflateBytes(rows) : TBytes(rows);
        return Add(std::to_string(number) + " 0 obj\n<< /Type /XRef " + TBytes(entries) +
                   (flate ? " /Filter /FlateDecode" : "") + " /Length " +
                   std::to_string(data.size()) + " >>\nstream\r\n" + data +
                   "\r\nendstream\nendobj\n");
    }
    void EndWith(std::int64_t startxref) {
        Add("startxref\n" + std::to_string(startxref) + "\n%%EOF\n");
    }
    const TBytes& Text() const { return FText; }

private:
    TBytes FText;
};

// ---- FindStartXref ----------------------------------------------------------------------------

TEST(XRefFindStartXref, TailsOfFiles) {
    // The body is 30 bytes, so offset 116 lies beyond every file built here. FindStartXref returns
    // the number it reads without checking it against the file size.
    const TBytes body = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n";
    const struct {
        const char* Name;
        TBytes Tail;
        std::int64_t Expected;
    } cases[] = {
        {"plain", "startxref\n116\n%%EOF\n", 116},
        {"CR lines", "startxref\r116\r%%EOF\r", 116},
        {"no final line end", "startxref\n116\n%%EOF", 116},
        {"comment after number", "startxref\n116 % where\n%%EOF\n", 116},
        {"junk after EOF", "startxref\n116\n%%EOF\n" + TBytes(2000, 'j'), 116},
        {"two startxref", "startxref\n50\n%%EOF\nstartxref\n116\n%%EOF\n", 116},
        {"two startxref, one EOF", "startxref\n50\nstartxref\n116\n%%EOF\n", 116},
        {"zero byte line end",
         TBytes("startxref\0"
                "116\0%%EOF",
                19),
         116},
        {"damaged EOF", "startxref\n116\n%%EO", 116},
        {"damaged EOF then newline", "startxref\n116\n%%E\n", 116},
        {"first line wins", "startxref\n116\n117\n%%EOF\n", 116},
        {"blank line before the number", "startxref\n\n 116\n%%EOF\n", 116},
        {"zero first", "startxref\n0\n116\n%%EOF\n", 0},
        {"another revision's table after it",
         "startxref\n116\n%%EOF\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< >>\nstartxrex\n300\n"
         "%%EOF\n",
         116},
        {"keyword far before the end mark",
         "startxref\n116\n%%EOF\n" + TBytes(1100, ' ') + "startxrex\n300\n%%EOF\n", 0},
        {"zero is no offset", "startxref\n116\n0\n%%EOF\n", 116},
        {"not a number", "startxref\n11x6\n%%EOF\n", 0},
        {"negative", "startxref\n-1\n%%EOF\n", 0},
        {"no EOF", "startxref\n116\n", 0},
        {"no startxref", "xref\n116\n%%EOF\n", 0},
    };
    // The first number line after the last "startxref" wins, even when it is 0 ("zero first"). A
    // number spoiled by a letter or a minus sign gives 0. A tail with no end mark at all also
    // gives 0, but a truncated one such as "%%EO" still counts.
    for (const auto& c : cases) {
        const TBytes file = body + c.Tail;
        EXPECT_EQ(TPDFXRefReader(file).FindStartXref(), c.Expected) << c.Name;
    }
    // An empty file and a bare end mark with no keyword both give 0.
    EXPECT_EQ(TPDFXRefReader("").FindStartXref(), 0);
    EXPECT_EQ(TPDFXRefReader("%%EOF").FindStartXref(), 0);
}

TEST(XRefFindStartXref, KeywordsAcrossSearchWindowBoundaries) {
    // The backward searches read 1024-byte windows; a keyword cut by a window edge must still
    // be found, whatever the distance from the end.
    for (int junk = 1000; junk <= 1040; ++junk) {
        // The tail is 29 bytes plus 1000 to 1040 spaces. As junk grows, "%%EOF" and then
        // "startxref" cross the edges of the 1024-byte windows one byte at a time.
        const TBytes file = "%PDF-1.4\nstartxref\n116\n%%EOF\n" + TBytes(junk, ' ');
        EXPECT_EQ(TPDFXRefReader(file).FindStartXref(), 116) << "junk after EOF " << junk;
    }
    // "startxref" is taken up to a kilobyte before the end mark, as readers look for it.
    for (int gap = 1000; gap <= 1040; ++gap) {
        const TBytes file = "%PDF-1.4\nstartxref\n116\n" + TBytes(gap, '\n') + "%%EOF\n";
        // "startxref\n116\n" is 14 bytes, so 14 + gap is the distance from the keyword to the end
        // mark. A gap of 1010 gives 1024 and is found. A gap of 1011 gives 1025, and the result is
        // 0.
        const std::int64_t expected = 14 + gap <= 1024 ? 116 : 0;
        EXPECT_EQ(TPDFXRefReader(file).FindStartXref(), expected) << "gap before EOF " << gap;
    }
}

TEST(XRefReadAt, ClampsToTheFile) {
    // A negative start moves to 0 and keeps the count ("012"). A count running past the end is cut
    // ("89"). A start at the end, or a negative count, gives nothing.
    const TPDFXRefReader reader("0123456789");
    EXPECT_EQ(reader.ReadAt(2, 3), "234");
    EXPECT_EQ(reader.ReadAt(-5, 3), "012");
    EXPECT_EQ(reader.ReadAt(8, 10), "89");
    EXPECT_EQ(reader.ReadAt(10, 1), "");
    EXPECT_EQ(reader.ReadAt(3, -1), "");
}

// ---- Tables -----------------------------------------------------------------------------------

TEST(XRefTable, SubsectionsLineEndsAndTrailer) {
    // The subsection "3 2" numbers its entries 3 and 4. The entries end in "\n" and " \n", so they
    // are 19 bytes rather than 20, and they are still read. A free entry logs its next-free offset
    // as value and 65535 as the generation.
    TPdfText pdf;
    const std::int64_t one = pdf.Object(3, "<< /Type /Catalog >>");
    const std::int64_t xref =
        pdf.Add("xref\n0 1\n" + Entry(0, 65535, 'f') + "3 2\n" + Entry(one, 0, 'n', "\n") +
                Entry(777, 2, 'n', " \n") + "trailer\n<< /Size 5 /Root 3 0 R >>\n");
    pdf.EndWith(xref);

    const TRun run = ReadFromStartXref(pdf.Text());
    EXPECT_TRUE(run.Ok);
    EXPECT_EQ(run.Events, (TLog{S(xref), "e 0 0 f 65535", "e 3 " + std::to_string(one) + " n 0",
                                "e 4 777 n 2", "t << /Size 5 /Root 3 0 R >>"}));
}

TEST(XRefTable, EveryEntryLineEnd) {
    // The line ends make entries 19 to 21 bytes long, and one adds a comment line. The reader
    // therefore cannot step through entries at a fixed stride. "trailer<<" with no space must also
    // be accepted.
    for (const TBytesView end : {"\r\n", " \n", " \r", "\n", "\r", " \r\n", "\n% note\n"}) {
        TPdfText pdf;
        const std::int64_t xref =
            pdf.Add("xref\r\n5 3\r\n" + Entry(10, 0, 'n', end) + Entry(20, 1, 'f', end) +
                    Entry(30, 0, 'n', end) + "trailer<</Size 8>>");
        const TRun run = Read(pdf.Text(), xref);
        EXPECT_TRUE(run.Ok) << Squashed(end);
        // The line end is printed by its size because it may hold control characters.
        EXPECT_EQ(OnlyKind(run.Events, 'e'), (TLog{"e 5 10 n 0", "e 6 20 f 1", "e 7 30 n 0"}))
            << "line end of " << end.size() << " bytes";
    }
}

TEST(XRefTable, CommentLinesAndLooseEntries) {
    // Comments before a subsection and between entries, entries of 21 bytes and entries
    // with short fields are read as readers read them; a line that is no entry ends the table.
    TPdfText pdf;
    // "%" lines do not use up the count of "0 2". The two entries after "4 2" have short, unpadded
    // fields: "20  3 n" still gives generation 3.
    const std::int64_t xref =
        pdf.Add("xref\n% made by hand\n0 2\n" + Entry(0, 65535, 'f', " \r\n") + "%\n" +
                Entry(10, 0, 'n', " \r\n") + "% next\r\n4 2\n10 0 n\n20  3 n\n" +
                "trailer\n<< /Size 6 >>\n");
    const TRun run = Read(pdf.Text(), xref);
    EXPECT_TRUE(run.Ok);
    EXPECT_EQ(OnlyKind(run.Events, 'e'),
              (TLog{"e 0 0 f 65535", "e 1 10 n 0", "e 4 10 n 0", "e 5 20 n 3"}));
}

// The section is found when the given offset is a few bytes off either way. The section event
// still carries the offset that was asked for, not the one found.
TEST(XRefTable, LenientSectionOffsets) {
    TPdfText pdf;
    pdf.Object(1, "<< /Type /Catalog >>");
    const std::int64_t table = pdf.Add("xref\n0 2\n" + Entry(0, 65535, 'f') + Entry(9, 0, 'n') +
                                       "trailer\n<< /Size 2 >>\n");
    pdf.Object(2, "<< /Filler (" + TBytes(50, '.') + ") >>");
    // Row "01 09 00" is type 1, offset 9, generation 0, which logs "e 0 9 n 0".
    const std::int64_t stream = pdf.XRefStream(3, "/Size 1 /W [1 1 1]", Hex("01 09 00"));

    for (const std::int64_t delta : {0, 5, 10, -20}) {
        const TRun fromTable = Read(pdf.Text(), table + delta);
        EXPECT_TRUE(fromTable.Ok) << "table " << delta;
        EXPECT_EQ(OnlyKind(fromTable.Events, 'e').size(), 2u) << "table " << delta;
        EXPECT_EQ(fromTable.Events.front(), S(table + delta));
    }
    for (const std::int64_t delta : {0, 5, 10, -20}) {
        const TRun fromStream = Read(pdf.Text(), stream + delta);
        EXPECT_TRUE(fromStream.Ok) << "stream " << delta;
        EXPECT_EQ(OnlyKind(fromStream.Events, 'e'), TLog{"e 0 9 n 0"}) << "stream " << delta;
    }

    // Too far off, outside the file, or negative: the section fails; a negative offset names
    // no position and is not reported at all.
    const std::int64_t size = static_cast<std::int64_t>(pdf.Text().size());
    // table - 40 falls inside the header, too far from the table to be matched. An offset equal to
    // the file size points past the last byte. Both fail with S(x) then S(-x).
    EXPECT_EQ(Read(pdf.Text(), table - 40).Events, (TLog{S(table - 40), S(-(table - 40))}));
    EXPECT_EQ(Read(pdf.Text(), size).Events, (TLog{S(size), S(-size)}));
    const TRun negative = Read(pdf.Text(), -7);
    EXPECT_FALSE(negative.Ok);
    EXPECT_TRUE(negative.Events.empty());
}

TEST(XRefTable, StartxrefAloneIsNoSection) {
    // The "xref" inside "startxref" does not count; nothing else is there to read.
    const TBytes file = "%PDF-1.4\nstuff\nstartxref\n0\n%%EOF\n";
    // The offset points at the "xref" inside "startxref", 5 bytes in.
    const std::int64_t at = static_cast<std::int64_t>(file.find("startxref")) + 5;
    const TRun run = Read(file, at);
    EXPECT_FALSE(run.Ok);
    EXPECT_EQ(run.Events, (TLog{S(at), S(-at)}));
}

TEST(XRefTable, MissingOrBrokenTrailerFails) {
    const TBytes entries = "xref\n0 2\n" + Entry(0, 65535, 'f') + Entry(9, 0, 'n');
    // The four tails are: no trailer at all, a trailer with no dictionary, a trailer whose object
    // is an array, and "trailer" as the last bytes of the file.
    for (const TBytes& rest : {TBytes(""), TBytes("trailer\n/Size 2\n"),
                               TBytes("trailer\n[ << /Size 2 >> ]\n"), TBytes("trailer")}) {
        TPdfText pdf;
        const std::int64_t xref = pdf.Add(entries + rest);
        const TRun run = Read(pdf.Text(), xref);
        EXPECT_FALSE(run.Ok) << rest;
        // Entries already reported stay reported; the failure is reported last.
        EXPECT_EQ(run.Events, (TLog{S(xref), "e 0 0 f 65535", "e 1 9 n 0", S(-xref)})) << rest;
    }
}

TEST(XRefTable, TruncatedSubsectionsReadOnlyWholeEntries) {
    // The counts promise more entries than are written, up to one far beyond 64 bits. Only the two
    // whole entries are reported; the 8-byte "00000000" is no entry.
    for (const char* count : {"5", "999999999999", "99999999999999999999999999"}) {
        TPdfText pdf;
        const std::int64_t xref = pdf.Add("xref\n0 " + TBytes(count) + "\n" + Entry(0, 65535, 'f') +
                                          Entry(9, 0, 'n') + "00000000");
        const TRun run = Read(pdf.Text(), xref);
        EXPECT_FALSE(run.Ok) << count; // no trailer either
        EXPECT_EQ(OnlyKind(run.Events, 'e'), (TLog{"e 0 0 f 65535", "e 1 9 n 0"})) << count;
    }
    // Object numbers stop at the 32-bit limit.
    TPdfText pdf;
    // The second entry would be object 2^31, which does not fit in 32 bits. The table stops after
    // object 2147483647, and Ok is not checked here.
    const std::int64_t xref = pdf.Add("xref\n2147483647 3\n" + Entry(1, 0, 'n') + Entry(2, 0, 'n') +
                                      "trailer\n<< /Size 1 >>\n");
    const TRun run = Read(pdf.Text(), xref);
    EXPECT_EQ(OnlyKind(run.Events, 'e'), TLog{"e 2147483647 1 n 0"});
}

// ---- Cross-reference streams ------------------------------------------------------------------

struct TStreamCase {
    const char* Name;
    // Entries are pasted between "/Type /XRef" and "/Filter", so each string must form whole
    // dictionary entries.
    TBytes Entries; // dictionary entries besides Type, Filter and Length
    TBytes Rows;    // hex digits of the decoded data
    bool Flate;
    TLog Expected;
};

TEST(XRefStream, EntriesFromRows) {
    // With W [1 2 1], row "01 012C 00" is type 1, offset 0x012C = 300, generation 0, giving "e 4
    // 300 n 0". Type 2 gives 'c' with the stream number and index. Type 7 is logged with a blank
    // kind and zeros. With no type field the type is 1. Without Index the numbers run from 0. Rows
    // stop where the data does, whatever Size or Index promise. Bad W arrays give no entries, but
    // the section still succeeds.
    const TStreamCase cases[] = {
        {"W 1 2 1, no Index",
         "/Size 6 /W [1 2 1]",
         "00 0000 FF  01 000F 00  02 0004 00  02 0004 01  01 012C 00  07 0005 03",
         true,
         {"e 0 0 f 255", "e 1 15 n 0", "e 2 4 c 0", "e 3 4 c 1", "e 4 300 n 0", "e 5 0   0"}},
        {"plain data", "/Size 1 /W [1 2 1]", "01 0010 00", false, {"e 0 16 n 0"}},
        {"no type field", "/Size 2 /W [0 2 0]", "000F 0010", true, {"e 0 15 n 0", "e 1 16 n 0"}},
        {"generation", "/Size 1 /W [1 2 2]", "01 0010 0003", true, {"e 0 16 n 3"}},
        {"Index pairs",
         "/Size 21 /Index [10 2 20 1] /W [1 1 1]",
         "010A00 010B00 010C00",
         true,
         {"e 10 10 n 0", "e 11 11 n 0", "e 20 12 n 0"}},
        {"odd Index item ignored",
         "/Size 8 /Index [5 1 7] /W [1 1 1]",
         "010500 010600",
         true,
         {"e 5 5 n 0"}},
        {"negative numbers skipped, rows stay aligned",
         "/Size 2 /Index [-1 2] /W [1 1 1]",
         "010100 010200",
         true,
         {"e 0 2 n 0"}},
        {"wide fields keep low 32 bits",
         "/Size 2 /W [1 8 1]",
         "01 0000000100000005 00  01 00000000FFFFFFFF 00",
         true,
         {"e 0 5 n 0", "e 1 -1 n 0"}},
        {"huge Size stops at the data",
         "/Size 1000000000 /W [1 1 1]",
         "010100 010200",
         true,
         {"e 0 1 n 0", "e 1 2 n 0"}},
        {"huge Index count stops at the data",
         "/Size 9 /Index [0 1000000000 7 2] /W [1 1 1]",
         "010100 010200 010300",
         true,
         {"e 0 1 n 0", "e 1 2 n 0", "e 2 3 n 0"}},
        {"partial row", "/Size 2 /W [1 2 1]", "01 0010 00 01 00", true, {"e 0 16 n 0"}},
        {"width above 8", "/Size 1 /W [1 9 1]", "01 000000000000000010 00", true, {}},
        {"negative width", "/Size 1 /W [1 -1 1]", "01 00", true, {}},
        {"zero widths", "/Size 1000000000 /W [0 0 0]", "", false, {}},
        {"short W", "/Size 1 /W [1 2]", "01 0010", true, {}},
        {"no W", "/Size 1", "01 0010 00", true, {}},
        {"long dictionary with Index",
         "/Size 1 /Pad (" + TBytes(30000, 'x') + ") /Index [0 1] /W [1 1 1]",
         "010700",
         true,
         {"e 0 7 n 0"}},
    };
    for (const auto& c : cases) {
        TPdfText pdf;
        const std::int64_t at = pdf.XRefStream(9, c.Entries, Hex(c.Rows), c.Flate);
        pdf.EndWith(at);
        const TRun run = ReadFromStartXref(pdf.Text());
        EXPECT_TRUE(run.Ok) << c.Name;
        EXPECT_EQ(OnlyKind(run.Events, 'e'), c.Expected) << c.Name;
        // The stream's own dictionary is the trailer, reported after the entries.
        ASSERT_FALSE(run.Events.empty());
        // rfind(prefix, 0) == 0 tests that the last event starts with the prefix.
        EXPECT_EQ(run.Events.back().rfind("t << /Type /XRef ", 0), 0u) << c.Name;
    }
}

TEST(XRefStream, SectionWithoutUsableDataStillGivesTrailerAndPrev) {
    // Each body lacks something the data needs: a direct Length, the "stream" keyword, or the
    // line end after it. The section itself still counts and its Prev is followed.
    const TBytes rows = Hex("01 0009 00");
    // The bodies lack, in turn: a direct Length, the "stream" keyword, anything after the
    // dictionary, and a line end after "stream". None of them yields an entry.
    const TBytes bodies[] = {
        "<< /Type /XRef /Size 1 /W [1 2 1] /Length 7 0 R /Prev PREV >>\nstream\n" + rows +
            "\nendstream",
        "<< /Type /XRef /Size 1 /W [1 2 1] /Index [0 1] /Length 4 /Prev PREV >>\nendobj\n",
        "<< /Type /XRef /Size 1 /W [1 2 1] /Length 4 /Prev PREV >>",
        "<< /Type /XRef /Size 1 /W [1 2 1] /Length 4 /Prev PREV >>\nstream" + rows,
    };
    for (const TBytes& body : bodies) {
        TPdfText pdf;
        const std::int64_t older =
            pdf.Add("xref\n0 1\n" + Entry(0, 65535, 'f') + "trailer\n<< /Size 1 >>\n");
        TBytes text = body;
        // The older table comes first in the file, so its offset is known before the stream's text
        // is made.
        text.replace(text.find("PREV"), 4, std::to_string(older));
        const std::int64_t at = pdf.Object(5, text);
        const TRun run = Read(pdf.Text(), at);
        EXPECT_TRUE(run.Ok) << body;
        // The events are: the stream section, its dictionary as the trailer, then the Prev section
        // with its single entry and trailer.
        ASSERT_EQ(run.Events.size(), 5u) << body;
        EXPECT_EQ(run.Events[0], S(at));
        EXPECT_EQ(run.Events[1].rfind("t << /Type /XRef", 0), 0u) << body;
        EXPECT_EQ((TLog(run.Events.begin() + 2, run.Events.end())),
                  (TLog{S(older), "e 0 0 f 65535", "t << /Size 1 >>"}))
            << body;
    }
}

TEST(XRefStream, DictionaryThatIsNoXRefStreamFails) {
    // The cases are: a wrong Type, no Size, an indirect Size, a Type that is a string instead of a
    // name, and an array instead of a dictionary. Each fails with no trailer reported.
    for (const TBytes body : {"<< /Type /ObjStm /Size 1 /W [1 1 1] /Length 0 >>",
                              "<< /Type /XRef /W [1 1 1] /Length 0 >>",
                              "<< /Type /XRef /Size 1 0 R /W [1 1 1] /Length 0 >>",
                              "<< /Type (XRef) /Size 1 /W [1 1 1] /Length 0 >>", "[ 1 2 3 ]"}) {
        TPdfText pdf;
        const std::int64_t at = pdf.Object(4, TBytes(body) + "\nstream\r\n\r\nendstream");
        const TRun run = Read(pdf.Text(), at);
        EXPECT_FALSE(run.Ok) << body;
        EXPECT_EQ(run.Events, (TLog{S(at), S(-at)})) << body;
    }
}

// ---- Chains -----------------------------------------------------------------------------------

TEST(XRefChain, HybridFileReportsTableThenXRefStmThenPrev) {
    TPdfText pdf;
    const std::int64_t one = pdf.Object(1, "<< /Type /Catalog >>");
    const std::int64_t older = pdf.Add("xref\n0 2\n" + Entry(0, 65535, 'f') + Entry(one, 0, 'n') +
                                       "trailer\n<< /Size 2 >>\n");
    const std::int64_t two = pdf.Object(2, "<< >>");
    const std::int64_t stream =
        pdf.XRefStream(3, "/Size 5 /Index [4 1] /W [1 2 1]", Hex("02 0009 00"));
    const std::int64_t newest =
        pdf.Add("xref\n0 1\n" + Entry(0, 65535, 'f') + "2 1\n" + Entry(two, 0, 'n') +
                "trailer\n<< /Size 5 /XRefStm " + std::to_string(stream) + " /Prev " +
                std::to_string(older) + " >>\n");
    pdf.EndWith(newest);

    const TRun run = ReadFromStartXref(pdf.Text());
    EXPECT_TRUE(run.Ok);
    // The 11 events are 4 from the newest table, 3 from the XRefStm stream and 4 from Prev. This
    // shows the XRefStm section is read before the Prev section.
    ASSERT_EQ(run.Events.size(), 11u);
    const TLog head(run.Events.begin(), run.Events.begin() + 4);
    EXPECT_EQ(head, (TLog{S(newest), "e 0 0 f 65535", "e 2 " + std::to_string(two) + " n 0",
                          "t << /Size 5 /XRefStm " + std::to_string(stream) + " /Prev " +
                              std::to_string(older) + " >>"}));
    EXPECT_EQ(run.Events[4], S(stream));
    EXPECT_EQ(run.Events[5], "e 4 9 c 0");
    EXPECT_EQ(run.Events[6].rfind("t << /Type /XRef", 0), 0u);
    const TLog tail(run.Events.begin() + 7, run.Events.end());
    EXPECT_EQ(tail, (TLog{S(older), "e 0 0 f 65535", "e 1 " + std::to_string(one) + " n 0",
                          "t << /Size 2 >>"}));
}

// A table section at the end of pdf whose trailer carries the given links.
std::int64_t AddTable(TPdfText& pdf, int number, const std::string& links) {
    // Object number goes at offset 100 + number. links is pasted before ">>", so it must be empty
    // or end in a space.
    return pdf.Add("xref\n" + std::to_string(number) + " 1\n" + Entry(100 + number, 0, 'n') +
                   "trailer\n<< /Size 9 " + links + ">>\n");
}

TEST(XRefChain, BrokenXRefStmIsToleratedBrokenPrevIsNot) {
    TPdfText pdf;
    const std::int64_t junk = pdf.Add("nothing to see here, no section at all\n");
    const std::int64_t good = AddTable(pdf, 1, "");
    const std::string j = std::to_string(junk), g = std::to_string(good);

    const struct {
        std::string Links;
        bool Ok;
    } cases[] = {
        {"/XRefStm " + j + " /Prev " + g + " ", true},
        {"/XRefStm " + g + " /Prev " + j + " ", false},
        {"/Prev -5 ", false},
        {"/Prev 0 ", false}, // a table's Prev is followed even when it is 0
        {"/Prev (" + g + ") ", true},
    };
    for (const auto& c : cases) {
        // Each case appends its own newest table to a copy, so the base file stays the same for
        // every case.
        TPdfText copy = pdf;
        const std::int64_t start = AddTable(copy, 2, c.Links);
        EXPECT_EQ(Read(copy.Text(), start).Ok, c.Ok) << c.Links;
    }
}

TEST(XRefChain, LoopsEndAtSectionsAlreadyRead) {
    // Sections a and b link back to each other, by exact and by lenient offsets; each is read
    // and reported once, and the read succeeds.
    for (const int skew : {0, 3}) {
        // Section a starts at 9 and b at 89. Each section is padded to 80 bytes. b's Prev points
        // into a by skew bytes, and its XRefStm points at b itself.
        TBytes text = "%PDF-1.5\n";
        const auto a = static_cast<std::int64_t>(text.size());
        const std::int64_t b = a + 80;
        const TBytes sectionA =
            "xref\n1 1\n" + Entry(101, 0, 'n') + "trailer<</Prev " + std::to_string(b) + ">>";
        const TBytes sectionB = "xref\n2 1\n" + Entry(102, 0, 'n') + "trailer<</Prev " +
                                std::to_string(a + skew) + " /XRefStm " + std::to_string(b) + ">>";
        // These checks keep b exactly 80 bytes after a. If a section grew past 80 bytes, the
        // offsets written into the trailers would be wrong.
        ASSERT_LT(sectionA.size(), 80u);
        ASSERT_LT(sectionB.size(), 80u);
        text += sectionA + TBytes(80 - sectionA.size(), ' ') + sectionB +
                TBytes(80 - sectionB.size(), ' ');

        const TRun run = Read(text, a);
        EXPECT_TRUE(run.Ok) << skew;
        EXPECT_EQ(OnlyKind(run.Events, 'e'), (TLog{"e 1 101 n 0", "e 2 102 n 0"})) << skew;
        EXPECT_EQ(OnlyKind(run.Events, 't').size(), 2u) << skew;
    }

    // A cross-reference stream whose Prev is its own offset.
    TPdfText pdf;
    // The offset is taken before the stream is added, so Prev names the stream's own start.
    const std::int64_t self = pdf.Offset();
    pdf.XRefStream(7, "/Size 1 /W [1 1 1] /Prev " + std::to_string(self), Hex("010500"));
    const TRun run = Read(pdf.Text(), self);
    EXPECT_TRUE(run.Ok);
    EXPECT_EQ(OnlyKind(run.Events, 'e'), TLog{"e 0 5 n 0"});
}

TEST(XRefChain, LongChainsAreBounded) {
    // Every section links to the one before; the chain is longer than a reader follows.
    TPdfText pdf;
    std::vector<std::int64_t> offsets;
    // Each table's Prev names the table added just before it. Reading from the last one walks back
    // through MaxSections + 5 sections.
    for (std::size_t i = 0; i < TPDFXRefReader::MaxSections + 5; ++i)
        offsets.push_back(AddTable(
            pdf, 1, offsets.empty() ? "" : "/Prev " + std::to_string(offsets.back()) + " "));
    const TRun run = Read(pdf.Text(), offsets.back());
    EXPECT_FALSE(run.Ok);
    // Reading stops after MaxSections trailers and the read fails.
    EXPECT_EQ(OnlyKind(run.Events, 't').size(), TPDFXRefReader::MaxSections);

    // Within the bound the whole chain is read.
    const TRun longest = Read(pdf.Text(), offsets[TPDFXRefReader::MaxSections - 1]);
    EXPECT_TRUE(longest.Ok);
    EXPECT_EQ(OnlyKind(longest.Events, 't').size(), TPDFXRefReader::MaxSections);
}

// ---- Corpus -----------------------------------------------------------------------------------

TEST(XRefCorpus, EveryUndamagedFileGivesEntriesAndATrailer) {
    SEALDOC_NEED_CORPUS();
    const std::string root = std::string(SEALDOC_SHARED_DIR) + "/corpus/";
    std::ifstream manifest(root + "manifest.tsv");
    // The first line is a header. fields[0] is the path under the corpus root, and fields[7] lists
    // comma-separated tags. Rows with fewer than 8 columns are skipped.
    ASSERT_TRUE(manifest) << "no manifest under " << root;
    std::string line;
    std::getline(manifest, line); // header
    int files = 0;
    while (std::getline(manifest, line)) {
        std::vector<std::string> fields;
        std::stringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
        if (fields.size() < 8) continue;
        std::stringstream features(fields[7]);
        bool damaged = false;
        for (std::string tag; std::getline(features, tag, ',');) damaged |= tag == "damaged";
        if (damaged) continue;

        SCOPED_TRACE(fields[0]);
        std::ifstream in(root + fields[0], std::ios::binary);
        ASSERT_TRUE(in);
        TBytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Offsets count from "%PDF-"; the document drops leading junk the same way.
        file.erase(0, std::min(file.find("%PDF-"), file.size()));

        const TRun run = ReadFromStartXref(file);
        EXPECT_TRUE(run.Ok);
        EXPECT_FALSE(OnlyKind(run.Events, 'e').empty());
        EXPECT_FALSE(OnlyKind(run.Events, 't').empty());
        ++files;
    }
    // Requires at least one file, so an empty manifest cannot pass silently.
    EXPECT_GT(files, 0);
}

} // namespace
