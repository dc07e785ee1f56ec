// Damaged and hostile files: each one loads or is refused cleanly, a loaded one saves, and the
// saved file loads again. Every case runs in a child process under a cap on its address space
// (where the sanitizers, which reserve huge shadow mappings, allow one), so a case that
// allocates out of proportion fails instead of taking the machine's memory.
#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixPageTree.h"
#include "pdf/objects/VellixFilters.h"
#include "pdf/objects/VellixSanitizer.h"

#include "PdfFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <vector>

using namespace vellix;
using fixture::TPdfBuilder;

namespace {

#ifndef _WIN32
// The sanitizers reserve huge shadow mappings, which no cap on the address space allows.
constexpr bool KAddressSpaceCap = !AddressSanitizerBuild;

// Address space of one case: each file here is a few kilobytes, and the largest legitimate
// cost among them is one decoded stream of KBombBytes plus its growth while inflating.
constexpr rlim_t KCaseAddressSpace = rlim_t{2} << 30;
#endif
// A saved file is at most this large: none of the inputs holds more than a few hundred
// objects' worth of real content.
constexpr std::size_t KMaxSavedBytes = 16u << 20;
// Plain size of the Flate bomb: far beyond anything its few hundred kilobytes suggest, well
// below MaxDecodedStreamBytes so that it decodes whole.
constexpr std::size_t KBombBytes = 96u << 20;

enum class TExpect { Loaded, NotLoaded, Either };

struct THostileCase {
    const char* Name;
    std::function<std::string()> Make;
    TExpect Expect;
};

// A file with a cross-reference stream: objects written in the file, objects held in object
// streams (number, object stream, index), and extra keys for the stream's dictionary. The
// stream lists every number up to its own, which is one above the highest other number.
struct TStreamFile {
    std::vector<std::pair<int, std::string>> Objects;
    std::vector<std::array<int, 3>> Held;
    std::string XRefExtra;

    std::string Build() const {
        std::string out = "%PDF-1.5\n";
        std::vector<std::array<long, 3>> rows; // type, field 2, field 3 per number
        const auto put = [&rows](int number, long type, long a, long b) {
            if (rows.size() <= static_cast<std::size_t>(number)) rows.resize(number + 1, {0, 0, 0});
            rows[static_cast<std::size_t>(number)] = {type, a, b};
        };
        int highest = 0;
        for (const auto& [number, body] : Objects) {
            put(number, 1, static_cast<long>(out.size()), 0);
            out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
            highest = std::max(highest, number);
        }
        for (const auto& [number, container, index] : Held) {
            put(number, 2, container, index);
            highest = std::max(highest, number);
        }
        const int self = highest + 1;
        const long xref = static_cast<long>(out.size());
        put(self, 1, xref, 0);
        std::string data;
        for (const auto& [type, a, b] : rows) {
            data += static_cast<char>(type);
            for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>(a >> shift);
            data += static_cast<char>(b >> 8);
            data += static_cast<char>(b);
        }
        out += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(self + 1) +
               " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(data.size()) + XRefExtra +
               " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) +
               "\n%%EOF\n";
        return out;
    }
};

// The catalog (1) and a page tree root (2) with one page (3) as objects of the file.
TStreamFile StreamFileWithPage() {
    TStreamFile f;
    f.Objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                 {3, "<< /Type /Page /Parent 2 0 R >>"}};
    return f;
}

std::string ObjectStream(int n, long first, const std::string& data,
                         const std::string& extra = "") {
    return "<< /Type /ObjStm /N " + std::to_string(n) + " /First " + std::to_string(first) + extra +
           " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A table file followed by one update section with the given trailer keys; the first
// trailer gets oldKeys. In both, "$OLD______" stands for the first table's offset and
// "$NEW______" for the update's, written as ten digits so that no offset moves.
std::string WithUpdate(const std::string& updateKeys, const std::string& oldKeys = "") {
    TPdfBuilder b = TPdfBuilder::OnePage();
    b.TrailerExtra = " " + oldKeys;
    const std::string file = b.Build();
    const std::size_t old = file.rfind("\nxref\n") + 1;
    const std::size_t update = file.size();
    // The update lists the same objects again, so that it alone is enough to load the file.
    const std::string table = file.substr(old, file.find("trailer", old) - old);
    std::string out = file + table + "trailer\n<< /Size 4 /Root 1 0 R " + updateKeys +
                      " >>\nstartxref\n" + std::to_string(update) + "\n%%EOF\n";
    const auto tenDigits = [](std::size_t value) {
        std::string text = std::to_string(value);
        return std::string(10 - text.size(), '0') + text;
    };
    for (const auto& [mark, value] : {std::pair<std::string, std::size_t>{"$OLD______", old},
                                      std::pair<std::string, std::size_t>{"$NEW______", update}}) {
        for (std::size_t p = out.find(mark); p != std::string::npos; p = out.find(mark))
            out.replace(p, mark.size(), tenDigits(value));
    }
    return out;
}

std::string Repeat(const std::string& piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// Loads one file, saves it when it loaded and loads the saved file; "" when all went as
// expected, else what did not.
std::string LoadSaveReload(const std::string& file, TExpect expect) {
    TPDFDocument document;
    const TPDFLoadStatus status = document.LoadFromBytes(file);
    const bool loaded = status == TPDFLoadStatus::Loaded;
    if (expect == TExpect::Loaded && !loaded) return "not loaded";
    if (expect == TExpect::NotLoaded && loaded) return "loaded";
    if (!loaded) return document.Slots().empty() ? "" : "a failed load left slots behind";
    const std::optional<TBytes> saved = document.SaveToBytes();
    if (!saved) return "save failed";
    if (saved->size() > KMaxSavedBytes) return "saved " + std::to_string(saved->size()) + " bytes";
    TPDFDocument again;
    if (again.LoadFromBytes(*saved) != TPDFLoadStatus::Loaded) return "saved file not loaded";
    return "";
}

// The child's side of RunCapped: caps the address space, runs body and exits with 0 when
// every check held.
[[noreturn]] void RunChild(const std::function<std::string()>& body) {
#ifndef _WIN32 // Windows has no such cap: the cases run without it there
    if (KAddressSpaceCap) {
        const rlimit cap{KCaseAddressSpace, KCaseAddressSpace};
        setrlimit(RLIMIT_AS, &cap);
    }
#endif
    const std::string problem = body();
    if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
    std::fflush(stderr);
    std::_Exit(problem.empty() ? 0 : 1);
}

// Runs body in a child process under the address space cap.
void RunCapped(const std::function<std::string()>& body) {
    EXPECT_EXIT(RunChild(body), ::testing::ExitedWithCode(0), "");
}

const std::vector<THostileCase>& Cases() {
    static const std::vector<THostileCase> cases = {
        // Page trees that loop: the lookup of page 1 must end.
        {"page tree whose Kids hold the root itself",
         [] {
             TPdfBuilder b;
             b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
             b.Add(2, "<< /Type /Pages /Kids [2 0 R] /Count 3 >>");
             return b.Build();
         },
         TExpect::Loaded},
        {"page tree whose only kid is the root itself, without a count",
         [] {
             TPdfBuilder b;
             b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
             b.Add(2, "<< /Type /Pages /Kids [2 0 R] >>");
             b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
             return b.Build();
         },
         // Once the loop is cut the tree holds no pages, and a copy of it would hold none.
         TExpect::NotLoaded},
        {"page tree whose Kids point back up",
         [] {
             TPdfBuilder b;
             b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
             b.Add(2, "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 2 >>");
             b.Add(4, "<< /Type /Pages /Kids [2 0 R 4 0 R] /Count 2 /Parent 2 0 R >>");
             b.Add(3, "<< /Type /Page /Parent 2 0 R >>");
             return b.Build();
         },
         TExpect::Loaded},
        {"page tree deeper than any real one",
         [] {
             TPdfBuilder b;
             b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
             constexpr int Depth = 2000;
             for (int n = 2; n < 2 + Depth; ++n) {
                 b.Add(n, "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] /Count 1 >>");
             }
             b.Add(2 + Depth, "<< /Type /Page >>");
             return b.Build();
         },
         TExpect::Loaded},
        {"page tree with a Count near 2^31 and one page",
         [] {
             TPdfBuilder b = TPdfBuilder::OnePage();
             b.Objects[1].second = "<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>";
             return b.Build();
         },
         TExpect::Loaded},
        {"page tree with a Count beyond every integer",
         [] {
             TPdfBuilder b = TPdfBuilder::OnePage();
             b.Objects[1].second =
                 "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count " + std::string(400, '9') + " >>";
             return b.Build();
         },
         TExpect::Loaded},

        // Cross-reference chains that loop.
        {"Prev pointing at its own section", [] { return WithUpdate("/Prev $NEW______"); },
         TExpect::Loaded},
        {"Prev chain looping between two sections",
         [] { return WithUpdate("/Prev $OLD______", "/Prev $NEW______"); }, TExpect::Loaded},
        {"XRefStm and Prev both naming the section itself",
         [] { return WithUpdate("/XRefStm $NEW______ /Prev $NEW______"); }, TExpect::Loaded},
        // The chain is broken but every object is whole: the file is rebuilt from them.
        {"Prev far beyond the end of the file",
         [] { return WithUpdate("/Prev 9223372036854775807"); }, TExpect::Loaded},

        {"10000 chained cross-reference stream sections with no /Index, 1 KB apart",
         [] {
             // Each section's search for the marks that bound its dictionary runs to the end
             // of the file; repeated for every section, that was quadratic in the file size.
             std::string out = "%PDF-1.5\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                               "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
             std::size_t prev = 0;
             for (int i = 0; i < 10000; ++i) {
                 const std::size_t at = out.size();
                 out += std::to_string(i + 3) + " 0 obj\n<< /Type /XRef /Size 3 /W [1 1 1] " +
                        (prev ? "/Prev " + std::to_string(prev) + " " : std::string()) +
                        "/Length 0 >>\nstream\n\nendstream\nendobj\n" + std::string(1000, '%') +
                        "\n";
                 prev = at;
             }
             return out + "startxref\n" + std::to_string(prev) + "\n%%EOF\n";
         },
         // Too long a chain to follow; the catalog and its empty page tree are found by the
         // scan that rebuilds the file, and a document without pages is refused.
         TExpect::NotLoaded},

        // Lengths and sizes that would make the code allocate or loop by the number.
        {"stream declaring a Length of 1 GB",
         [] {
             TPdfBuilder b = TPdfBuilder::OnePage(" /Contents 4 0 R");
             b.Add(4, "<< /Length 1073741824 >>\nstream\nBT ET\nendstream");
             return b.Build();
         },
         TExpect::Loaded},
        {"stream whose Length refers to itself",
         [] {
             TPdfBuilder b = TPdfBuilder::OnePage(" /Contents 4 0 R");
             b.Add(4, "<< /Length 4 0 R >>\nstream\nBT ET\nendstream");
             return b.Build();
         },
         TExpect::Loaded},
        {"streams whose Lengths refer to each other, 500 deep",
         [] {
             TPdfBuilder b = TPdfBuilder::OnePage(" /Contents 4 0 R");
             for (int n = 4; n < 504; ++n) {
                 b.Add(n, "<< /Length " + std::to_string(n + 1) + " 0 R >>\nstream\nx\nendstream");
             }
             b.Add(504, "<< /Length 4 0 R >>\nstream\nx\nendstream");
             return b.Build();
         },
         TExpect::Loaded},
        {"trailer Size near 2^31",
         [] {
             TPdfBuilder b = TPdfBuilder::OnePage();
             b.TrailerExtra = " /Size 2147483647";
             return b.Build();
         },
         TExpect::Loaded},
        {"table subsection numbered near 2^31",
         [] {
             std::string file = TPdfBuilder::OnePage().Build();
             const std::size_t trailer = file.rfind("trailer");
             file.insert(trailer, "2147483640 20\n" + Repeat("0000000009 00000 n \n", 20));
             return file;
         },
         TExpect::Loaded},
        {"table subsection claiming 2^31 entries",
         [] {
             std::string file = TPdfBuilder::OnePage().Build();
             const std::size_t header = file.rfind("\nxref\n") + 6;
             file.replace(header, file.find('\n', header) - header, "0 2147483647");
             return file;
         },
         TExpect::Either},
        {"references near 2^31 and beyond",
         [] {
             TPdfBuilder b = TPdfBuilder::OnePage(
                 " /Contents [2147483647 0 R 4294967296 0 R 5 2147483648 R] /X -2147483648 0 R");
             return b.Build();
         },
         TExpect::Loaded},
        {"cross-reference stream with Size and Index near 2^31",
         [] {
             TStreamFile f = StreamFileWithPage();
             f.XRefExtra = " /Index [0 4 2147483600 2147483647]";
             std::string file = f.Build();
             const std::size_t size = file.find("/Size ") + 6;
             file.replace(size, file.find(' ', size) - size, "2147483647");
             return file;
         },
         TExpect::Loaded},
        {"cross-reference stream listing 4 million numbers at one offset",
         [] {
             // Flate makes the 28 MB of rows a few kilobytes; every listed number reads as
             // null, and none of them is an object of the saved file. The page already has
             // the library's own content stream (4), so that no new object is numbered
             // above the listed ones; the cross-reference stream is 5, the listed 6 and up.
             TStreamFile f = StreamFileWithPage();
             f.Objects[2].second = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
             f.Objects.emplace_back(4, "<< /LC /Tavo /Length 0 >>\nstream\n\nendstream");
             std::string file = "%PDF-1.5\n";
             std::vector<long> offsets;
             for (const auto& [number, body] : f.Objects) {
                 offsets.push_back(static_cast<long>(file.size()));
                 file += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
             }
             const long filler = static_cast<long>(file.size());
             file += "% filler\n";
             const int listed = 4000000;
             const auto row = [](long type, long a) {
                 std::string r(1, static_cast<char>(type));
                 for (int shift = 24; shift >= 0; shift -= 8) r += static_cast<char>(a >> shift);
                 return r + std::string(2, '\0');
             };
             std::string rows = row(0, 0);
             for (const long offset : offsets) rows += row(1, offset);
             const long xref = static_cast<long>(file.size());
             rows += row(1, xref);
             const std::string fillerRow = row(1, filler);
             for (int n = 0; n < listed; ++n) rows += fillerRow;
             const std::string data = DeflateBytes(rows);
             file += "5 0 obj\n<< /Type /XRef /Size " + std::to_string(6 + listed) +
                     " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length " +
                     std::to_string(data.size()) + " >>\nstream\n" + data +
                     "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
             return file;
         },
         TExpect::Loaded},
        {"cross-reference stream with absurd field widths",
         [] {
             std::string file = StreamFileWithPage().Build();
             const std::size_t w = file.find("/W [1 4 2]");
             file.replace(w, 10, "/W [1 2147483647 2]");
             return file;
         },
         TExpect::Either},

        // Deep nesting.
        {"100000 nested arrays",
         [] {
             TPdfBuilder b = TPdfBuilder::OnePage(" /Nested 4 0 R");
             b.Add(4, Repeat("[", 100000) + Repeat("]", 100000));
             return b.Build();
         },
         TExpect::Loaded},
        {"100000 nested dictionaries",
         [] {
             TPdfBuilder b = TPdfBuilder::OnePage(" /Nested 4 0 R");
             b.Add(4, Repeat("<< /A ", 100000) + Repeat(">> ", 100000));
             return b.Build();
         },
         TExpect::Loaded},

        // Object streams.
        {"object stream holding itself",
         [] {
             TStreamFile f = StreamFileWithPage();
             f.Held = {{4, 4, 0}};
             return f.Build();
         },
         TExpect::Loaded},
        {"object streams holding each other",
         [] {
             TStreamFile f = StreamFileWithPage();
             f.Held = {{4, 5, 0}, {5, 4, 0}, {6, 4, 1}};
             return f.Build();
         },
         TExpect::Loaded},
        {"object stream whose Filter parameters live inside it",
         [] {
             TStreamFile f = StreamFileWithPage();
             f.Objects.emplace_back(4, ObjectStream(1, 4, "6 0 << /Predictor 12 >>",
                                                    " /Filter /FlateDecode "
                                                    "/DecodeParms 6 0 R"));
             f.Held = {{6, 4, 0}};
             return f.Build();
         },
         TExpect::Loaded},
        {"object stream with N and First near 2^31",
         [] {
             TStreamFile f = StreamFileWithPage();
             f.Objects.emplace_back(4, ObjectStream(2147483647, 2147483647, "5 0 (five)"));
             f.Held = {{5, 4, 0}, {6, 4, 2147483000}};
             return f.Build();
         },
         TExpect::Loaded},
        {"object stream offsets pointing outside its data",
         [] {
             TStreamFile f = StreamFileWithPage();
             f.Objects.emplace_back(4, ObjectStream(3, 18, "5 -100 6 9999999999 7 3 (a) (b) (c)"));
             f.Held = {{5, 4, 0}, {6, 4, 1}, {7, 4, 2}};
             return f.Build();
         },
         TExpect::Loaded},
        {"Flate bomb in an object stream",
         [] {
             // A run of spaces after the header: the object reads as (x) whatever follows.
             TBytes plain = "5 0 (x)";
             plain.resize(KBombBytes, ' ');
             TStreamFile f = StreamFileWithPage();
             f.Objects.emplace_back(
                 4, ObjectStream(1, 4, DeflateBytes(plain), " /Filter /FlateDecode"));
             f.Held = {{5, 4, 0}};
             return f.Build();
         },
         TExpect::Loaded},

        // Files without cross-reference data, rebuilt from a scan of their bytes: the scan and
        // what it finds must stay linear in the file size.
        {"a million headers of one object and no cross-reference data",
         [] {
             std::string out = "%PDF-1.4\n";
             for (int i = 0; i < 1000000; ++i) out += "1 0 obj ";
             return out;
         },
         TExpect::NotLoaded},
        {"200000 headers of stream objects that never end",
         [] {
             std::string out = "%PDF-1.4\n";
             for (int i = 0; i < 200000; ++i)
                 out += std::to_string(i + 1) + " 0 obj << /Type /ObjStm >> stream\n";
             return out;
         },
         TExpect::NotLoaded},
        {"200000 unclosed trailers after a catalog",
         [] {
             std::string out = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                               "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
             for (int i = 0; i < 200000; ++i) out += "trailer << /Root 1 0 R /Info [ ";
             return out;
         },
         // The page tree holds no pages: refused once the trailers are read.
         TExpect::NotLoaded},
        {"a page tree of a million kids that are not in the file",
         [] {
             std::string kids;
             for (int i = 0; i < 1000000; ++i) kids += "9 0 R ";
             return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                    "2 0 obj << /Type /Pages /Kids [" +
                    kids + "] /Count 1000000 >> endobj\n";
         },
         TExpect::NotLoaded},
    };
    return cases;
}

TEST(HostileFiles, LoadOrFailCleanlyAndSaveWhenLoaded) {
    for (const THostileCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        const std::string file = c.Make();
        RunCapped([&] { return LoadSaveReload(file, c.Expect); });
    }
}

TEST(HostileFiles, TruncatedAtEveryOffset) {
    // A classic table file and a file with a cross-reference stream, an object stream and a
    // Flate content stream, cut after every byte.
    TStreamFile f = StreamFileWithPage();
    f.Objects[2].second = "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>";
    f.Objects.emplace_back(4, ObjectStream(1, 4, "6 0 << /Kind /Held >>"));
    f.Objects.emplace_back(5, "<< /Filter /FlateDecode /Length 12 >>\nstream\n" +
                                  DeflateBytes("q Q").substr(0, 12) + "\nendstream");
    f.Held = {{6, 4, 0}};
    const std::string files[] = {TPdfBuilder::OnePage(" /Contents 4 0 R")
                                     .Add(4, "<< /Length 5 >>\nstream\nBT ET\nendstream")
                                     .Build(),
                                 f.Build()};
    for (const std::string& file : files) {
        ASSERT_EQ(LoadSaveReload(file, TExpect::Loaded), "");
        RunCapped([&] {
            for (std::size_t cut = 0; cut < file.size(); ++cut) {
                const std::string problem = LoadSaveReload(file.substr(0, cut), TExpect::Either);
                if (!problem.empty()) return "cut at " + std::to_string(cut) + ": " + problem;
            }
            return std::string();
        });
    }
}

} // namespace
