// Load, load-plus-save and load-encrypt-save throughput of a large document, with the process's
// peak memory; and the load of the same file rebuilt from a scan when its cross-reference data
// is lost.
// The file is generated: many pages, each with a page dictionary, a font dictionary and a
// content stream, plus large image-like streams, about 60 MB in all. Set SEALDOC_BENCH_FILE to
// measure a real file instead. Figures are bytes of input file per second.
#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixPageTree.h"
#include "pdf/objects/VellixFilters.h"
#include "pdf/security/VellixEncryptDict.h"

#include "GeneratedPdf.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

using namespace vellix;

namespace {

const TBytes& Input() {
    static const TBytes input = [] {
        if (const char* path = std::getenv("SEALDOC_BENCH_FILE")) {
            std::ifstream file(path, std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            return text.str();
        }
        return bench::GeneratedFile(20000, 40);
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

// The same file without usable cross-reference data ("startxref" spoiled): the load scans
// the whole file and rebuilds the document from the objects found. Run it alone
// (--benchmark_filter=Rebuild) for its own peak memory.
void BM_LoadRebuilt(benchmark::State& state) {
    static const TBytes damaged = [] {
        TBytes bytes = Input();
        const std::size_t at = bytes.rfind("startxref");
        if (at != TBytes::npos) bytes[at + 8] = 'x';
        return bytes;
    }();
    for (auto _ : state) {
        TPDFDocument document;
        if (document.LoadFromBytes(damaged) != TPDFLoadStatus::Loaded ||
            !document.LoadReport().Repaired)
            state.SkipWithError("not rebuilt");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * damaged.size()));
    state.counters["input_MB"] = static_cast<double>(damaged.size()) / 1e6;
    state.counters["peak_RSS_MB"] = PeakResidentMB();
}
BENCHMARK(BM_LoadRebuilt)->Unit(benchmark::kMillisecond);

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

// The same with the document encrypted before the save (the argument is the strength code:
// 1 128-bit RC4, 2 AES-128), so that every string and stream is encrypted while it is written.
void BM_LoadEncryptAndSave(benchmark::State& state) {
    const TBytes& input = Input();
    const auto strength = static_cast<int>(state.range(0));
    const std::int32_t permissions =
        MakePermissions(true, true, false, false, false, true, false, true);
    for (auto _ : state) {
        TPDFDocument document;
        if (document.LoadFromBytes(input) != TPDFLoadStatus::Loaded) state.SkipWithError("load");
        if (document.EncryptDocument(u"owner", u"user", strength, permissions) != 0)
            state.SkipWithError("encrypt");
        auto saved = document.SaveToBytes();
        if (!saved) state.SkipWithError("save");
        benchmark::DoNotOptimize(saved);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["peak_RSS_MB"] = PeakResidentMB();
}
BENCHMARK(BM_LoadEncryptAndSave)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
