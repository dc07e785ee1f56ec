// A save reads the document and writes a new file; it never changes the document. Saving again
// writes the same bytes (with the random source seeded), and a save that fails half-way leaves
// the document as it was for the next save.
#include "pdf/document/VellixDocument.h"
#include "pdf/security/VellixRandom.h"

#include "tests/CorpusAvailable.h"
#include "tests/pdf/security/SecurityFixture.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using namespace vellix;
using namespace securityfixture;

namespace {

// Everything a save could change: each slot's flags and value, the stream data's storage, the
// trailer and where each slot's text lies in the file. Every slot is read first, so that the
// save has nothing left to parse.
std::string Snapshot(TPDFDocument& document) {
    for (const auto& slot : document.Slots()) slot->SlotValue();
    std::string text = document.Trailer()->WriteText() + "\n";
    for (const auto& slot : document.Slots()) {
        text += std::to_string(slot->ObjectNumber) + " " + std::to_string(slot->Generation) +
                (slot->Plain ? " plain " : " stored ");
        const TPDFObject* value = slot->Value();
        if (const auto* stream = value ? value->As<TPDFStream>() : nullptr)
            text += stream->DataIsView() ? "view " : "owned ";
        text += value ? value->WriteText() : "-";
        text += "\n";
    }
    for (const auto& slot : document.Slots()) {
        text += "text of " + std::to_string(slot->ObjectNumber) + " " +
                std::to_string(slot->RawStart) + "+" + std::to_string(slot->RawLength) + " in " +
                std::to_string(slot->ContainerNumber) + "/" + std::to_string(slot->ContainerIndex) +
                "\n";
    }
    return text;
}

// A save of a document whose objects are not parsed yet: it parses each object to write it and
// frees it again, so the document keeps the same live objects and unparsed slots, and the bytes
// are those of a save with every object parsed beforehand.
void ExpectSavesGiveBackWhatTheyParse(TPDFDocument& document) {
    const auto parsedSlots = [&] {
        std::string flags;
        for (const auto& slot : document.Slots())
            flags += slot->Parsed ? "p" : (slot->Plain ? "-c" : "-s");
        return flags;
    };
    const std::string flags = parsedSlots();
    const std::size_t live = document.Structure().LiveCount();
    SeedRandomSource(13);
    const auto first = document.SaveToBytes();
    ASSERT_TRUE(first);
    EXPECT_EQ(parsedSlots(), flags);
    EXPECT_EQ(document.Structure().LiveCount(), live);
    for (const auto& slot : document.Slots()) slot->SlotValue();
    SeedRandomSource(13);
    EXPECT_TRUE(document.SaveToBytes().value_or("") == *first);
}

// The first save and a second one from the same seed; both leave the document as it was.
void ExpectRepeatableSaves(TPDFDocument& document) {
    const std::string before = Snapshot(document);
    SeedRandomSource(11);
    const auto first = document.SaveToBytes();
    ASSERT_TRUE(first);
    EXPECT_EQ(Snapshot(document), before);
    SeedRandomSource(11);
    const auto second = document.SaveToBytes();
    ASSERT_TRUE(second);
    EXPECT_TRUE(*second == *first);
    EXPECT_EQ(Snapshot(document), before);
}

// Throws (or reports a failure) at its n-th write; counts writes otherwise.
class TFailingOutput final : public TPDFOutput {
public:
    TFailingOutput(int failAt, bool throws) : FFailAt(failAt), FThrows(throws) {}
    bool Write(TBytesView bytes) override {
        if (++Writes == FFailAt) {
            if (FThrows) throw std::runtime_error("output failed");
            return false;
        }
        FPosition += static_cast<std::int64_t>(bytes.size());
        return true;
    }
    std::int64_t Position() const override { return FPosition; }
    int Writes = 0;

private:
    int FFailAt;
    bool FThrows;
    std::int64_t FPosition = 0;
};

} // namespace

TEST(Writer, SavesLeaveTheDocumentAsItWasAndRepeat) {
    // -1: in clear; 0 to 4: the strength codes.
    for (int strength = -1; strength <= 4; ++strength) {
        SCOPED_TRACE(strength);
        TPDFDocument document;
        // "XRefStm" and a "Size" below the highest number: the written trailer differs from
        // the loaded one, which keeps its entries.
        ASSERT_EQ(document.LoadFromBytes(PlainFile(KFixedId + " /XRefStm 99")),
                  TPDFLoadStatus::Loaded);
        document.Trailer()->SetValue("Size", document.Structure().NewNumber(3));
        if (strength >= 0) {
            ASSERT_EQ(document.EncryptDocument(u"owner", u"user", strength, AllowAll()), 0);
        }
        ExpectSavesGiveBackWhatTheyParse(document);
        ExpectRepeatableSaves(document);
        const auto file = document.SaveToBytes().value_or("");
        EXPECT_EQ(file.find("XRefStm"), TBytes::npos);
        // One subsection from 0: its count is the written "Size".
        const std::size_t count = file.find("xref\n0 ") + 7;
        const TBytes size = file.substr(count, file.find('\n', count) - count);
        EXPECT_NE(file.find("trailer\n<<\n/Size " + size + "\n"), TBytes::npos) << size;
        if (strength < 0) continue;

        // The encrypted file opened again, and saved encrypted as it is.
        TPDFDocument reopened;
        const std::u16string user = u"user";
        ASSERT_EQ(reopened.LoadFromBytes(file, &user), TPDFLoadStatus::Loaded);
        ExpectSavesGiveBackWhatTheyParse(reopened);
        ExpectRepeatableSaves(reopened);
        for (int number : {4, 5, 6})
            EXPECT_EQ(ValueText(reopened, number), ValueText(document, number)) << number;
    }
}

TEST(Writer, CorpusFilesSaveRepeatablyAndUnchanged) {
    SEALDOC_NEED_CORPUS();
    // Object streams and a cross-reference stream; a hybrid file with "XRefStm"; an AES-256
    // file saved encrypted as it is.
    struct TCase {
        const char* File;
        const char16_t* Password;
        int Strength; // -1: saved as opened
    };
    for (const TCase c : {TCase{"damaged-hybrid-word2019.pdf", u"", -1},
                          TCase{"damaged-hybrid-word2019.pdf", u"", 2},
                          TCase{"enc-aes256-r5-objstm-userpw.pdf", u"user3", -1},
                          TCase{"enc-rc4-128-emptypw-itext.pdf", u"", -1}}) {
        SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.Strength));
        const std::string path = std::string(SEALDOC_SHARED_DIR) + "/corpus/pdf/" + c.File;
        TPDFDocument document;
        const std::u16string password = c.Password;
        ASSERT_EQ(document.LoadFromFileName(Utf8ToUtf16(path).value_or(u""), &password),
                  TPDFLoadStatus::Loaded);
        if (c.Strength >= 0) {
            ASSERT_EQ(document.EncryptDocument(u"o", u"u", c.Strength, AllowAll()), 0);
        }
        ExpectSavesGiveBackWhatTheyParse(document);
        ExpectRepeatableSaves(document);
    }
}

TEST(Writer, FailedSaveLeavesTheDocumentForTheNextSave) {
    // Encrypted, so that a save that stopped between encrypting and restoring objects would
    // show; the output fails at each of its writes in turn, by an exception or a refusal.
    TPDFDocument document;
    ASSERT_EQ(document.LoadFromBytes(PlainFile(KFixedId)), TPDFLoadStatus::Loaded);
    ASSERT_EQ(document.EncryptDocument(u"owner", u"user", 2, AllowAll()), 0);
    const std::string before = Snapshot(document);
    SeedRandomSource(5);
    const TBytes reference = document.SaveToBytes().value_or("");
    TFailingOutput counter(0, false);
    ASSERT_TRUE(document.SaveToOutput(counter));
    for (const bool throws : {true, false}) {
        for (int failAt = 1; failAt <= counter.Writes; ++failAt) {
            SCOPED_TRACE(std::to_string(failAt) + (throws ? " throws" : " refuses"));
            TFailingOutput output(failAt, throws);
            EXPECT_FALSE(document.SaveToOutput(output));
            EXPECT_EQ(Snapshot(document), before);
        }
    }
    SeedRandomSource(5);
    EXPECT_TRUE(document.SaveToBytes().value_or("") == reference);
}
