// A mapped file that another program shortens while it is read: the reads go on with zeros
// and the mapping says it changed, instead of the process ending with SIGBUS.
#include "pdf/document/VellixFileBytes.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace vellix;

TEST(MappedFault, ATruncatedMappingReadsZerosAndSaysItChanged) {
    const auto folder = std::filesystem::temp_directory_path() / "sealdoc-mapped-fault";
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

    ASSERT_EQ(::ftruncate(shrinking, 4096), 0);
    EXPECT_EQ(first.View()[100], 'a'); // still in the file
    EXPECT_FALSE(first.Changed());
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
