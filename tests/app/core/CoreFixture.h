// Shared helpers of the engine tests: a temporary folder per test and small PDF files written
// into it (plain, of several pages, and encrypted by the library itself), so that the engine
// tests need nothing outside the repository.
#pragma once

#include "../../pdf/document/PdfFixture.h"
#include "Vellix0816.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

// Tests of symbolic links stop here on Windows, where only privileged users may make them and
// MinGW's std::filesystem makes none.
#ifdef _WIN32
#define SKIP_WITHOUT_SYMLINKS()                                                                    \
    GTEST_SKIP() << "symbolic links: only privileged users may make them on Windows"
#else
#define SKIP_WITHOUT_SYMLINKS() static_cast<void>(0)
#endif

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

    // The path of name ("out/a.pdf") in the folder, with the system's own separators.
    std::string operator/(const std::string& name) const {
        return sealdoc::Utf8Of((FPath / name).make_preferred());
    }
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

// A path written with "/" as the system writes it: on Windows with "\\".
inline std::string Native(std::string path) {
    if constexpr (sealdoc::KWindowsPaths) std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(sealdoc::FsPath(path).parent_path());
    std::ofstream(sealdoc::FsPath(path), std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(sealdoc::FsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A valid one-page PDF, made here.
inline void WriteSmallPdf(const std::string& path) {
    fixture::TPdfBuilder builder = fixture::TPdfBuilder::OnePage(" /Contents 4 0 R");
    builder.Add(4, "<< /Length 5 >>\nstream\nBT ET\nendstream");
    WriteFile(path, builder.Build());
}

// The Creator of the four-page PDF.
inline const std::u16string FourPageCreator = u"Four pages, made by the engine tests";

// A valid PDF of four pages, each with its own text, and a Creator of its own.
inline void WriteFourPagePdf(const std::string& path) {
    fixture::TPdfBuilder builder;
    builder.Add(11, "<< /Creator (Four pages, made by the engine tests) >>");
    builder.TrailerExtra = " /Info 11 0 R";
    builder.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>");
    for (int page = 0; page < 4; ++page) {
        const std::string text =
            "BT /F1 12 Tf 20 100 Td (Page " + std::to_string(page + 1) + ") Tj ET";
        builder.Add(3 + page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                                  std::to_string(7 + page) + " 0 R >>");
        builder.Add(7 + page, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
                                  "\nendstream");
    }
    WriteFile(path, builder.Build());
}

// A one-page PDF encrypted with 128-bit AES by the library: with an empty user password it
// opens without one, else it needs userPassword.
inline void WriteEncryptedPdf(const std::string& path, const std::u16string& userPassword) {
    WriteSmallPdf(path);
    vellix::TVellix0816 facade;
    const std::u16string name(path.begin(), path.end());
    ASSERT_EQ(facade.LoadFromFile(name), 1);
    ASSERT_EQ(facade.EncryptDocument(
                  u"owner", userPassword, vellix::TVellixStrength::AES_128,
                  vellix::TVellix::MakePermissions(true, true, true, true, true, true, true, true)),
              1);
    ASSERT_TRUE(facade.SaveToFile(name));
}

} // namespace corefixture
