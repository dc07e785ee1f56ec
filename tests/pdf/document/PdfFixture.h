// Builds small PDF files for tests: objects with correct offsets and a classic table.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace fixture {

struct TPdfBuilder {
    std::string Header = "%PDF-1.4\n";
    std::vector<std::pair<int, std::string>> Objects; // number, text between obj and endobj
    std::string TrailerExtra;                         // more trailer entries
    int Root = 1;

    TPdfBuilder& Add(int number, std::string body) {
        Objects.emplace_back(number, std::move(body));
        return *this;
    }

    // A catalog (1), a page tree (2) and one page (3) whose contents are given.
    static TPdfBuilder OnePage(const std::string& pageExtra = "") {
        TPdfBuilder b;
        b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]" + pageExtra + " >>");
        return b;
    }

    // The file: header, objects in order, a table covering 0..highest, trailer.
    std::string Build(std::map<int, long>* offsets = nullptr) const {
        std::string out = Header;
        std::map<int, long> at;
        int highest = 0;
        for (const auto& [number, body] : Objects) {
            at[number] = static_cast<long>(out.size());
            out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
            highest = std::max(highest, number);
        }
        const long xref = static_cast<long>(out.size());
        out += "xref\n0 " + std::to_string(highest + 1) + "\n";
        for (int n = 0; n <= highest; ++n) {
            char line[32];
            if (at.count(n)) {
                std::snprintf(line, sizeof line, "%010ld 00000 n \n", at[n]);
            } else {
                std::snprintf(line, sizeof line, "%010d %05d f \n", 0, n == 0 ? 65535 : 0);
            }
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(highest + 1) + " /Root " +
               std::to_string(Root) + " 0 R" + TrailerExtra + " >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
        if (offsets) *offsets = at;
        return out;
    }
};

} // namespace fixture
