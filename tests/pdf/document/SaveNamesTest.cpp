// Saves under long names, and saves that fail: the file system's own limit is the only limit
// on a name, a failure says why, and nothing is left behind.
#include "pdf/document/VellixDocument.h"

#include "PdfFixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using namespace vellix;

TEST(SaveNames, LongNamesSaveAndNamesPastTheLimitSayWhy) {
    const auto folder = std::filesystem::temp_directory_path() / "sealdoc-save-names";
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
