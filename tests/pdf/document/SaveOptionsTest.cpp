// Saves with options: the default options write what a save without them writes, options the
// writer cannot honour fail the save with their reason before anything is written, the header's
// version follows from the options, and a fixed seed makes an encrypted save repeatable.
#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixSaveOptions.h"
#include "pdf/security/VellixRandom.h"

#include "tests/pdf/security/SecurityFixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace vellix;
using namespace securityfixture;

namespace {

namespace fs = std::filesystem;

TPDFSaveOptions With(TPDFObjectStreamMode objectStreams, TPDFCrossReferenceForm form,
                     TPDFSaveEncryption encryption = TPDFSaveEncryption::Keep) {
    TPDFSaveOptions options;
    options.ObjectStreams = objectStreams;
    options.CrossReference = form;
    options.Encryption = encryption;
    return options;
}

} // namespace

TEST(SaveOptions, DefaultOptionsWriteWhatASaveWithoutThemWrites) {
    // In clear and encrypted (AES draws IVs: each save from the same seed).
    for (const int strength : {-1, 2}) {
        SCOPED_TRACE(strength);
        TPDFDocument document;
        ASSERT_EQ(document.LoadFromBytes(PlainFile(KFixedId)), TPDFLoadStatus::Loaded);
        if (strength >= 0) {
            ASSERT_EQ(document.EncryptDocument(u"owner", u"user", strength, AllowAll()), 0);
        }
        SeedRandomSource(3);
        const auto plain = document.SaveToBytes();
        SeedRandomSource(3);
        const auto withOptions = document.SaveToBytes(TPDFSaveOptions{});
        ASSERT_TRUE(plain && withOptions);
        EXPECT_TRUE(*plain == *withOptions);
    }
}

TEST(SaveOptions, RefusedOptionsFailTheSaveWithTheirReasonAndWriteNothing) {
    using Mode = TPDFObjectStreamMode;
    using Form = TPDFCrossReferenceForm;
    using Encryption = TPDFSaveEncryption;
    TPDFSaveOptions emptyIdentifier;
    emptyIdentifier.FixedFileIdentifier = TBytes();
    struct TCase {
        const char* Name;
        TPDFSaveOptions Options;
        bool Encrypted;
        const char* Reason;
    };
    const TCase cases[] = {
        {"object streams with a table", With(Mode::Generate, Form::Table), false,
         "objects in object streams need a cross-reference stream, not a table"},
        {"kept object streams", With(Mode::Preserve, Form::Stream), false,
         "keeping the file's object streams is not supported yet"},
        {"new object streams", With(Mode::Generate, Form::Stream), false,
         "writing objects into object streams is not supported yet"},
        {"cross-reference stream", With(Mode::Disable, Form::Stream), false,
         "writing a cross-reference stream is not supported yet"},
        {"new encryption", With(Mode::Disable, Form::Table, Encryption::New), false,
         "encrypting while saving is not supported yet (encrypt the document first)"},
        {"encrypted saved in clear", With(Mode::Disable, Form::Table, Encryption::None), true,
         "saving an encrypted document in clear is not supported yet"},
        {"empty fixed identifier", emptyIdentifier, false,
         "a fixed file identifier must hold at least one byte"},
    };
    const fs::path folder =
        fs::temp_directory_path() / ("sealdoc-save-options-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument document;
        ASSERT_EQ(document.LoadFromBytes(PlainFile(KFixedId)), TPDFLoadStatus::Loaded);
        if (c.Encrypted) {
            ASSERT_EQ(document.EncryptDocument(u"owner", u"user", 1, AllowAll()), 0);
        }
        EXPECT_EQ(SaveOptionsRefusal(c.Options, document.EncryptionState()), c.Reason);
        EXPECT_FALSE(document.SaveToBytes(c.Options));
        EXPECT_EQ(document.LoadReport().Reason, c.Reason);
        // Nothing reaches the output, and no file, temporary or not, is left in the folder.
        struct TCounting final : TPDFOutput {
            bool Write(TBytesView bytes) override {
                Written += bytes.size();
                return true;
            }
            std::int64_t Position() const override { return static_cast<std::int64_t>(Written); }
            std::size_t Written = 0;
        } output;
        EXPECT_FALSE(document.SaveToOutput(output, c.Options));
        EXPECT_EQ(output.Written, 0u);
        EXPECT_FALSE(document.SaveToPath((folder / "out.pdf").string(), c.Options));
        EXPECT_TRUE(fs::is_empty(folder));
        // The document still saves with the options it can be saved with.
        EXPECT_TRUE(document.SaveToBytes());
    }
    fs::remove_all(folder);

    // In clear, a document saved in clear is what it is.
    TPDFDocument plain;
    ASSERT_EQ(plain.LoadFromBytes(PlainFile(KFixedId)), TPDFLoadStatus::Loaded);
    EXPECT_TRUE(plain.SaveToBytes(With(Mode::Disable, Form::Table, Encryption::None)));
}

TEST(SaveOptions, OutputVersionIsRaisedOnlyWhereTheOptionsNeedIt) {
    using Mode = TPDFObjectStreamMode;
    using Form = TPDFCrossReferenceForm;
    TPDFSaveOptions aes = With(Mode::Disable, Form::Table, TPDFSaveEncryption::New);
    aes.NewEncryption.MinimumVersion = "1.6";
    TPDFSaveOptions aesInStreams = aes;
    aesInStreams.ObjectStreams = Mode::Generate;
    aesInStreams.CrossReference = Form::Stream;
    struct TCase {
        const char* Document;
        TPDFSaveOptions Options;
        const char* Written;
    };
    const TCase cases[] = {
        // The document's own text, whatever it holds, when nothing raises it.
        {"1.4", {}, "1.4"},
        {"1.3 ", {}, "1.3 "},
        {"", {}, ""},
        {"1.3", With(Mode::Disable, Form::Stream), "1.5"},
        {"1.4", With(Mode::Preserve, Form::Stream), "1.5"},
        {"1.7", With(Mode::Generate, Form::Stream), "1.7"},
        {"2.0", With(Mode::Disable, Form::Stream), "2.0"},
        {"1.4", aes, "1.6"},
        {"1.7", aes, "1.7"},
        {"1.2", aesInStreams, "1.6"},
        {"x", With(Mode::Disable, Form::Stream), "1.5"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Document) + " -> " + c.Written);
        EXPECT_EQ(OutputVersion(c.Document, c.Options), c.Written);
    }
}

TEST(SaveOptions, FixedRandomSeedMakesAnEncryptedSaveRepeatable) {
    // AES-128: every string and stream draws an IV when it is written.
    TPDFDocument document;
    ASSERT_EQ(document.LoadFromBytes(PlainFile(KFixedId)), TPDFLoadStatus::Loaded);
    ASSERT_EQ(document.EncryptDocument(u"owner", u"user", 2, AllowAll()), 0);
    TPDFSaveOptions options;
    options.FixedRandomSeed = 41;
    const auto first = document.SaveToBytes(options);
    const auto second = document.SaveToBytes(options);
    SeedRandomSource(41);
    const auto seededBySource = document.SaveToBytes();
    options.FixedRandomSeed = 42;
    const auto otherSeed = document.SaveToBytes(options);
    ASSERT_TRUE(first && second && seededBySource && otherSeed);
    EXPECT_TRUE(*first == *second);
    EXPECT_TRUE(*first == *seededBySource);
    EXPECT_FALSE(*first == *otherSeed);
}
