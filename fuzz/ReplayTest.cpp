// Replays the fuzz seeds and every input that once broke something through every fuzz
// target, in every build: a fixed fault stays fixed even where no fuzzer runs.
#include "fuzz/FuzzTargets.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every regular file below folder, in a fixed order.
std::vector<fs::path> FilesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ReplayAll(const fs::path& folder) {
    const std::vector<fs::path> files = FilesBelow(folder);
    ASSERT_FALSE(files.empty()) << "no inputs in " << folder;
    for (const fs::path& file : files) {
        // Named before it runs: a crash ends the process before any trace is printed.
        std::fprintf(stderr, "replaying %s\n", file.c_str());
        const std::string bytes = ReadFile(file);
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        for (const auto& target : sealdoc::fuzz::FuzzTargets) {
            SCOPED_TRACE(file.string() + " through " + std::string(target.Name));
            target.Run(data, bytes.size());
        }
    }
}

TEST(FuzzReplay, Regressions) {
    ReplayAll(fs::path(SEALDOC_FUZZ_DIR) / "regressions");
}

TEST(FuzzReplay, Seeds) {
    ReplayAll(fs::path(SEALDOC_FUZZ_DIR) / "seeds");
}

} // namespace
