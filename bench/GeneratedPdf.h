// A generated PDF file for the benchmarks: many small objects and some large streams.
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vellix::bench {

// A file of pages pages (page dictionary, font dictionary and content stream each) and
// images image streams of 1 MB.
inline TBytes GeneratedFile(int pages, int images) {
    const int Pages = pages;
    const int Images = images;
    TBytes out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    // Object numbers follow call order: the nth call makes object n and stores its offset at
    // offsets[n-1], which the xref table writes in the same order.
    const auto object = [&](const TBytes& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    TBytes kids;
    // The catalogue and page tree take objects 1 and 2, so page p owns 3+3p (page), 4+3p (font)
    // and 5+3p (content); page 0 is 3, 4, 5 and page 1 is 6, 7, 8.
    for (int p = 0; p < Pages; ++p) kids += std::to_string(3 + p * 3) + " 0 R ";
    object("<< /Type /Pages /Count " + std::to_string(Pages) + " /Kids [" + kids + "] >>");
    TBytes image(1 << 20, '\0');
    // One 1 MiB buffer with a varying byte pattern is built once and copied into every image
    // stream.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7919) >> 5);
    for (int p = 0; p < Pages; ++p) {
        const int self = 3 + p * 3;
        // The y operand 700 - p % 600 stays between 101 and 700 for any page count.
        const TBytes content = "BT /F1 12 Tf 72 " + std::to_string(700 - p % 600) + " Td (Page " +
                               std::to_string(p) + " of the benchmark) Tj ET";
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
               std::to_string(self + 1) + " 0 R >> >> /Contents " + std::to_string(self + 2) +
               " 0 R >>");
        object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
               "\nendstream");
    }
    // Image streams follow all pages, numbered from 3+3·Pages, and no other object refers to them.
    for (int i = 0; i < Images; ++i) {
        object("<< /Type /XObject /Subtype /Image /Width 1024 /Height 1024 /BitsPerComponent 8 "
               "/ColorSpace /DeviceGray /Length " +
               std::to_string(image.size()) + " >>\nstream\n" + image + "\nendstream");
    }
    const std::size_t xref = out.size();
    // The count includes the free entry 0, so it is the number of objects plus one; each entry
    // line is exactly 20 bytes, ten offset digits included.
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (std::size_t offset : offsets) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    // /Size matches the xref count, and startxref is the byte offset where the "xref" keyword
    // begins.
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

} // namespace vellix::bench
