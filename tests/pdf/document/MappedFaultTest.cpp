// A mapped file that another program shortens while it is read: the reads go on with zeros
// and the mapping says it changed, instead of the process ending with SIGBUS.
#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixFileBytes.h"

#include "PdfFixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using namespace vellix;

#ifdef _WIN32

// Windows reads files into memory instead (a mapped source could not be replaced).
TEST(MappedFault, ATruncatedMappingReadsZerosAndSaysItChanged) {
    GTEST_SKIP() << "files are read, never mapped, on Windows";
}

TEST(MappedFault, ADocumentWhoseFileShrinksFailsItsSaveWithTheReason) {
    GTEST_SKIP() << "files are read, never mapped, on Windows";
}

#else

#include <fcntl.h>
#include <unistd.h>

TEST(MappedFault, ATruncatedMappingReadsZerosAndSaysItChanged) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("sealdoc-mapped-fault-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::size_t size = 3u << 20;
    const auto make = [&](const char* name) {
        const std::string path = (folder / name).string();
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        const std::string chunk(1 << 20, 'a');
        for (std::size_t done = 0; done < size; done += chunk.size())
            EXPECT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        return fd;
    };
    const int shrinking = make("shrinking.pdf");
    const int steady = make("steady.pdf");
    TPDFFileBytes first, second;
    ASSERT_TRUE(first.Map(shrinking, size));
    ASSERT_TRUE(second.Map(steady, size));

    EXPECT_FALSE(first.Changed());
    ASSERT_EQ(::ftruncate(shrinking, 4096), 0);
    EXPECT_EQ(first.View()[100], 'a');       // still in the file
    EXPECT_EQ(first.View()[2u << 20], '\0'); // past the new end
    EXPECT_EQ(first.View()[size - 1], '\0');
    EXPECT_TRUE(first.Changed());
    EXPECT_EQ(second.View()[size - 1], 'a');
    EXPECT_FALSE(second.Changed());

    // A new mapping in the same place starts unchanged.
    first.Clear();
    ASSERT_TRUE(first.Map(steady, size));
    EXPECT_FALSE(first.Changed());
    ::close(shrinking);
    ::close(steady);
    std::filesystem::remove_all(folder);
}

TEST(MappedFault, ADocumentWhoseFileShrinksFailsItsSaveWithTheReason) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("sealdoc-mapped-document-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string source = (folder / "big.pdf").string();
    const std::string data(2u << 20, 'x');
    auto b = fixture::TPdfBuilder::OnePage(" /Contents 4 0 R");
    b.Add(4, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    {
        const std::string file = b.Build();
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
        ::close(fd);
    }
    TPDFDocument document;
    ASSERT_EQ(document.LoadFromFileName(std::u16string(source.begin(), source.end())),
              TPDFLoadStatus::Loaded);
    ASSERT_TRUE(document.FileBytes().size() > TPDFFileBytes::MapThreshold);
    ASSERT_EQ(::truncate(source.c_str(), 1000), 0);
    EXPECT_FALSE(document.SaveToPath((folder / "out.pdf").string()));
    EXPECT_EQ(document.LoadReport().Reason, KChangedWhileRead);
    // Nothing but the shortened source is left in the folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 1u);
    std::filesystem::remove_all(folder);
}

#endif
