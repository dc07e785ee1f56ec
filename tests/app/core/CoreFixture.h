// Shared helpers of the engine tests: a temporary folder per test, small PDF files written
// into it, and corpus files read where they are.
#pragma once

#include "../../pdf/document/PdfFixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace corefixture {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with the object.
class TTempFolder {
public:
    TTempFolder() {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        FPath =
            fs::temp_directory_path() / ("sealdoc-core-" + std::string(test->test_suite_name()) +
                                         "-" + test->name() + "-" + std::to_string(::getpid()));
        fs::remove_all(FPath);
        fs::create_directories(FPath);
    }
    ~TTempFolder() {
        std::error_code ignored;
        fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(FPath, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    std::string operator/(const std::string& name) const { return (FPath / name).string(); }
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A valid one-page PDF, made here.
inline void WriteSmallPdf(const std::string& path) {
    fixture::TPdfBuilder builder = fixture::TPdfBuilder::OnePage(" /Contents 4 0 R");
    builder.Add(4, "<< /Length 5 >>\nstream\nBT ET\nendstream");
    WriteFile(path, builder.Build());
}

// A file of the shared corpus, read in place.
inline std::string Corpus(const std::string& name) {
    return std::string(SEALDOC_SHARED_DIR) + "/corpus/pdf/" + name;
}

} // namespace corefixture
