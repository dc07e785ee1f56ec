// pdf-roundtrip: loads a PDF file with the library and saves it again, for the corpus tests
// and for trying files by hand.
// Exit status: 0 saved, 1 password refused, 2 not a readable PDF, 3 save failed, 64 usage.
#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixPageTree.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pdf-roundtrip INPUT OUTPUT\n");
        return 64;
    }
    const auto input = vellix::Utf8ToUtf16(argv[1]);
    if (!input) return 64;
    vellix::TPDFDocument document;
    const auto status = document.LoadFromFileName(*input);
    if (status != vellix::TPDFLoadStatus::Loaded) {
        std::printf("status %d\n", static_cast<int>(status));
        return static_cast<int>(status);
    }
    std::printf("loaded: version %s, %d pages, %zu objects\n", document.Version().c_str(),
                document.PageTree().PageCount(), document.Slots().size());
    if (!document.SaveToPath(argv[2])) return 3;
    return 0;
}
