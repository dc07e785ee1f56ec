// Saves with options: the default options write what a save without them writes, options the
// writer cannot honour fail the save with their reason before anything is written, the header's
// version follows from the options, and a fixed seed makes an encrypted save repeatable.
#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixPageTree.h"
#include "pdf/document/VellixSaveOptions.h"
#include "pdf/security/VellixRandom.h"

#include "tests/pdf/security/SecurityFixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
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

// A document in object streams: the catalog, the page tree and the page in object stream 10,
// the information dictionary and a string in 11; the contents stream (4), an object of
// generation 1 (7) and an array (8) in the file.
std::string ObjectStreamFile() {
    fixture::TObjectStreamPdf f;
    f.Streams[10] = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"}};
    f.Streams[11] = {{5, "<< /Title (A title) /Keywords <00ff10> >>"},
                     {6, "(six \\(in parentheses\\))"}};
    f.InFile = {{4, 0,
                 "<< /Length 23 /Note (in the stream dictionary) >>\nstream\nBT (Hello, world) Tj "
                 "ET\nendstream"},
                {7, 1, "(seven)"},
                {8, 0, "[ (eight) 7 1 R ]"}};
    f.TrailerExtra = " /Info 5 0 R" + KFixedId;
    return f.Build();
}

TBytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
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
    const TPDFSaveOptions emptyIdentifier = [] {
        TPDFSaveOptions options;
        options.FixedFileIdentifier.emplace();
        return options;
    }();
    struct TCase {
        const char* Name;
        TPDFSaveOptions Options;
        bool Encrypted;
        const char* Reason;
    };
    const TCase cases[] = {
        {"object streams with a table", With(Mode::Generate, Form::Table), false,
         "objects in object streams need a cross-reference stream, not a table"},
        {"kept object streams with a table", With(Mode::Preserve, Form::Table), false,
         "objects in object streams need a cross-reference stream, not a table"},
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

    // Objects of an encryption without a handler are copied as stored: they cannot go into
    // object streams, whose members readers do not decrypt one by one.
    for (const Mode mode : {Mode::Preserve, Mode::Generate}) {
        EXPECT_EQ(SaveOptionsRefusal(With(mode, Form::Automatic), 2),
                  "objects of a document encrypted in a way sealdoc does not support cannot go "
                  "into object streams");
    }
    EXPECT_EQ(SaveOptionsRefusal(With(Mode::Disable, Form::Stream), 2), "");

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
        {"1.4", With(Mode::Disable, Form::Automatic), "1.4"},
        {"1.4", With(Mode::Generate, Form::Automatic), "1.5"},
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

// Saved with object streams kept or made anew, in clear and at every level: the copy passes the
// read-back check, loads with our loader with the same objects, holds in object streams what
// may go there and nothing else, and ends with a cross-reference stream.
TEST(SaveOptions, ObjectStreamsAreKeptOrGatheredInClearAndEncrypted) {
    using Mode = TPDFObjectStreamMode;
    TPDFDocument reference;
    ASSERT_EQ(reference.LoadFromBytes(ObjectStreamFile()), TPDFLoadStatus::Loaded);
    ASSERT_TRUE(reference.FindSlot(1)->Compressed);
    // Where each object is expected: its object stream, 0 in the file, -1 a new object stream.
    const std::map<int, int> kept = {{1, 10}, {2, 10}, {3, 10}, {4, 0},
                                     {5, 11}, {6, 11}, {7, 0},  {8, 0}};
    const std::map<int, int> gathered = {{1, -1}, {2, -1}, {3, -1}, {4, 0},
                                         {5, -1}, {6, -1}, {7, 0},  {8, -1}};
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("sealdoc-objstm-" + std::to_string(::getpid()) + ".pdf");
    for (const Mode mode : {Mode::Preserve, Mode::Generate}) {
        for (const int strength : {-1, 0, 1, 2, 3, 4}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + " at " +
                         std::to_string(strength));
            TPDFDocument document;
            ASSERT_EQ(document.LoadFromBytes(ObjectStreamFile()), TPDFLoadStatus::Loaded);
            if (strength >= 0) {
                ASSERT_EQ(document.EncryptDocument(u"owner", u"user", strength, AllowAll()), 0);
            }
            TPDFSaveOptions options;
            options.ObjectStreams = mode;
            ASSERT_TRUE(document.SaveToPath(path.string(), options))
                << document.LoadReport().Reason;
            const TBytes file = ReadFile(path);
            EXPECT_NE(file.find("/Type /XRef"), TBytes::npos);
            EXPECT_EQ(file.find("\nxref\n"), TBytes::npos);
            EXPECT_GE(file.substr(5, 3), "1.5");

            TPDFDocument copy;
            const std::u16string user = u"user";
            ASSERT_EQ(copy.LoadFromBytes(file, strength >= 0 ? &user : nullptr),
                      TPDFLoadStatus::Loaded);
            EXPECT_FALSE(copy.LoadReport().Repaired);
            int generated = 0;
            for (const auto& [number, where] : mode == Mode::Preserve ? kept : gathered) {
                SCOPED_TRACE(number);
                EXPECT_EQ(ValueText(copy, number), ValueText(reference, number));
                const TPDFIndObj* slot = copy.FindSlot(number);
                ASSERT_NE(slot, nullptr);
                EXPECT_EQ(slot->Compressed, where != 0);
                if (where > 0) {
                    EXPECT_EQ(slot->ContainerNumber, where);
                } else if (where < 0) {
                    // One new object stream, numbered above every object of the document.
                    if (generated == 0) generated = slot->ContainerNumber;
                    EXPECT_EQ(slot->ContainerNumber, generated);
                    EXPECT_GT(generated, 11);
                }
            }
            // The file's own object streams are gone when new ones are made.
            if (mode == Mode::Generate) {
                EXPECT_EQ(copy.FindSlot(10), nullptr);
                EXPECT_EQ(copy.FindSlot(11), nullptr);
            }
            // The encryption dictionary is read before anything is decrypted: never in one.
            if (strength >= 0) {
                const auto* encrypt = copy.Trailer()->GetValue("Encrypt", false)->As<TPDFIndRef>();
                ASSERT_NE(encrypt, nullptr);
                EXPECT_FALSE(copy.FindSlot(encrypt->ObjectNumber())->Compressed);
            }
        }
    }
    std::filesystem::remove(path);
}

TEST(SaveOptions, WhatTheEncryptionDictionaryLeadsToStaysOutOfObjectStreams) {
    // The crypt filters as objects of their own, one naming the other: a reader resolves both
    // before it can decrypt, so neither may be inside an object stream.
    TPDFDocument document;
    ASSERT_EQ(document.LoadFromBytes(ObjectStreamFile()), TPDFLoadStatus::Loaded);
    ASSERT_EQ(document.EncryptDocument(u"owner", u"user", 4, AllowAll()), 0);
    TPDFStructure& structure = document.Structure();
    TPDFDictionary* filter = structure.NewDictionary();
    filter->SetValue("CFM", structure.NewName("AESV3"));
    filter->SetValue("AuthEvent", structure.NewName("DocOpen"));
    filter->SetValue("Length", structure.NewNumber(32));
    TPDFDictionary* filters = structure.NewDictionary();
    filters->SetValue("StdCF", document.AddReferencedObject(filter));
    TPDFIndRef* filtersReference = document.AddReferencedObject(filters);
    auto* encrypt = document.Trailer()->GetValue("Encrypt", true)->As<TPDFDictionary>();
    ASSERT_NE(encrypt, nullptr);
    encrypt->SetValue("CF", filtersReference);

    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("sealdoc-cf-" + std::to_string(::getpid()) + ".pdf");
    TPDFSaveOptions options;
    options.ObjectStreams = TPDFObjectStreamMode::Generate;
    // The save reads its copy back with the user password: it would be refused otherwise.
    ASSERT_TRUE(document.SaveToPath(path.string(), options)) << document.LoadReport().Reason;
    TPDFDocument copy;
    const std::u16string user = u"user";
    ASSERT_EQ(copy.LoadFromBytes(ReadFile(path), &user), TPDFLoadStatus::Loaded);
    for (const std::int32_t number :
         {filtersReference->ObjectNumber(),
          filters->GetValue("StdCF", false)->As<TPDFIndRef>()->ObjectNumber()}) {
        ASSERT_NE(copy.FindSlot(number), nullptr);
        EXPECT_FALSE(copy.FindSlot(number)->Compressed) << number;
    }
    EXPECT_TRUE(copy.FindSlot(1)->Compressed);
    std::filesystem::remove(path);
}

TEST(SaveOptions, NewObjectStreamsHoldAHundredObjectsEachInNumberOrder) {
    auto b = fixture::TPdfBuilder::OnePage();
    for (int n = 4; n <= 253; ++n) b.Add(n, "(" + std::to_string(n) + ")");
    TPDFDocument document;
    ASSERT_EQ(document.LoadFromBytes(b.Build()), TPDFLoadStatus::Loaded);
    TPDFSaveOptions options;
    options.ObjectStreams = TPDFObjectStreamMode::Generate;
    const auto saved = document.SaveToBytes(options);
    ASSERT_TRUE(saved);
    TPDFDocument copy;
    ASSERT_EQ(copy.LoadFromBytes(*saved), TPDFLoadStatus::Loaded);
    std::map<int, int> members; // container -> count
    int previous = 0;
    for (int n = 1; n <= 253; ++n) {
        const TPDFIndObj* slot = copy.FindSlot(n);
        ASSERT_NE(slot, nullptr);
        ASSERT_TRUE(slot->Compressed) << n;
        EXPECT_GE(slot->ContainerNumber, previous) << n;
        previous = slot->ContainerNumber;
        ++members[slot->ContainerNumber];
    }
    std::vector<int> counts;
    for (const auto& [container, count] : members) counts.push_back(count);
    EXPECT_EQ(counts, (std::vector<int>{100, 100, 53}));
    // Numbered above every object, also the contents the load gave the page.
    std::int32_t highest = 0;
    for (const TPDFIndObj* slot : document.Slots()) highest = std::max(highest, slot->ObjectNumber);
    EXPECT_EQ(members.begin()->first, highest + 1);
}

// A document without object streams keeps the bytes it has always been saved with when asked
// to keep them; a cross-reference stream or new object streams change the form only.
TEST(SaveOptions, ADocumentWithoutObjectStreamsIsWrittenAsBeforeUnlessAsked) {
    using Mode = TPDFObjectStreamMode;
    using Form = TPDFCrossReferenceForm;
    struct TCase {
        const char* Name;
        TPDFSaveOptions Options;
        bool SameBytes;
        bool ObjectStreams;
    };
    const TCase cases[] = {
        {"kept, automatic form", With(Mode::Preserve, Form::Automatic), true, false},
        {"none, automatic form", With(Mode::Disable, Form::Automatic), true, false},
        {"kept, stream", With(Mode::Preserve, Form::Stream), false, false},
        {"new ones, automatic form", With(Mode::Generate, Form::Automatic), false, true},
    };
    for (const int strength : {-1, 1}) {
        TPDFDocument document;
        ASSERT_EQ(document.LoadFromBytes(PlainFile(KFixedId)), TPDFLoadStatus::Loaded);
        if (strength >= 0) {
            ASSERT_EQ(document.EncryptDocument(u"owner", u"user", strength, AllowAll()), 0);
        }
        const auto plain = document.SaveToBytes();
        ASSERT_TRUE(plain);
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(strength));
            const auto saved = document.SaveToBytes(c.Options);
            ASSERT_TRUE(saved);
            EXPECT_EQ(*saved == *plain, c.SameBytes);
            EXPECT_EQ(saved->find("/ObjStm") != TBytes::npos, c.ObjectStreams);
            EXPECT_EQ(saved->substr(0, 8), c.SameBytes ? "%PDF-1.4" : "%PDF-1.5");
            TPDFDocument copy;
            const std::u16string user = u"user";
            ASSERT_EQ(copy.LoadFromBytes(*saved, strength >= 0 ? &user : nullptr),
                      TPDFLoadStatus::Loaded);
            EXPECT_EQ(ValueText(copy, 6), "(a string object)");
        }
    }
}

TEST(SaveOptions, ObjectsNoReferenceLeadsToAreLeftOutWhereAsked) {
    using Unreferenced = TPDFUnreferencedObjects;
    // Written in one go: the page's contents (4) has its length in another object (5), which
    // the copy writes in the stream's dictionary, and 6 to 8 are referred to by nothing (8
    // refers to 7).
    fixture::TPdfBuilder b = fixture::TPdfBuilder::OnePage(" /Contents 4 0 R /Annots [9 0 R]");
    b.Add(4, "<< /Length 5 0 R >>\nstream\nBT ET\nendstream");
    b.Add(5, "5");
    b.Add(6, "(six)");
    b.Add(7, "(seven)");
    b.Add(8, "[ 7 0 R ]");
    b.Add(9, "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /P 3 0 R >>");
    b.TrailerExtra = KFixedId;
    const std::string whole = b.Build();
    // Then updated: the page loses its annotation, so 9 is referred to by nothing either.
    const std::size_t oldTable = whole.rfind("xref");
    std::string updated = whole;
    const std::size_t page = updated.size();
    updated += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
               ">>\nendobj\n";
    const std::size_t table = updated.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", page);
    updated += "xref\n3 1\n" + std::string(entry) + "trailer\n<< /Size 10 /Root 1 0 R /Prev " +
               std::to_string(oldTable) + KFixedId + " >>\nstartxref\n" + std::to_string(table) +
               "\n%%EOF\n";

    struct TCase {
        const char* Name;
        const std::string* File;
        Unreferenced Mode;
        std::vector<int> Written;
    };
    const std::vector<int> all{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const TCase cases[] = {
        {"kept", &updated, Unreferenced::Keep, all},
        {"left out", &whole, Unreferenced::LeaveOut, {1, 2, 3, 4, 9}},
        {"left out of updated files, written in one go", &whole,
         Unreferenced::LeaveOutOfUpdatedFiles, all},
        {"left out of updated files, updated",
         &updated,
         Unreferenced::LeaveOutOfUpdatedFiles,
         {1, 2, 3, 4}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument document;
        ASSERT_EQ(document.LoadFromBytes(*c.File), TPDFLoadStatus::Loaded);
        TPDFSaveOptions options;
        options.Unreferenced = c.Mode;
        const auto saved = document.SaveToBytes(options);
        ASSERT_TRUE(saved);
        TPDFDocument copy;
        ASSERT_EQ(copy.LoadFromBytes(*saved), TPDFLoadStatus::Loaded);
        EXPECT_EQ(copy.PageTree().PageCount(), 1);
        std::vector<int> written;
        for (const int number : all)
            if (saved->find("\n" + std::to_string(number) + " 0 obj\n") != TBytes::npos)
                written.push_back(number);
        EXPECT_EQ(written, c.Written);
        EXPECT_EQ(ValueText(copy, 4), "<<\n/Length 5\n>>\nstream\nBT ET\nendstream");
    }

    // Members of object streams: the unreferenced string (6) leaves its object stream with the
    // information dictionary alone in it; the objects in the file that refer only to each other
    // (8 to 7) go too. Encrypted, the same.
    for (const int strength : {-1, 4}) {
        SCOPED_TRACE(strength);
        TPDFDocument document;
        ASSERT_EQ(document.LoadFromBytes(ObjectStreamFile()), TPDFLoadStatus::Loaded);
        if (strength >= 0) {
            ASSERT_EQ(document.EncryptDocument(u"owner", u"user", strength, AllowAll()), 0);
        }
        TPDFSaveOptions options =
            With(TPDFObjectStreamMode::Preserve, TPDFCrossReferenceForm::Automatic);
        options.Unreferenced = Unreferenced::LeaveOut;
        const auto saved = document.SaveToBytes(options);
        ASSERT_TRUE(saved);
        TPDFDocument copy;
        const std::u16string user = u"user";
        ASSERT_EQ(copy.LoadFromBytes(*saved, strength >= 0 ? &user : nullptr),
                  TPDFLoadStatus::Loaded);
        for (const int gone : {6, 7, 8}) EXPECT_EQ(copy.FindSlot(gone), nullptr) << gone;
        ASSERT_NE(copy.FindSlot(5), nullptr);
        EXPECT_EQ(copy.FindSlot(5)->ContainerNumber, 11);
        EXPECT_EQ(ValueText(copy, 3).substr(0, 12), "<<\n/Type /Pa");
        EXPECT_NE(ValueText(copy, 5).find("/Title (A title)"), std::string::npos);
    }
}

// Members of the file's object streams that nothing changed go into the new object streams as
// the text they have; a member changed before the save, and one whose text holds what readers
// may read otherwise (a comment), are written anew. Kept or gathered, in clear and encrypted,
// every copy passes the read-back check and reads back with the source's values.
TEST(SaveOptions, UnchangedMembersKeepTheirTextAndTheRestIsWrittenAnew) {
    fixture::TObjectStreamPdf f;
    f.Streams[10] = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                     {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}};
    f.Streams[11] = {{5, "  <</Odd   [1  2 (a\\)b)]/Ref 3 0 R>>  "},
                     {6, "<< /Note 1 % a comment\n>>"},
                     {7, "<</Changed 1>>"}};
    f.TrailerExtra = KFixedId;
    const TBytes source = f.Build();
    TPDFDocument reference;
    ASSERT_EQ(reference.LoadFromBytes(source), TPDFLoadStatus::Loaded);
    const fs::path path =
        fs::temp_directory_path() / ("sealdoc-member-text-" + std::to_string(::getpid()) + ".pdf");
    for (const TPDFObjectStreamMode mode :
         {TPDFObjectStreamMode::Preserve, TPDFObjectStreamMode::Generate}) {
        for (const int strength : {-1, 0, 4}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + " at " +
                         std::to_string(strength));
            TPDFDocument document;
            ASSERT_EQ(document.LoadFromBytes(source), TPDFLoadStatus::Loaded);
            auto* changed = document.FindSlot(7)->SlotValue()->As<TPDFDictionary>();
            ASSERT_NE(changed, nullptr);
            changed->SetValue("Changed", document.Structure().NewNumber(2));
            if (strength >= 0) {
                ASSERT_EQ(document.EncryptDocument(u"owner", u"user", strength, AllowAll()), 0);
            }
            ASSERT_TRUE(
                document.SaveToPath(path.string(), With(mode, TPDFCrossReferenceForm::Automatic)))
                << document.LoadReport().Reason;

            TPDFDocument copy;
            const std::u16string user = u"user";
            ASSERT_EQ(copy.LoadFromBytes(ReadFile(path), strength >= 0 ? &user : nullptr),
                      TPDFLoadStatus::Loaded);
            const auto text = [&](int number) {
                const std::optional<TBytesView> member = copy.MemberText(*copy.FindSlot(number));
                return member ? TBytes(*member) : TBytes("(none)");
            };
            EXPECT_EQ(text(5), "<</Odd   [1  2 (a\\)b)]/Ref 3 0 R>>\n");
            EXPECT_EQ(text(6).find('%'), TBytes::npos) << text(6);
            EXPECT_EQ(ValueText(copy, 6), "<<\n/Note 1\n>>\n");
            EXPECT_EQ(ValueText(copy, 7), "<<\n/Changed 2\n>>\n");
            for (const int number : {1, 2, 3, 5})
                EXPECT_EQ(ValueText(copy, number), ValueText(reference, number)) << number;
        }
    }
    fs::remove(path);
}
