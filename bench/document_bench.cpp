// Load and load-plus-save throughput of a large document, with the process's peak memory.
// The file is generated: many pages, each with a page dictionary, a font dictionary and a
// content stream, plus large image-like streams, about 60 MB in all. Set SEALDOC_BENCH_FILE to
// measure a real file instead. Figures are bytes of input file per second.
#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixPageTree.h"
#include "pdf/objects/VellixFilters.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

using namespace vellix;

namespace {

TBytes GeneratedFile() {
    constexpr int Pages = 20000;
    constexpr int Images = 40;
    TBytes out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    const auto object = [&](const TBytes& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    TBytes kids;
    for (int p = 0; p < Pages; ++p) kids += std::to_string(3 + p * 3) + " 0 R ";
    object("<< /Type /Pages /Count " + std::to_string(Pages) + " /Kids [" + kids + "] >>");
    TBytes image(1 << 20, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7919) >> 5);
    for (int p = 0; p < Pages; ++p) {
        const int self = 3 + p * 3;
        const TBytes content = "BT /F1 12 Tf 72 " + std::to_string(700 - p % 600) + " Td (Page " +
                               std::to_string(p) + " of the benchmark) Tj ET";
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
               std::to_string(self + 1) + " 0 R >> >> /Contents " + std::to_string(self + 2) +
               " 0 R >>");
        object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
               "\nendstream");
    }
    for (int i = 0; i < Images; ++i) {
        object("<< /Type /XObject /Subtype /Image /Width 1024 /Height 1024 /BitsPerComponent 8 "
               "/ColorSpace /DeviceGray /Length " +
               std::to_string(image.size()) + " >>\nstream\n" + image + "\nendstream");
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (std::size_t offset : offsets) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

const TBytes& Input() {
    static const TBytes input = [] {
        if (const char* path = std::getenv("SEALDOC_BENCH_FILE")) {
            std::ifstream file(path, std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            return text.str();
        }
        return GeneratedFile();
    }();
    return input;
}

double PeakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_Load(benchmark::State& state) {
    const TBytes& input = Input();
    for (auto _ : state) {
        TPDFDocument document;
        if (document.LoadFromBytes(input) != TPDFLoadStatus::Loaded) state.SkipWithError("load");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["input_MB"] = static_cast<double>(input.size()) / 1e6;
    state.counters["peak_RSS_MB"] = PeakResidentMB();
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_LoadAndSave(benchmark::State& state) {
    const TBytes& input = Input();
    for (auto _ : state) {
        TPDFDocument document;
        if (document.LoadFromBytes(input) != TPDFLoadStatus::Loaded) state.SkipWithError("load");
        auto saved = document.SaveToBytes();
        if (!saved) state.SkipWithError("save");
        benchmark::DoNotOptimize(saved);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["peak_RSS_MB"] = PeakResidentMB();
}
BENCHMARK(BM_LoadAndSave)->Unit(benchmark::kMillisecond);

} // namespace
