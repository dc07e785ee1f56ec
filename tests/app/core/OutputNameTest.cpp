// Output names: folder + "/" + trimmed prefix + base name + trimmed suffix + ".pdf".
#include "core/OutputName.h"

#include <gtest/gtest.h>

using namespace sealdoc;

namespace {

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
        const TOutputNaming naming{c.Place, c.Folder, c.Prefix, c.Suffix, {}, false};
        EXPECT_EQ(ComposeOutputName(c.Source, naming), c.Expected)
            << "source " << c.Source << " prefix [" << c.Prefix << "] suffix [" << c.Suffix << "]";
    }
}

TEST(OutputName, KeepsTheFolderBelowTheListedOneOnlyInAChosenFolder) {
    TOutputNaming naming{TOutputPlace::ChosenFolder, "/out", "", "-e", {}, false};
    naming.KeptFolders = {
        {"/in/2024/jan/a.pdf", "2024/jan"}, {"/in/2023/jan/a.pdf", "2023/jan"}, {"/in/b.pdf", ""}};
    const std::pair<const char*, const char*> cases[] = {
        {"/in/2024/jan/a.pdf", "/out/2024/jan/a-e.pdf"},
        {"/in/2023/jan/a.pdf", "/out/2023/jan/a-e.pdf"},
        {"/in/b.pdf", "/out/b-e.pdf"},
        {"/elsewhere/c.pdf", "/out/c-e.pdf"}, // not listed: the chosen folder itself
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(ComposeOutputName(source, naming), expected) << source;
    naming.Place = TOutputPlace::SourceFolder;
    EXPECT_EQ(ComposeOutputName("/in/2024/jan/a.pdf", naming), "/in/2024/jan/a-e.pdf");
}

} // namespace
