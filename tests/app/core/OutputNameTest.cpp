// Output names: folder + "/" + trimmed prefix + base name + trimmed suffix + ".pdf".
#include "core/OutputName.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace sealdoc;

namespace {

// A path of the tables ("/in/a.pdf") in the system's own separators. Windows adds no
// separator after one: a doubled one in an expected name stands for one there.
std::string Native(std::string path, bool expected = false) {
    if constexpr (KWindowsPaths) {
        std::replace(path.begin(), path.end(), '/', '\\');
        if (expected)
            for (std::size_t at; (at = path.find("\\\\")) != std::string::npos;) path.erase(at, 1);
    }
    return path;
}

struct TNamingCase {
    const char* Source;
    TOutputPlace Place;
    const char* Folder;
    const char* Prefix;
    const char* Suffix;
    const char* Expected;
};

TEST(OutputName, ComposesNamesAsTheRunWritesThem) {
    constexpr auto Chosen = TOutputPlace::ChosenFolder;
    constexpr auto Beside = TOutputPlace::SourceFolder;
    const TNamingCase cases[] = {
        // Suffix "-Output" into a chosen folder or beside the source,
        // then the prefix "enc_" with an empty suffix.
        {"/in/Report.PDF", Chosen, "/out", "", "-Output", "/out/Report-Output.pdf"},
        {"/in/Report.PDF", Beside, "", "", "-Output", "/in/Report-Output.pdf"},
        {"/in/Report.PDF", Beside, "", "enc_", "", "/in/enc_Report.pdf"},
        // No prefix or suffix beside the source: the source's own name, whatever the letter
        // case of its ".pdf"; another extension still becomes ".pdf", and an affix that trims
        // to nothing is no affix.
        {"/in/Report.PDF", Beside, "", "", "", "/in/Report.PDF"},
        {"/in/report.pdf", Beside, "", "", "", "/in/report.pdf"},
        {"/in/Mixed.PdF", Beside, "", " ", "\t", "/in/Mixed.PdF"},
        {"/in/.PDF", Beside, "", "", "", "/in/.PDF"},
        {"/in/a.txt", Beside, "", "", "", "/in/a.pdf"},
        {"/in/a.pdfx", Beside, "", "", "", "/in/a.pdf"},
        {"/in/Report.PDF", Beside, "", "", "-e", "/in/Report-e.pdf"},
        {"/in/Report.PDF", Chosen, "/in", "", "", "/in/Report.pdf"},
        // Base names: no dot, several dots, only an extension.
        {"/in/notes", Chosen, "/out", "", "", "/out/notes.pdf"},
        {"/in/a.b.pdf", Chosen, "/out", "", "", "/out/a.b.pdf"},
        {"/in/.pdf", Chosen, "/out", "p-", "-s", "/out/p--s.pdf"},
        {"/in/x.tar.gz", Chosen, "/out", "", "", "/out/x.tar.pdf"},
        // Prefix and suffix are trimmed, inner spaces kept.
        {"/in/a.pdf", Chosen, "/out", " \t my ", "\r\n copy 1 \x01", "/out/myacopy 1.pdf"},
        // The chosen folder is used as given: trailing spaces and a trailing separator stay.
        {"/in/a.pdf", Chosen, "/out ", "", "", "/out /a.pdf"},
        {"/in/a.pdf", Chosen, "/out/", "", "", "/out//a.pdf"},
        // A file in the root folder doubles the separator; a bare name lies in ".".
        {"/a.pdf", Beside, "", "", "-e", "//a-e.pdf"},
        {"a.pdf", Beside, "", "", "-e", "./a-e.pdf"},
        {"in//a.pdf", Beside, "", "", "-e", "in/a-e.pdf"},
        // Dots in folder names are not extensions.
        {"/in.v2/readme", Beside, "", "", "", "/in.v2/readme.pdf"},
        // UTF-8 names pass through unchanged.
        {"/in/Bericht \xC3\xBC.pdf", Chosen, "/out", "", "", "/out/Bericht \xC3\xBC.pdf"},
    };
    for (const TNamingCase& c : cases) {
        const TOutputNaming naming{c.Place, Native(c.Folder), c.Prefix, c.Suffix, {}, false};
        EXPECT_EQ(ComposeOutputName(Native(c.Source), naming), Native(c.Expected, true))
            << "source " << c.Source << " prefix [" << c.Prefix << "] suffix [" << c.Suffix << "]";
    }
}

TEST(OutputName, KeepsTheFolderBelowTheListedOneOnlyInAChosenFolder) {
    TOutputNaming naming{TOutputPlace::ChosenFolder, Native("/out"), "", "-e", {}, false};
    const std::pair<const char*, const char*> kept[] = {
        {"/in/2024/jan/a.pdf", "2024/jan"}, {"/in/2023/jan/a.pdf", "2023/jan"}, {"/in/b.pdf", ""}};
    for (const auto& [source, below] : kept) naming.KeptFolders[Native(source)] = Native(below);
    const std::pair<const char*, const char*> cases[] = {
        {"/in/2024/jan/a.pdf", "/out/2024/jan/a-e.pdf"},
        {"/in/2023/jan/a.pdf", "/out/2023/jan/a-e.pdf"},
        {"/in/b.pdf", "/out/b-e.pdf"},
        {"/elsewhere/c.pdf", "/out/c-e.pdf"}, // not listed: the chosen folder itself
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(ComposeOutputName(Native(source), naming), Native(expected)) << source;
    naming.Place = TOutputPlace::SourceFolder;
    EXPECT_EQ(ComposeOutputName(Native("/in/2024/jan/a.pdf"), naming),
              Native("/in/2024/jan/a-e.pdf"));
}

#ifdef _WIN32
// Windows' own paths: either separator, drives with and without a folder, shares.
TEST(OutputName, WindowsPathsSplitAtEitherSeparatorBelowTheirRoot) {
    constexpr auto Chosen = TOutputPlace::ChosenFolder;
    constexpr auto Beside = TOutputPlace::SourceFolder;
    const TNamingCase cases[] = {
        {"C:\\in\\Report.PDF", Beside, "", "", "-e", "C:\\in\\Report-e.pdf"},
        {"C:/in/sub\\a.pdf", Beside, "", "", "-e", "C:/in/sub\\a-e.pdf"},
        {"C:\\a.pdf", Beside, "", "", "-e", "C:\\a-e.pdf"},
        {"C:a.pdf", Beside, "", "", "-e", "C:a-e.pdf"},
        {"C:a.pdf", Chosen, "D:", "", "", "D:a.pdf"},
        {"\\\\server\\share\\a.pdf", Beside, "", "", "-e", "\\\\server\\share\\a-e.pdf"},
        {"\\\\server\\share\\in\\a.pdf", Chosen, "\\\\server\\share", "", "",
         "\\\\server\\share\\a.pdf"},
        {"C:\\in\\a.pdf", Chosen, "D:\\out\\", "", "", "D:\\out\\a.pdf"},
    };
    for (const TNamingCase& c : cases) {
        const TOutputNaming naming{c.Place, c.Folder, c.Prefix, c.Suffix, {}, false};
        EXPECT_EQ(ComposeOutputName(c.Source, naming), c.Expected) << "source " << c.Source;
    }
    EXPECT_EQ(SourceFolderOf("\\\\server\\share\\a.pdf"), "\\\\server\\share\\");
    EXPECT_EQ(SourceFolderOf("C:a.pdf"), "C:");
    EXPECT_EQ(BaseNameOf("C:a.pdf"), "a");
}
#endif

} // namespace
