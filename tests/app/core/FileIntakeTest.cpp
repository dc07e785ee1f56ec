// Admission of files, the list without duplicates, and the PDF files of folders.
#include "core/FileIntake.h"

#include "CoreFixture.h"
#include "util/UserText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sealdoc;
using namespace corefixture;

namespace {

TEST(FileIntake, AdmitsOnlyReadableUnencryptedPdfsAndSaysWhy) {
    TTempFolder temp;
    const std::string good = temp / "good.pdf";
    WriteSmallPdf(good);
    const std::string text = temp / "notes.pdf";
    WriteFile(text, "These are notes, not a PDF.\n");
    const std::string empty = temp / "empty.pdf";
    WriteFile(empty, "");
    const std::string missing = temp / "missing.pdf";
    const std::string folder = temp / "folder.pdf";
    fs::create_directories(folder);
#ifdef _WIN32
    // Windows' device names stand for what is not a regular file.
    const std::string fifo = "NUL";
#else
    const std::string fifo = temp / "pipe.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
#endif

    const TAdmission admitted = AdmitFile(good);
    EXPECT_TRUE(admitted.Admitted) << admitted.Reason;
    EXPECT_EQ(admitted.Pages, 1);
    EXPECT_EQ(admitted.Size, fs::file_size(good));

    // An encrypted file is refused with the same text whether it opens without a password
    // or needs one.
    const std::string encrypted[] = {temp / "open.pdf", temp / "closed.pdf"};
    WriteEncryptedPdf(encrypted[0], u"");
    WriteEncryptedPdf(encrypted[1], u"user");
    for (const std::string& path : encrypted) {
        const TAdmission refused = AdmitFile(path);
        EXPECT_FALSE(refused.Admitted);
        EXPECT_EQ(refused.Reason, "Document \"" + path +
                                      "\" is already encrypted. Please remove pdf security "
                                      "first to re-encrypt.");
    }

    const std::pair<std::string, std::string> others[] = {
        // What the library found wrong follows.
        {text, "Document \"" + text +
                   "\" could not be read as a PDF: no %PDF- header; no objects were found in the "
                   "file."},
        {empty, "Document \"" + empty +
                    "\" could not be read as a PDF: no %PDF- header; no objects were found in "
                    "the file."},
        {missing, "Document \"" + missing + "\" does not exist."},
        {folder, "\"" + folder + "\" is a folder, not a PDF document."},
        {fifo, "\"" + fifo + "\" is not a regular file, not a PDF document."},
    };
    for (const auto& [path, reason] : others) {
        const TAdmission refused = AdmitFile(path);
        EXPECT_FALSE(refused.Admitted) << path;
        EXPECT_EQ(refused.Reason, reason);
    }
}

TEST(FileIntake, ProtectedFilesAreAdmittedOnlyWithTheirOwnerPassword) {
    TTempFolder temp;
    const std::string closed = temp / "closed.pdf"; // user "user", owner "owner"
    const std::string open = temp / "open.pdf";     // empty user password, owner "owner"
    const std::string plain = temp / "plain.pdf";
    WriteEncryptedPdf(closed, u"user");
    WriteEncryptedPdf(open, u"");
    WriteSmallPdf(plain);
    struct TCase {
        std::string Path;
        std::optional<std::u16string> Password;
        std::string Protection; // empty: refused with Reason (or a plain file admitted)
        std::string Reason;
    };
    const TCase cases[] = {
        {closed, std::nullopt, "", AlreadyEncryptedText(closed)},
        {closed, u"owner", "aes-128", ""},
        // Spaces at the ends are tried away, as the run trims its own passwords.
        {closed, u"  owner\t", "aes-128", ""},
        {closed, u"user", "", OwnerPasswordNeededText(closed)},
        {closed, u"wrong", "", SourcePasswordRefusedText(closed)},
        {open, u"", "", OwnerPasswordNeededText(open)},
        {open, u"owner", "aes-128", ""},
        {plain, u"owner", "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path + " with " + (c.Password ? *ToUtf8(*c.Password) : "no password"));
        const TAdmission admission = AdmitFile(c.Path, c.Password);
        EXPECT_EQ(admission.Admitted, c.Reason.empty());
        EXPECT_EQ(admission.Reason, c.Reason);
        EXPECT_EQ(admission.ProtectionBefore, c.Protection);
    }
}

TEST(FileIntake, ListsEachPathOnceComparingCharacters) {
    TIntakeList list;
    EXPECT_TRUE(list.Add("/in/a.pdf"));
    EXPECT_FALSE(list.Add("/in/a.pdf"));
    EXPECT_TRUE(list.Add("/in/A.pdf"));   // letter case counts
    EXPECT_TRUE(list.Add("/in/./a.pdf")); // no normalisation
    EXPECT_TRUE(list.Remove("/in/A.pdf"));
    EXPECT_FALSE(list.Remove("/in/A.pdf"));
    EXPECT_EQ(list.Paths(), (std::vector<std::string>{"/in/a.pdf", "/in/./a.pdf"}));
    EXPECT_TRUE(list.Add("/in/A.pdf"));
    EXPECT_EQ(list.Paths().back(), "/in/A.pdf");
}

TEST(FileIntake, ListsPdfFilesOfAFolderAndItsSubfoldersDepthFirst) {
    TTempFolder temp;
    const std::string root = temp / "in";
    const auto at = [&](const std::string& name) { return root + Native("/" + name); };
    for (const char* name :
         {"b.pdf", "A.PDF", ".hidden.pdf", "c.Pdf", "notes.txt", "pdf", "x.pdf.bak", "sub/d.pdf",
          "sub/deeper/e.pdf", "sub2/f.pdf", ".git/g.pdf", "sub/.cache/h.pdf"})
        WriteFile(at(name), "x");
    fs::create_directories(FsPath(at("folder.pdf"))); // a folder is not taken, whatever its name
    // Windows gives symbolic links only to privileged users: the links are left out there.
    const bool links = !KWindowsPaths;
    if (links) {
        // A link back to the top and a link to a sibling: never entered.
        fs::create_directory_symlink(root, root + "/sub/loop");
        fs::create_directory_symlink(root + "/sub2", root + "/zlink");
        // A link to a file is a file.
        fs::create_symlink(root + "/b.pdf", root + "/linked.pdf");
    }

    EXPECT_EQ(ListFolder(temp / "missing", true).Problems.size(), 1u);
    const TFolderListing flat = ListFolder(root, false);
    EXPECT_TRUE(flat.Problems.empty());
    std::vector<std::string> top = {at(".hidden.pdf"), at("A.PDF"), at("b.pdf"), at("c.Pdf")};
    if (links) top.push_back(at("linked.pdf"));
    EXPECT_EQ(flat.Files, top);

    const TFolderListing deep = ListFolder(root + PathSeparator, true);
    EXPECT_TRUE(deep.Problems.empty());
    // The folder was named with a trailing separator, which is not doubled.
    std::vector<std::string> expected = top;
    expected.push_back(at("sub/d.pdf"));
    expected.push_back(at("sub/deeper/e.pdf"));
    expected.push_back(at("sub2/f.pdf"));
    EXPECT_EQ(deep.Files, expected);
    // Each file's folder below the listed one, which a run into a chosen folder keeps.
    std::vector<std::string> below(top.size(), "");
    below.insert(below.end(), {"sub", Native("sub/deeper"), "sub2"});
    EXPECT_EQ(deep.Subfolders, below);
}

TEST(FileIntake, ReportsFoldersThatCannotBeRead) {
    TTempFolder temp;
    WriteFile(temp / "in/a.pdf", "x");
    WriteFile(temp / "in/locked/b.pdf", "x");
    fs::permissions(temp / "in/locked", fs::perms::none);
    if (::access((temp / "in/locked").c_str(), R_OK) == 0) GTEST_SKIP() << "root may read anywhere";
    const TFolderListing listing = ListFolder(temp / "in", true);
    fs::permissions(temp / "in/locked", fs::perms::owner_all);
    EXPECT_EQ(listing.Files, std::vector<std::string>{temp / "in/a.pdf"});
    ASSERT_EQ(listing.Problems.size(), 1u);
    EXPECT_NE(listing.Problems[0].find(temp / "in/locked"), std::string::npos);
}

} // namespace
