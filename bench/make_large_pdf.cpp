// make_large_pdf: writes the generated benchmark file with the given number of pages and
// 1 MB image streams, e.g. the image-heavy large-file workload of bench_vs_qpdf.sh.
// Usage: make_large_pdf OUTPUT PAGES IMAGES
#include "GeneratedPdf.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_large_pdf OUTPUT PAGES IMAGES\n");
        return 2;
    }
    const int pages = std::atoi(argv[2]);
    const int images = std::atoi(argv[3]);
    if (pages < 1 || images < 0) {
        std::fprintf(stderr, "make_large_pdf: PAGES must be at least 1 and IMAGES at least 0\n");
        return 2;
    }
    const vellix::TBytes file = vellix::bench::GeneratedFile(pages, images);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_large_pdf: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
