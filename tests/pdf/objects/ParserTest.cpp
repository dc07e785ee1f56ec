// The lenient object parser: each case parses a text and compares the written-back form,
// which shows the object kinds, values and container shapes at once.
#include "pdf/objects/VellixStructure.h"
#include "pdf/objects/VellixWholeObjectText.h"

#include <gtest/gtest.h>

using namespace vellix;

namespace {

// One parser case: the input text, the text the parsed object writes back, and how many input
// bytes the parser reports as consumed.
struct TParseCase {
    TBytes Text;
    TBytes Written; // WriteText of the result
    // Consumed can stop early: "12 0 obj" gives 2, because "0 obj" makes no reference and only the
    // first number is taken, and "1 0 R/Next" gives 5, leaving the name after the reference.
    std::size_t Consumed;
};

// The table covers the lenient cases. A repeated key keeps its last value. An unclosed container
// ends at endobj, at stream or at the enclosing ">>": "<< /A [1 2 >> /B 3 >>" consumes 13 bytes
// and drops /B. A real cannot start a reference. An odd hex digit count gets a trailing 0. An
// unclosed literal string or a keyword with trailing letters gives null with nothing consumed.
TEST(Parser, TableOfTexts) {
    const TParseCase cases[] = {
        // Dictionaries
        {"<< /Type /Page /Parent 3 0 R /MediaBox [ 0 0 612 792 ] >>",
         "<<\n/Type /Page\n/Parent 3 0 R\n/MediaBox [ 0 0 612 792 ]\n>>\n", 57},
        {"<</A 1/A 2>>", "<<\n/A 2\n>>\n", 12},
        // What is no object is passed over as readers do; the entries after it stay.
        {"<< /A 1 /B foo /C 2 >>", "<<\n/A 1\n/C 2\n>>\n", 22},
        {"<< /BaseFont /AASGAA+Arial,Unicode MS /FirstChar 32 >>",
         "<<\n/BaseFont /AASGAA+Arial,Unicode\n/FirstChar 32\n>>\n", 54},
        {"<< /A ) /B 2 >>", "<<\n/B 2\n>>\n", 15},
        {"<< /A 1\nendobj", "<<\n/A 1\n>>\n", 8},
        {"<< /A 1 stream\nBT ET", "<<\n/A 1\n>>\n", 8},
        {"<< /A % comment\n 1 >>", "<<\n/A 1\n>>\n", 21},
        {"<<>>", "<<\n>>\n", 4},
        {"<< 1 2 >>", "<<\n>>\n", 9},
        {"<</A<</B 1>>>>", "<<\n/A <<\n/B 1\n>>\n>>\n", 14},
        // Arrays and references
        {"[1 2 R]", "[ 1 2 R ]", 7},
        {"[1 2 3]", "[ 1 2 3 ]", 7},
        {"[true]", "[ true ]", 6},
        {"[]", "[ ]", 2},
        {"[1 0 R 2 0 R/Next]", "[ 1 0 R 2 0 R /Next ]", 18},
        {"12 0 obj", "12", 2},
        {"1 0 R/Next", "1 0 R", 5},
        {"[1 2 ) 3]", "[ 1 2 3 ]", 9},
        {"[1 2 foo 3]", "[ 1 2 null 3 ]", 11},
        {"<< /A [1 2 >> /B 3 >>", "<<\n/A [ 1 2 ]\n>>\n", 13},
        // Numbers
        {"3.14159265358979", "3.141592653", 16},
        {".00048828125", "0.000488281", 12}, // read digits are written back
        {"277.83203", "277.83203", 9},
        {"-.5", "-0.5", 3},
        {"5.", "5", 2},
        {"+5", "5", 2},
        {"<< /Height +1 >>", "<<\n/Height 1\n>>\n", 16},
        {"-", "0", 1},
        {"123456789012", "123456789012", 12},
        {"99999999999999999999999", "99999999999999991611392.0", 23},
        {"1.5 0 R", "1.5", 3},
        // Keywords
        {"truex", "null", 0},
        {"false", "false", 5},
        {"null", "null", 4},
        // Strings
        {"(a\\)b)", "(a\\)b)", 6},
        {"(x(y)z)", "(x\\(y\\)z)", 7},
        {"(\\101\\102)", "(AB)", 10},
        {"(a\\qb)", "(a\\\\qb)", 6},
        {"(a\r\nb\rc)", "(a\\nb\\nc)", 8},
        {"(a\\\r\nb)", "(ab)", 7},
        {"(\\777\\0)", TBytes("(\xff\x00)", 4), 8},
        {"(abc", "null", 0},
        {"<48 65 6C6C 6F>", "<48656C6C6F>", 15},
        {"<414>", "<4140>", 5},
        {"<6a6B zz>", "<6A6B>", 9},
        // Names
        {"/A#20B", "/A#20B", 6},
        {"/A#2", "/A#232", 4},
        {"/Name}", "/Name#7D", 6},
        {"/", "null", 0},
        // Nothing to read
        {"", "null", 0},
        {"  % only a comment\n  ", "null", 20},
        {"endobj", "null", 0},
    };
    // A fresh structure per case keeps the cases apart. The ASSERT stops a case before WriteText
    // is called on a null pointer; where no object is found, the table expects a null object, not
    // a null pointer.
    for (const auto& c : cases) {
        TPDFStructure s;
        const TPDFParseResult result = s.ParseObject(c.Text);
        ASSERT_NE(result.Object, nullptr) << c.Text;
        EXPECT_EQ(result.Object->WriteText(), c.Written) << c.Text;
        EXPECT_EQ(result.Consumed, c.Consumed) << c.Text;
    }
}

// Unreadable counts the items the parser passed over, and FirstUnreadable is the byte offset of
// the first. In "<< /A 1 /B foo /C 2 >>", foo starts at 11. In "<< /A x /B y z >>", x, y and z
// count as three, with the first at 6.
TEST(Parser, CountsTheTextItCouldNotRead) {
    const struct {
        TBytes Text;
        std::size_t Unreadable;
        std::size_t First;
    } cases[] = {
        {"<< /A 1 /B 2 >>", 0, 0},
        {"null", 0, 0},
        {"  % nothing\n", 0, 0},
        {"<< /A 1 /B foo /C 2 >>", 1, 11},
        {"<< /A x /B y z >>", 3, 6},
        {"[1 2 ) 3]", 1, 5},
        {") 12", 1, 0},
        {"  endobj", 1, 2},
    };
    for (const auto& c : cases) {
        TPDFStructure s;
        const TPDFParseResult result = s.ParseObject(c.Text);
        EXPECT_EQ(result.Unreadable, c.Unreadable) << c.Text;
        // FirstUnreadable is only compared when something was skipped, since the cases give no
        // value for it otherwise.
        if (c.Unreadable > 0) {
            EXPECT_EQ(result.FirstUnreadable, c.First) << c.Text;
        }
    }
}

// Values are checked apart from their written text. The sixteen-digit real reads as its first nine
// decimal places, and a twelve-digit integer is held exactly. A name keeps its decoded bytes and
// is not marked kept, and a hex string keeps its form.
TEST(Parser, ValuesAreExactWhereTheTextFormRounds) {
    TPDFStructure s;
    EXPECT_DOUBLE_EQ(s.ParseText("3.14159265358979")->As<TPDFNumeric>()->Value(), 3.141592653);
    EXPECT_EQ(s.ParseText("123456789012")->As<TPDFNumeric>()->Value(), 123456789012.0);
    const auto* name = s.ParseText("/A#20B")->As<TPDFName>();
    EXPECT_EQ(name->Value(), "A B");
    EXPECT_FALSE(name->Kept());
    const auto* ref = s.ParseText("[1 2 R]")->As<TPDFArray>()->ItemAt(0)->As<TPDFIndRef>();
    EXPECT_EQ(ref->ObjectNumber(), 1);
    EXPECT_EQ(ref->Generation(), 2);
    // Object numbers outside the 32-bit range name no object instead of wrapping.
    EXPECT_EQ(s.ParseText("4294967297 0 R")->As<TPDFIndRef>()->ObjectNumber(), -1);
    const auto* hex = s.ParseText("<00ff>")->As<TPDFString>();
    EXPECT_EQ(hex->Form(), TPDFStringForm::Hex);
    EXPECT_EQ(hex->Value(), TBytes("\x00\xff", 2));
}

// The parser stops nesting at MaxNestingDepth instead of descending 100000 levels, so following
// the first item of each array downward counts exactly that many arrays. Unclosed dictionaries
// nested as deep still give a dictionary at the top.
TEST(Parser, DeepNestingEndsContainersInsteadOfRecursingWithoutBound) {
    TPDFStructure s;
    const std::size_t depth = 100000;
    TBytes text(depth, '[');
    text += TBytes(depth, ']');
    const TPDFParseResult result = s.ParseObject(text);
    ASSERT_NE(result.Object->As<TPDFArray>(), nullptr);
    int levels = 0;
    for (const TPDFObject* o = result.Object; o && o->As<TPDFArray>();
         o = o->As<TPDFArray>()->ItemAt(0))
        ++levels;
    EXPECT_EQ(levels, TPDFStructure::MaxNestingDepth);

    TBytes dicts;
    for (std::size_t i = 0; i < depth; ++i) dicts += "<</A ";
    EXPECT_NE(s.ParseText(dicts)->As<TPDFDictionary>(), nullptr);
}

// A thousand references make the written text wrap over several lines. Reading it in a second
// structure and writing it again must give the same text, so the line breaks read back as plain
// whitespace.
TEST(Parser, LongReferenceArraysRoundTrip) {
    TPDFStructure s;
    TBytes text = "[";
    for (int i = 1; i <= 1000; ++i) text += std::to_string(i) + " 0 R ";
    text += "]";
    const auto* array = s.ParseText(text)->As<TPDFArray>();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->Count(), 1000u);
    TPDFStructure t;
    EXPECT_EQ(t.ParseText(array->WriteText())->WriteText(), array->WriteText());
}

} // namespace

// The test of text that may be copied as it stands: one whole dictionary or array with only
// what every reader reads alike. What it takes comes back without the whitespace around it.
TEST(WholeObjectText, TakesOnlyWholeDictionariesAndArraysReadersReadAlike) {
    // Whole says whether WholeObjectText should accept the text. Refused cases include comments,
    // braces, keys that are not names, references with a negative or real number, and words such
    // as stream and endobj.
    const struct {
        TBytes Text;
        bool Whole;
    } cases[] = {
        {" <</Type/Page /Kids[1 0 R 22 0 R]/N -1.5 /S (a\\)b(c)) /H <0a F1> /B true>>\n", true},
        {"[1 2 0 R null false [] <<>> /N#20x]", true},
        {"<< /A << /B [ << /C 1 >> ] >> >>", true},
        // Not a dictionary or array, or not one whole.
        {"(a string)", false},
        {"12 0 R", false},
        {"<< /A 1 >> 2", false},
        {"<< /A 1 >> >>", false},
        {"<< /A [1 2 >>", false},
        {"<< /A (open >>", false},
        {"[1 2] [3]", false},
        // Keys that are not names, references without two whole numbers, unknown words.
        {"<< 1 2 >>", false},
        {"<< /A >>", false},
        {"[1 R]", false},
        {"[-1 0 R]", false},
        {"[1.0 0 R]", false},
        {"<< /A 1 0 R R >>", false},
        {"<< /S stream >>", false},
        {"<< /A 1 endobj >>", false},
        {"[1..2]", false},
        // Comments, braces, broken names and hexadecimal strings.
        {"<< /A 1 % note\n>>", false},
        {"[{1}]", false},
        {"[/A}]", false},
        {"<< /A# 1 >>", false},
        {"<< /A#00 1 >>", false},
        {"<< /A#4 >>", false},
        {"[/]", false},
        {"[<0g>]", false},
        {"[<0a]", false},
        {"[)]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::optional<TBytesView> whole = WholeObjectText(c.Text);
        EXPECT_EQ(whole.has_value(), c.Whole);
        if (whole) {
            // An accepted view starts at the opening bracket and ends at the closing one, so the
            // first case's leading space and trailing newline are left out.
            EXPECT_FALSE(whole->empty());
            EXPECT_TRUE(whole->front() == '<' || whole->front() == '[');
            EXPECT_TRUE(whole->back() == '>' || whole->back() == ']');
        }
    }
    // Nesting past what it looks at is left to the parser.
    EXPECT_FALSE(WholeObjectText(TBytes(100, '[') + TBytes(100, ']')));
    // 60 levels are accepted and 100 are not, so the depth this check looks at lies between the
    // two.
    EXPECT_TRUE(WholeObjectText(TBytes(60, '[') + TBytes(60, ']')));
}
