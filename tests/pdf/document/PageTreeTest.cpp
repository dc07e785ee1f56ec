// The page tree: page count, lookup by number through flat, nested and damaged trees, and
// the preparation of the selected page's content streams.
#include "pdf/document/VellixPageTree.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

using namespace vellix;

namespace {

// A tiny stand-in for a document: indirect objects by number, resolved and added through
// the structure's two handlers, with a log of every resolved number.
class PageTreeFixture : public ::testing::Test {
protected:
    PageTreeFixture() {
        S.OnResolveReference = [this](std::int32_t number, std::int32_t, TPDFIndRef*) {
            Resolved.push_back(number);
            const auto found = Objects.find(number);
            return found == Objects.end() ? nullptr : found->second;
        };
        S.OnNewIndirectObject = [this](TPDFObject* object) {
            const int number = Objects.empty() ? 1 : Objects.rbegin()->first + 1;
            Objects[number] = object;
            return std::pair<std::int32_t, std::int32_t>(number, 0);
        };
    }

    TPDFObject* Put(int number, const std::string& text) {
        return Objects[number] = S.ParseText(text);
    }
    TPDFDictionary* Dict(int number) { return Objects.at(number)->As<TPDFDictionary>(); }
    TPDFStream* PutStream(int number, std::size_t size, const char* markerText = nullptr) {
        TPDFStream* stream = S.NewStream(std::string(size, 'x'), false);
        if (markerText) stream->Dictionary()->SetValue("LC", S.ParseText(markerText));
        Objects[number] = stream;
        return stream;
    }
    std::string Text(int number) { return Objects.at(number)->WriteText(); }

    TPDFStructure S;
    std::map<int, TPDFObject*> Objects;
    std::vector<int> Resolved;
};

const char* const EmptyMarker = "<<\n/Length 0\n/LC /Tavo\n>>\nstream\n\nendstream";
const char* const EmptyPlain = "<<\n/Length 0\n>>\nstream\n\nendstream";

TEST_F(PageTreeFixture, PageCountIsTheRootsStatedCountClamped) {
    TPDFPageTree none(nullptr);
    EXPECT_EQ(none.PageCount(), 0);
    EXPECT_EQ(none.CurrentPageNumber(), 0);
    EXPECT_EQ(none.FindPage(1), nullptr);
    none.SelectPage(1);
    EXPECT_EQ(none.CurrentPage(), nullptr);

    Put(9, "7");
    const struct {
        const char* Root;
        std::int32_t Count;
    } cases[] = {
        {"<< >>", 0},
        {"<< /Count /Five >>", 0},
        {"<< /Count -3 >>", 0},
        {"<< /Count 5 >>", 5},
        {"<< /Count 9 0 R >>", 7},
        {"<< /Count 99999999999 /Kids [ 1 0 R ] >>", INT_MAX},
    };
    for (const auto& c : cases) {
        TPDFPageTree tree(S.ParseText(c.Root)->As<TPDFDictionary>());
        EXPECT_EQ(tree.PageCount(), c.Count) << c.Root;
        // A claimed count beyond the leaves present finds nothing (and costs nothing).
        EXPECT_EQ(tree.FindPage(tree.PageCount()), nullptr) << c.Root;
        EXPECT_EQ(tree.CurrentPage(), nullptr) << c.Root;
    }
}

TEST_F(PageTreeFixture, FlatTreeReadsThePageByPosition) {
    Put(1, "<< /Type /Pages /Count 3 /Kids [ 2 0 R 3 0 R 4 0 R ] >>");
    for (int n = 2; n <= 4; ++n) Put(n, "<< /Type /Page /Contents [ ] >>");
    TPDFPageTree tree(Dict(1));
    Resolved.clear();
    EXPECT_EQ(tree.FindPage(3), Dict(4));
    EXPECT_EQ(Resolved, std::vector<int>{4});
    EXPECT_EQ(tree.CurrentParent(), Dict(1));
    EXPECT_EQ(tree.FindPage(0), nullptr);
    EXPECT_EQ(tree.FindPage(4), nullptr);
}

TEST_F(PageTreeFixture, NestedTreeSkipsSubtreesByCount) {
    // root(1) -> A(2): pages 1-4 in B1(5), B2(6); C(3): pages 5-8 in D1(7), D2(8);
    // E(4): pages 9-10. Pages are objects 101..110.
    Put(1, "<< /Type /Pages /Count 10 /Kids [ 2 0 R 3 0 R 4 0 R ] >>");
    Put(2, "<< /Type /Pages /Count 4 /Kids [ 5 0 R 6 0 R ] >>");
    Put(3, "<< /Type /Pages /Count 4 /Kids [ 7 0 R 8 0 R ] >>");
    Put(4, "<< /Type /Pages /Count 2 /Kids [ 109 0 R 110 0 R ] >>");
    Put(5, "<< /Type /Pages /Count 2 /Kids [ 101 0 R 102 0 R ] >>");
    Put(6, "<< /Type /Pages /Count 2 /Kids [ 103 0 R 104 0 R ] >>");
    Put(7, "<< /Type /Pages /Count 2 /Kids [ 105 0 R 106 0 R ] >>");
    Put(8, "<< /Count 2 /Kids [ 107 0 R 108 0 R ] >>"); // no Type: a "Kids" entry decides
    for (int n = 101; n <= 110; ++n) Put(n, "<< /Type /Page /Contents [ ] >>");

    TPDFPageTree tree(Dict(1));
    Resolved.clear();
    EXPECT_EQ(tree.FindPage(7), Dict(107));
    EXPECT_EQ(Resolved, (std::vector<int>{2, 3, 7, 8, 107}));
    EXPECT_EQ(tree.CurrentParent(), Dict(8));
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(tree.FindPage(n), Dict(100 + n)) << n;
}

TEST_F(PageTreeFixture, WalkSkipsWhatIsNotAPageOrPagesNode) {
    // Root kids: a direct number, a dangling reference, an annotation, a subtree without
    // "Count" (its page cannot be reached by number), a page, a subtree whose "Kids" is not
    // an array (passed without counting), a page that is a direct dictionary, a page.
    Put(1, "<< /Type /Pages /Count 3 /Kids [ 5 99 0 R 2 0 R 3 0 R 11 0 R 4 0 R"
           " << /Type /Page >> 12 0 R ] >>");
    Put(2, "<< /Type /Annot >>");
    Put(3, "<< /Type /Pages /Kids [ 10 0 R ] >>");
    Put(4, "<< /Type /Pages /Count 5 /Kids 6 >>");
    Put(10, "<< /Type /Page >>");
    Put(11, "<< /Type /Page >>");
    Put(12, "<< /Type /Page >>");
    TPDFPageTree tree(Dict(1));
    EXPECT_EQ(tree.FindPage(1), Dict(11));
    EXPECT_EQ(tree.FindPage(2), Dict(12));
    EXPECT_EQ(tree.FindPage(3), nullptr);
}

TEST_F(PageTreeFixture, LoopsAndDeepChainsEndTheWalk) {
    // Kids leading back to the root and to the node itself.
    Put(1, "<< /Type /Pages /Count 3 /Kids [ 2 0 R ] >>");
    Put(2, "<< /Type /Pages /Count 3 /Kids [ 1 0 R 2 0 R 3 0 R ] >>");
    Put(3, "<< /Type /Page >>");
    TPDFPageTree loop(Dict(1));
    EXPECT_EQ(loop.FindPage(1), Dict(3));
    EXPECT_EQ(loop.FindPage(2), nullptr);

    // A chain of single-child nodes: a shallow one is followed, a very deep one is not.
    for (const int depth : {10, 5000}) {
        Objects.clear();
        for (int i = 1; i <= depth; ++i) {
            Put(i, "<< /Type /Pages /Count 1 /Kids [ " + std::to_string(i + 1) + " 0 R ] >>");
        }
        Put(depth + 1, "<< /Type /Page >>");
        TPDFPageTree chain(Dict(1));
        EXPECT_EQ(chain.FindPage(1), depth < 100 ? Dict(depth + 1) : nullptr) << depth;
    }
}

TEST_F(PageTreeFixture, SingleContentsReferenceBecomesArrayEndingWithMarker) {
    Put(1, "<< /Type /Pages /Count 2 /Kids [ 2 0 R 5 0 R ] >>");
    Put(2, "<< /Type /Page /Contents 3 0 R /Parent 1 0 R >>");
    PutStream(3, 4);
    Put(5, "<< /Type /Page /Parent 1 0 R >>");

    TPDFPageTree tree(Dict(1));
    const std::string pageText = "<<\n/Type /Page\n/Parent 1 0 R\n/Contents [ 3 0 R 6 0 R ]\n>>\n";
    EXPECT_EQ(Text(2), pageText);
    EXPECT_EQ(Text(6), EmptyMarker);
    EXPECT_EQ(tree.CurrentPageNumber(), 1);
    EXPECT_EQ(tree.CurrentPage(), Dict(2));
    EXPECT_TRUE(tree.Prepared());
    EXPECT_EQ(tree.ContentStreams(), (std::vector<TPDFStream*>{Objects[3]->As<TPDFStream>(),
                                                               Objects[6]->As<TPDFStream>()}));

    // Selecting it again (directly or through an out-of-range number) adds nothing.
    for (const int n : {1, 0, 3}) {
        tree.SelectPage(n);
        EXPECT_EQ(tree.CurrentPageNumber(), 1);
        EXPECT_TRUE(tree.Prepared());
        EXPECT_EQ(tree.ContentStreams().size(), 2u);
    }
    EXPECT_EQ(Text(2), pageText);
    EXPECT_EQ(Objects.size(), 5u);

    // A page without "Contents" gets a direct array with one marker reference.
    tree.SelectPage(2);
    EXPECT_EQ(tree.CurrentPage(), Dict(5));
    EXPECT_EQ(Text(5), "<<\n/Type /Page\n/Parent 1 0 R\n/Contents [ 7 0 R ]\n>>\n");
    EXPECT_EQ(Text(7), EmptyMarker);
    EXPECT_EQ(tree.ContentStreams(), std::vector<TPDFStream*>{Objects[7]->As<TPDFStream>()});
    tree.SelectPage(2);
    EXPECT_EQ(Objects.size(), 6u);
}

TEST_F(PageTreeFixture, ExistingMarkerIsReusedOnlyWhenSmallAndGenuine) {
    const struct {
        const char* Marker;
        std::size_t Size;
        bool Added;
    } cases[] = {
        {"/Tavo", 0, false}, {"/Tavo", 500000, false}, {"/Tavo", 500001, true},
        {"/Other", 0, true}, {"(Tavo)", 0, true},      {nullptr, 0, true},
    };
    for (const auto& c : cases) {
        Objects.clear();
        Put(1, "<< /Type /Pages /Count 1 /Kids [ 2 0 R ] >>");
        Put(2, "<< /Type /Page /Contents [ 3 0 R 4 0 R ] >>");
        PutStream(3, 10);
        PutStream(4, c.Size, c.Marker);
        TPDFPageTree tree(Dict(1));
        const char* expected = c.Added ? "<<\n/Type /Page\n/Contents [ 3 0 R 4 0 R 5 0 R ]\n>>\n"
                                       : "<<\n/Type /Page\n/Contents [ 3 0 R 4 0 R ]\n>>\n";
        EXPECT_EQ(Text(2), expected) << (c.Marker ? c.Marker : "none") << " " << c.Size;
        EXPECT_EQ(tree.ContentStreams().size(), c.Added ? 3u : 2u);
    }
}

TEST_F(PageTreeFixture, NonStreamItemsAreReplacedByEmptyStreams) {
    Put(1, "<< /Type /Pages /Count 1 /Kids [ 2 0 R ] >>");
    Put(2, "<< /Type /Page /Contents [ 3 0 R 77 0 R 5 ] >>");
    PutStream(3, 2);
    TPDFPageTree tree(Dict(1));
    // The marker is appended first (the last item is no stream), then the dangling
    // reference and the number are replaced in place.
    EXPECT_EQ(Text(2), "<<\n/Type /Page\n/Contents [ 3 0 R 5 0 R 6 0 R 4 0 R ]\n>>\n");
    EXPECT_EQ(Text(4), EmptyMarker);
    EXPECT_EQ(Text(5), EmptyPlain);
    EXPECT_EQ(Text(6), EmptyPlain);
    ASSERT_EQ(tree.ContentStreams().size(), 4u);
    EXPECT_EQ(tree.ContentStreams()[1], Objects[5]);
    EXPECT_EQ(tree.ContentStreams()[3], Objects[4]);
}

TEST_F(PageTreeFixture, IndirectContentsArrayIsChangedInPlace) {
    Put(1, "<< /Type /Pages /Count 1 /Kids [ 2 0 R ] >>");
    Put(2, "<< /Type /Page /Contents 3 0 R /Rotate 90 >>");
    Put(3, "[ 4 0 R ]");
    PutStream(4, 1);
    TPDFPageTree tree(Dict(1));
    EXPECT_EQ(Text(2), "<<\n/Type /Page\n/Contents 3 0 R\n/Rotate 90\n>>\n");
    EXPECT_EQ(Text(3), "[ 4 0 R 5 0 R ]");
    EXPECT_TRUE(tree.Prepared());
}

TEST_F(PageTreeFixture, NothingIsPreparedWithoutAPageOrWithOddContents) {
    const struct {
        const char* Root;
        const char* Page;
        bool Current;
    } cases[] = {
        {"<< /Type /Pages /Count 0 /Kids [ 2 0 R ] >>", "<< /Type /Page >>", false},
        {"<< /Type /Pages /Count 1 /Kids [ 2 0 R ] >>", "<< /Type /Page /Contents 4 >>", true},
        {"<< /Type /Pages /Count 1 /Kids [ 2 0 R ] >>",
         "<< /Type /Page /Contents << /Length 0 >> >>", true},
    };
    for (const auto& c : cases) {
        Objects.clear();
        Put(1, c.Root);
        Put(2, c.Page);
        const std::string before = Text(2);
        TPDFPageTree tree(Dict(1));
        EXPECT_FALSE(tree.Prepared()) << c.Page;
        EXPECT_EQ(tree.CurrentPage(), c.Current ? Dict(2) : nullptr) << c.Page;
        EXPECT_EQ(Text(2), before);
        EXPECT_EQ(Objects.size(), 2u);
    }
}

} // namespace
