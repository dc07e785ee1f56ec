// Throughput of stream decoding: Flate on content-stream text, Flate with the PNG predictor on
// image-like rows, and Flate encoding. Figures are bytes of decoded (plain) data per second.
#include "pdf/objects/VellixFilters.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

using namespace vellix;

namespace {

constexpr std::size_t PlainSize = 1 << 20;

// Content-stream-like text: text operators with varying coordinates and words, so that it
// compresses about as well as real page content (roughly 4:1).
TBytes ContentStream(std::size_t size) {
    TBytes out;
    out.reserve(size + 100);
    std::uint32_t seed = 2024;
    const char* const words[] = {"Invoice", "Total", "Amount", "Customer", "Date", "Page"};
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        out += "BT /F" + std::to_string(1 + seed % 3) + " " + std::to_string(8 + (seed >> 4) % 6) +
               " Tf " + std::to_string((seed >> 8) % 560) + "." + std::to_string(seed % 10) + " " +
               std::to_string((seed >> 12) % 800) + " Td (" + words[(seed >> 20) % 6] + " " +
               std::to_string(seed >> 22) + ") Tj ET\n";
    }
    out.resize(size);
    return out;
}

// PNG-tagged rows of a smooth RGB image (the tag given), 1024 pixels wide.
TBytes PngRows(std::size_t plainSize, unsigned char tag, std::size_t rowLength) {
    TBytes out;
    std::uint32_t seed = 99;
    for (std::size_t done = 0; done < plainSize; done += rowLength) {
        out += static_cast<char>(tag);
        for (std::size_t i = 0; i < rowLength; ++i) {
            seed = seed * 1103515245u + 12345u;
            out += static_cast<char>((seed >> 29) - 4); // small differences, as predictors leave
        }
    }
    return out;
}

void BM_InflateContentStream(benchmark::State& state) {
    const TBytes plain = ContentStream(PlainSize);
    const TBytes encoded = DeflateBytes(plain);
    for (auto _ : state) benchmark::DoNotOptimize(InflateBytes(encoded));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
    state.counters["ratio"] =
        static_cast<double>(plain.size()) / static_cast<double>(encoded.size());
}
BENCHMARK(BM_InflateContentStream);

void BM_DeflateContentStream(benchmark::State& state) {
    const TBytes plain = ContentStream(PlainSize);
    for (auto _ : state) benchmark::DoNotOptimize(DeflateBytes(plain));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_DeflateContentStream);

// Argument: the PNG tag of every row (1 Sub, 2 Up, 4 Paeth).
void BM_UndoPngPredictor(benchmark::State& state) {
    constexpr std::int64_t Columns = 1024;
    constexpr std::int64_t Colors = 3;
    const TBytes rows = PngRows(PlainSize, static_cast<unsigned char>(state.range(0)),
                                static_cast<std::size_t>(Columns * Colors));
    const TBytes encoded = DeflateBytes(rows);
    const TPDFFlateParms parms{12, Colors, 8, Columns};
    std::size_t plainSize = 0;
    for (auto _ : state) {
        const TBytes plain = UndoPredictor(encoded, parms);
        plainSize = plain.size();
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plainSize));
}
BENCHMARK(BM_UndoPngPredictor)->Arg(1)->Arg(2)->Arg(4);

} // namespace
