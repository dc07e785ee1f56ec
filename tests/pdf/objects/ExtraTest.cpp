/*
 * Tests the vellix extra helpers: integer-to-text formatting, byte trimming, a sorted set of
 * unique 32-bit integers, and a file stream that takes UTF-16 names. Each number formatter is
 * checked in both its returning form and its appending form against the same expected text. The
 * file-stream tests share a fixture that creates a fresh temporary folder for each test, builds
 * UTF-16 paths inside it, and deletes it afterwards. Streams live in their own scoped blocks, so
 * one stream's scope ends before the next is opened with other access or sharing.
 */
#include "pdf/objects/VellixExtra.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vellix {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Width only pads and never cuts: 123456 at width 5 stays "123456". A negative value gives that
// many zeros: -1 at width 5 gives "00000", and at width 0 gives "".
TEST(NumberTextTest, FixedWidthIntegerText) {
    struct Case {
        std::int64_t value;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {42, 10, "0000000042"},
        {0, 10, "0000000000"},
        {65535, 5, "65535"},
        {123456, 5, "123456"},
        {-1, 5, "00000"},
        {-123456, 3, "000"},
        {-1, 0, ""},
        {7, 0, "7"},
        {std::numeric_limits<std::int64_t>::max(), 10, "9223372036854775807"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixedWidthIntegerText(c.value, c.width), c.expected)
            << c.value << " width " << c.width;
        // Starting from "x" shows that the append form adds after existing bytes rather than
        // replacing them.
        TBytes out = "x";
        AppendFixedWidthIntegerText(out, c.value, c.width);
        EXPECT_EQ(out, "x"s + c.expected);
    }
}

TEST(NumberTextTest, IntegerAndHexText) {
    EXPECT_EQ(IntegerText(0), "0");
    EXPECT_EQ(IntegerText(-17), "-17");
    EXPECT_EQ(IntegerText(2147483647), "2147483647");
    EXPECT_EQ(IntegerText(-2147483648LL), "-2147483648");
    // The int64 minimum has no positive int64 counterpart, so its digits cannot come from negating
    // it first.
    EXPECT_EQ(IntegerText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    TBytes out = "n ";
    AppendIntegerText(out, 12);
    EXPECT_EQ(out, "n 12");
}

// Bytes 0x00 through 0x20 are cut from both ends, while inner spaces stay. '!' (0x21) and bytes
// above 0x7F count as content.
TEST(NumberTextTest, TrimBytesRemovesControlsAndSpaces) {
    const std::pair<TBytes, TBytes> cases[] = {
        {"\0\t a b\r\n \x20"s, "a b"}, {" \x01\x1F "s, ""},        {"", ""},
        {"\x21x\x21", "\x21x\x21"},    {"\xA0x\xFF", "\xA0x\xFF"}, // bytes above 0x7F are kept
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(TrimBytes(input), expected);
}

// ---------------------------------------------------------------------------------------------

TEST(IntegerListTest, AddContainsAcrossPages) {
    TVlxSortedUniqueIntegerList set;
    EXPECT_FALSE(set.Contains(7));
    EXPECT_TRUE(set.Add(7));
    EXPECT_FALSE(set.Add(7));
    // 70000 lies past 65535, so it lands in a different page from 7. The probes below check that a
    // page and its low bits must both match.
    EXPECT_TRUE(set.Add(70000)); // second page
    EXPECT_TRUE(set.Contains(7));
    EXPECT_TRUE(set.Contains(70000));
    EXPECT_FALSE(set.Contains(7 + 65536)); // same low bits, other page
    EXPECT_FALSE(set.Contains(70000 - 65536));
    EXPECT_FALSE(set.Contains(69999));

    // These are edge values: a 64-bit word boundary (63/64), a page boundary (65535/65536) and the
    // top of the uint32 range. Each must be absent, new on the first Add and a duplicate on the
    // second.
    for (std::uint32_t n : {0u, 63u, 64u, 65535u, 65536u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        EXPECT_FALSE(set.Contains(n)) << n;
        EXPECT_TRUE(set.Add(n)) << n;
        EXPECT_FALSE(set.Add(n)) << n;
    }
    EXPECT_FALSE(set.Contains(0xFFFFFFFDu));
    EXPECT_FALSE(set.Contains(32)); // shares a 64-bit word with 0 and 63
    EXPECT_FALSE(set.Contains(62));
    EXPECT_FALSE(set.Contains(65));

    // After Clear, earlier members are gone and count as new again when added.
    set.Clear();
    for (std::uint32_t n : {7u, 70000u, 0xFFFFFFFFu}) EXPECT_FALSE(set.Contains(n));
    EXPECT_TRUE(set.Add(0xFFFFFFFFu));
}

// ---------------------------------------------------------------------------------------------

class FileStreamTest : public testing::Test {
protected:
    void SetUp() override {
        // A folder of this test's own: a name no one has taken, made exclusively.
        std::random_device random;
        // Up to 100 random names are tried. create_directory returns false when the name already
        // exists, so only a folder made by this call is kept.
        for (int attempt = 0; attempt < 100 && FFolder.empty(); ++attempt) {
            const fs::path folder =
                fs::temp_directory_path() / ("vlxextra" + std::to_string(random()));
            if (fs::create_directory(folder)) FFolder = folder;
        }
        ASSERT_FALSE(FFolder.empty());
    }
    void TearDown() override {
        // The error_code overload keeps teardown from throwing, including when SetUp found no
        // folder and FFolder is empty.
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
    }
    // The UTF-16 name of a file in the test folder.
    std::u16string Name(const std::u16string& leaf) const {
        return *Utf8ToUtf16(FFolder.string()) + u"/" + leaf;
    }
    // Sizes the buffer from Size, rewinds, then shrinks the buffer to the count Read actually
    // returned.
    static TBytes ReadAll(TVellixWideFileStream& stream) {
        TBytes bytes(static_cast<std::size_t>(stream.Size()), '\0');
        stream.Seek(0, TVellixSeekOrigin::Begin);
        bytes.resize(stream.Read(bytes.data(), bytes.size()));
        return bytes;
    }

    fs::path FFolder;
};

TEST_F(FileStreamTest, CreateWriteSeekReadRoundTrip) {
    const std::u16string name = Name(u"out.pdf");
    {
        TVellixWideFileStream stream(name, FileCreate);
        EXPECT_EQ(stream.Write("hello world"), 11u);
        EXPECT_EQ(stream.Size(), 11);
        EXPECT_EQ(stream.Position(), 11);
        EXPECT_EQ(stream.Seek(0, TVellixSeekOrigin::Begin), 0);
        char buffer[16] = {};
        EXPECT_EQ(stream.Read(buffer, 5), 5u);
        EXPECT_EQ(TBytes(buffer, 5), "hello");
        EXPECT_EQ(stream.Seek(1, TVellixSeekOrigin::Current), 6);
        // On an 11-byte file, 5 back from End is 6, the same position the Current seek reached.
        EXPECT_EQ(stream.Seek(-5, TVellixSeekOrigin::End), 6);
        EXPECT_EQ(stream.Read(buffer, sizeof buffer), 5u); // short read at the end
        EXPECT_EQ(TBytes(buffer, 5), "world");
        EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
        // A negative absolute position fails with -1. A position far past the end is accepted and
        // returned whole, proving offsets are 64-bit.
        EXPECT_EQ(stream.Seek(-1, TVellixSeekOrigin::Begin), -1);
        EXPECT_EQ(stream.Seek(std::int64_t{5} << 32, TVellixSeekOrigin::Begin),
                  std::int64_t{5} << 32); // 64-bit positions
    }
    {
        // Read-only handle: writing moves nothing. Closed stream: nothing works.
        TVellixWideFileStream stream(name, FileAccessRead, FileShareDenyWrite);
        EXPECT_EQ(stream.Size(), 11);
        EXPECT_EQ(stream.Write("x"), 0u);
        EXPECT_EQ(ReadAll(stream), "hello world");
        stream.Close();
        char c;
        EXPECT_EQ(stream.Read(&c, 1), 0u);
        EXPECT_EQ(stream.Seek(0, TVellixSeekOrigin::Begin), -1);
        EXPECT_EQ(stream.Size(), -1);
    }
    {
        TVellixWideFileStream stream(name, FileAccessReadWrite, FileShareDenyNone);
        stream.Seek(6, TVellixSeekOrigin::Begin);
        EXPECT_EQ(stream.Write("WORLD"), 5u);
        EXPECT_EQ(ReadAll(stream), "hello WORLD");
    }
    {
        // FileCreate on an existing name truncates it to zero bytes.
        TVellixWideFileStream stream(name, FileCreate); // replaces the old content
        EXPECT_EQ(stream.Size(), 0);
    }
}

TEST_F(FileStreamTest, OpenFailuresRaiseError) {
    const std::u16string existing = Name(u"in.pdf");
    TVellixWideFileStream(existing, FileCreate).Write("%PDF");

    // Runs the opener and requires an EVellixFileError whose message equals SystemReason for its
    // own code.
    auto expectError = [](auto&& open) {
        try {
            open();
            ADD_FAILURE() << "no error raised";
        } catch (const EVellixFileError& error) {
            // The system's reason, never a bare "Error".
            EXPECT_EQ(std::string(error.what()), SystemReason(error.Code()));
        }
    };
    expectError([&] { TVellixWideFileStream(Name(u"missing.pdf"), FileAccessRead, 0); });
    // Repeats the missing-file case to pin the exact code ENOENT and its text.
    try {
        TVellixWideFileStream(Name(u"missing.pdf"), FileAccessRead, 0);
    } catch (const EVellixFileError& error) {
        EXPECT_EQ(error.Code(), ENOENT);
        EXPECT_STREQ(error.what(), "no such file or directory");
    }
    expectError([&] { TVellixWideFileStream(Name(u"no/such/folder.pdf"), FileCreate); });
    // An empty leaf makes the path the test folder itself followed by "/".
    expectError([&] { TVellixWideFileStream(Name(u""), FileAccessRead, 0); }); // a folder
    // A lone high surrogate has no UTF-8 form, so the name cannot be converted.
    expectError([&] { TVellixWideFileStream(Name(u"in\xD800.pdf"), FileCreate); });
    // Access values 3 and 0x10 are expected to be rejected even for an existing file, and so are
    // the sharing values in the next loop.
    for (std::uint32_t access : {3u, 0x10u})
        expectError([&] { TVellixWideFileStream(existing, access, FileShareDenyNone); });
    for (std::uint32_t sharing : {0x01u, 0x50u, 0x22u})
        expectError([&] { TVellixWideFileStream(existing, FileAccessRead, sharing); });

    // Every pairing of the three access modes with the five sharing modes must open the file
    // without error.
    for (std::uint32_t access : {FileAccessRead, FileAccessWrite, FileAccessReadWrite})
        for (std::uint32_t sharing : {FileShareCompat, FileShareExclusive, FileShareDenyWrite,
                                      FileShareDenyRead, FileShareDenyNone})
            EXPECT_NO_THROW(TVellixWideFileStream(existing, access, sharing));
    EXPECT_EQ(fs::file_size(FFolder / "in.pdf"), 4u); // opening does not truncate
}

TEST_F(FileStreamTest, NonAsciiNamesExist) {
    // The name mixes accented Latin, a CJK character and an emoji that needs a UTF-16 surrogate
    // pair. It is checked through the filesystem's UTF-8 path.
    const std::u16string name = Name(u"r\u00E9sum\u00E9 \u6587\U0001F600.pdf");
    EXPECT_FALSE(WideFileExists(name));
    TVellixWideFileStream(name, FileCreate).Write("data");

    EXPECT_TRUE(fs::exists(FFolder / u8"r\u00E9sum\u00E9 \u6587\U0001F600.pdf"));
    EXPECT_TRUE(WideFileExists(name));
    TVellixWideFileStream stream(name, FileAccessRead, FileShareDenyWrite);
    char buffer[4];
    EXPECT_EQ(stream.Read(buffer, 4), 4u);
    stream.Close();

    fs::create_directory(FFolder / "sub");
    // WideFileExists reports false for a directory, even one that exists.
    EXPECT_FALSE(WideFileExists(Name(u"sub")));
}

} // namespace
} // namespace vellix
