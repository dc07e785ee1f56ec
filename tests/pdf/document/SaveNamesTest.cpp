// Saves under long names, and saves that fail: the file system's own limit is the only limit
// on a name, a failure says why, and nothing is left behind.
#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixPageTree.h"

#include "PdfFixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace vellix;

TEST(SaveNames, LongNamesSaveAndNamesPastTheLimitSayWhy) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("sealdoc-save-names-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    TPDFDocument document;
    ASSERT_EQ(document.LoadFromBytes(fixture::TPdfBuilder::OnePage().Build()),
              TPDFLoadStatus::Loaded);
    struct TCase {
        std::size_t Length; // of the name, ".pdf" included
        bool Saved;
    };
    for (const TCase c : {TCase{242, true}, TCase{255, true}, TCase{256, false}}) {
        SCOPED_TRACE(c.Length);
        const std::string name = std::string(c.Length - 4, 'n') + ".pdf";
        const std::string path = (folder / name).string();
        EXPECT_EQ(document.SaveToPath(path), c.Saved);
        if (!c.Saved) {
            EXPECT_EQ(document.LoadReport().Reason,
                      "the name is longer than the file system allows");
        } else {
            // Saving over it goes through a hidden name and a rename.
            EXPECT_TRUE(document.SaveToPath(path));
        }
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 2u);
    std::filesystem::remove_all(folder);
}

// Names outside ASCII (Latin accents, CJK) load and save, also in place: the library's paths
// are UTF-8 and never pass through a narrow code page.
TEST(SaveNames, NamesOutsideAsciiLoadAndSave) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / u8"sealdoc-n\u00E4mes-\u540D\u524D";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::u8string sourceName =
        u8"\u00DCberpr\u00FCfung_r\u00E9sum\u00E9_\u65E5\u672C\u8A9E.pdf";
    const std::u8string copyName = u8"Kopie_\u6697\u53F7\u5316_\u00E0\u00E7\u00F1.pdf";
    std::ofstream(folder / sourceName, std::ios::binary) << fixture::TPdfBuilder::OnePage().Build();
    const auto utf16 = [](const fs::path& path) { return path.generic_u16string(); };

    TPDFDocument document;
    ASSERT_EQ(document.LoadFromFileName(utf16(folder / sourceName)), TPDFLoadStatus::Loaded);
    ASSERT_TRUE(document.SaveToFileName(utf16(folder / copyName))) << document.LoadReport().Reason;
    ASSERT_TRUE(document.SaveToFileName(utf16(folder / sourceName)))
        << document.LoadReport().Reason;
    for (const std::u8string& name : {sourceName, copyName}) {
        SCOPED_TRACE(name == sourceName ? "the source" : "the copy");
        TPDFDocument again;
        EXPECT_EQ(again.LoadFromFileName(utf16(folder / name)), TPDFLoadStatus::Loaded);
        EXPECT_EQ(again.PageTree().PageCount(), 1);
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 2u); // no temporary left behind
    fs::remove_all(folder);
}
