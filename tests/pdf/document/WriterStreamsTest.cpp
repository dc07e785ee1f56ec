// Stream data is written in pieces: a stream of several pieces comes out whole and in order, in
// clear and at every strength, with its "Length" written before the data, and AES takes the
// data's IV before the IVs of the dictionary's strings. A file large enough to be mapped gives
// its pages back while it is written and reads them again for the next save. RC4 data encrypted
// two streams at a time lands where it belongs.
#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixFileBytes.h"
#include "pdf/security/VellixCipher.h"
#include "pdf/security/VellixRandom.h"

#include "tests/pdf/security/SecurityFixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vellix;
using namespace securityfixture;

namespace {

// Bytes that differ from piece to piece, so that a piece written twice, left out or out of
// order shows.
TBytes StreamBytes(std::size_t length) {
    TBytes bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

// One page whose contents (4) is a stream of data with a string in its dictionary.
std::string FileWithStream(const TBytes& data) {
    auto b = fixture::TPdfBuilder::OnePage(" /Contents 4 0 R");
    b.Add(4, "<< /Length " + std::to_string(data.size()) +
                 " /Note (in the dictionary) >>\nstream\n" + data + "\nendstream");
    b.TrailerExtra = KFixedId;
    return b.Build();
}

const TPDFStream* StreamOf(TPDFDocument& document, int number) {
    TPDFIndObj* slot = document.FindSlot(number);
    const TPDFObject* value = slot ? slot->SlotValue() : nullptr;
    return value ? value->As<TPDFStream>() : nullptr;
}

// Stream 4 of a saved file against data: the length written before it, its bytes for RC4 or
// in clear (strength -1), and the data read back with the user password.
void ExpectStreamWritten(TPDFDocument& document, const TBytes& file, const TBytes& data,
                         int strength) {
    const bool aes = strength >= 2;
    const std::size_t length = aes ? 32 + data.size() - data.size() % 16 : data.size();
    const TBytes written = WrittenStreamData(file, 4);
    ASSERT_EQ(written.size(), length);
    EXPECT_NE(WrittenText(file, 4).find("/Length " + std::to_string(length) + "\n"), TBytes::npos);
    if (strength < 0) {
        EXPECT_TRUE(written == data);
        return;
    }
    const TBytes key = document.SecurityHandler()->ObjectKey(4, 0);
    EXPECT_TRUE((aes ? AESDecryptWithIV(key, written) : RC4Crypt(key, written)) == data);

    TPDFDocument reopened;
    const std::u16string user = u"user";
    ASSERT_EQ(reopened.LoadFromBytes(file, &user), TPDFLoadStatus::Loaded);
    const TPDFStream* stream = StreamOf(reopened, 4);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->Data() == data);
}

TBytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An output that writes everything in order, as a writer does when its output cannot place
// bytes later; with failAt, one that places them and fails to.
class TInOrderOutput final : public TPDFOutput {
public:
    explicit TInOrderOutput(bool failAt = false) : FFailAt(failAt) {}
    bool Write(TBytesView bytes) override {
        Bytes.append(bytes);
        return true;
    }
    std::int64_t Position() const override { return static_cast<std::int64_t>(Bytes.size()); }
    bool PlacesLater() const override { return FFailAt; }
    bool Reserve(std::size_t count) override {
        Bytes.append(count, '\0');
        return true;
    }
    TBytes Bytes;

private:
    bool FFailAt;
};

} // namespace

TEST(WriterStreams, RC4StreamsEncryptedInPairsLandWhereTheyBelong) {
    // RC4 data is given its place and encrypted along the next stream's, however their
    // lengths pair up: each saved file equals the one written in order, in memory and in a
    // file (where data larger than the output's buffer leaves a gap filled afterwards).
    const auto folder = std::filesystem::temp_directory_path() /
                        ("sealdoc-writer-pairs-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto source = folder / "source.pdf";
    // Each stream starts at another place of the pattern, so that two streams differ.
    std::vector<TBytes> datas;
    for (const std::size_t length :
         {std::size_t{300000}, std::size_t{70000}, std::size_t{5}, TPDFFileBytes::MapThreshold + 3,
          std::size_t{70000}, std::size_t{1}})
        datas.push_back(StreamBytes(length + datas.size()).substr(datas.size()));
    {
        auto b = fixture::TPdfBuilder::OnePage(" /Contents [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R]");
        for (std::size_t i = 0; i < datas.size(); ++i) {
            b.Add(4 + static_cast<int>(i), "<< /Length " + std::to_string(datas[i].size()) +
                                               " >>\nstream\n" + datas[i] + "\nendstream");
        }
        b.TrailerExtra = KFixedId;
        std::ofstream out(source, std::ios::binary);
        out << b.Build();
    }
    for (const int strength : {0, 1}) {
        SCOPED_TRACE(strength);
        TPDFDocument document;
        ASSERT_EQ(document.LoadFromFileName(Utf8ToUtf16(source.string()).value_or(u"")),
                  TPDFLoadStatus::Loaded);
        ASSERT_GT(document.FileBytes().size(), TPDFFileBytes::MapThreshold);
        ASSERT_EQ(document.EncryptDocument(u"owner", u"user", strength, AllowAll()), 0);
        TInOrderOutput inOrder;
        ASSERT_TRUE(document.SaveToOutput(inOrder));
        EXPECT_TRUE(document.SaveToBytes().value_or("") == inOrder.Bytes);
        const auto target = folder / "saved.pdf";
        std::filesystem::remove(target);
        ASSERT_TRUE(document.SaveToPath(target.string()));
        EXPECT_TRUE(ReadFile(target) == inOrder.Bytes);
        TInOrderOutput failing(true);
        EXPECT_FALSE(document.SaveToOutput(failing));

        TPDFDocument reopened;
        const std::u16string user = u"user";
        ASSERT_EQ(reopened.LoadFromBytes(inOrder.Bytes, &user), TPDFLoadStatus::Loaded);
        for (std::size_t i = 0; i < datas.size(); ++i) {
            const TPDFStream* stream = StreamOf(reopened, 4 + static_cast<int>(i));
            ASSERT_NE(stream, nullptr);
            EXPECT_TRUE(stream->Data() == datas[i]) << 4 + i;
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(WriterStreams, AStreamOfSeveralPiecesIsWrittenWholeAtEveryStrength) {
    // Three pieces of 64 KiB and 4101 bytes more, not a whole number of AES blocks.
    const TBytes data = StreamBytes(3 * 65536 + 4096 + 5);
    for (int strength = -1; strength <= 4; ++strength) {
        SCOPED_TRACE(strength);
        TPDFDocument document;
        ASSERT_EQ(document.LoadFromBytes(FileWithStream(data)), TPDFLoadStatus::Loaded);
        if (strength >= 0) {
            ASSERT_EQ(document.EncryptDocument(u"owner", u"user", strength, AllowAll()), 0);
        }
        SeedRandomSource(17);
        const TBytes file = document.SaveToBytes().value_or("");
        ExpectStreamWritten(document, file, data, strength);
        if (strength < 2) continue;

        // The stream is the first object with anything to encrypt: the first draw is its
        // data's IV, the next one the IV of the string in its dictionary.
        SeedRandomSource(17);
        const TBytes draws = RandomBytes(32);
        EXPECT_EQ(ToHex(WrittenStreamData(file, 4).substr(0, 16)), ToHex(draws.substr(0, 16)));
        const TBytes text = WrittenText(file, 4);
        const TPDFObject* dictionary =
            document.Structure().ParseText(text.substr(0, text.find(">>\nstream") + 2));
        ASSERT_NE(dictionary, nullptr);
        const TPDFObject* note = dictionary->As<TPDFDictionary>()->GetValue("Note", false);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(ToHex(note->As<TPDFString>()->Value().substr(0, 16)),
                  ToHex(draws.substr(16, 16)));
    }
}

TEST(WriterStreams, AMappedFileIsWrittenAndWrittenAgainAfterItsPagesWentBack) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("sealdoc-writer-streams-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto source = folder / "source.pdf";
    // Larger than a file that is read into memory, and several release steps long.
    const TBytes data = StreamBytes(TPDFFileBytes::MapThreshold + 70000);
    {
        std::ofstream out(source, std::ios::binary);
        out << FileWithStream(data);
    }
    for (const int strength : {-1, 1, 2}) {
        SCOPED_TRACE(strength);
        TPDFDocument document;
        ASSERT_EQ(document.LoadFromFileName(Utf8ToUtf16(source.string()).value_or(u"")),
                  TPDFLoadStatus::Loaded);
        ASSERT_TRUE(StreamOf(document, 4) && StreamOf(document, 4)->DataIsView());
        if (strength >= 0) {
            ASSERT_EQ(document.EncryptDocument(u"owner", u"user", strength, AllowAll()), 0);
        }
        const auto target = folder / ("saved" + std::to_string(strength) + ".pdf");
        SeedRandomSource(5);
        ASSERT_TRUE(document.SaveToPath(target.string()));
        const TBytes file = ReadFile(target);
        ExpectStreamWritten(document, file, data, strength);
        SeedRandomSource(5);
        EXPECT_TRUE(document.SaveToBytes().value_or("") == file);
    }
    std::filesystem::remove_all(folder);
}
