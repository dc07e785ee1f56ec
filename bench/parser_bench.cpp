// Parse throughput of object text: dictionary-heavy text (page and font dictionaries) and
// long arrays of references (page tree kids). Figures are bytes of object text per second.
#include "pdf/objects/VellixStructure.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace vellix;

namespace {

// The texts differ only in their numbers and mix names, integers, a real, arrays, nested
// dictionaries, a literal string with escaped parentheses and a hex string, so each of these token
// kinds is parsed.
TBytes PageDictionary(int i) {
    return "<< /Type /Page /Parent 3 0 R /MediaBox [ 0 0 612 792 ] /CropBox [ 0 0 612 792 ] "
           "/Resources << /Font << /F1 " +
           std::to_string(10 + i) + " 0 R /F2 " + std::to_string(11 + i) +
           " 0 R >> /ProcSet [ /PDF /Text /ImageB ] /XObject << /Im1 " + std::to_string(i) +
           " 0 R >> >> /Contents " + std::to_string(20 + i) +
           " 0 R /Rotate 0 /Annots [ 4 0 R 5 0 R ] /Title (Page \\(" + std::to_string(i) +
           "\\)) /Scale 0.75 /Ref <0A1B2C3D> >>";
}

void BM_ParseDictionaries(benchmark::State& state) {
    std::vector<TBytes> texts;
    std::size_t bytes = 0;
    // The texts are built before the timed loop, so only parsing is measured; bytes sums their
    // lengths for the throughput figure.
    for (int i = 0; i < 1000; ++i) {
        texts.push_back(PageDictionary(i));
        bytes += texts.back().size();
    }
    for (auto _ : state) {
        // Each iteration parses into a new structure, so the destruction of the parsed objects is
        // also inside the timed loop.
        TPDFStructure structure;
        for (const TBytes& text : texts) benchmark::DoNotOptimize(structure.ParseText(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseDictionaries);

void BM_ParseReferenceArray(benchmark::State& state) {
    TBytes text = "[";
    // This makes 100,000 references numbered 1000 to 100999, about 1 MB of text in one array.
    for (int i = 0; i < 100000; ++i) text += std::to_string(1000 + i) + " 0 R ";
    text += "]";
    for (auto _ : state) {
        TPDFStructure structure;
        benchmark::DoNotOptimize(structure.ParseText(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseReferenceArray);

void BM_WriteDictionaries(benchmark::State& state) {
    TPDFStructure structure;
    std::vector<TPDFObject*> objects;
    std::size_t bytes = 0;
    for (int i = 0; i < 1000; ++i) {
        // The objects are parsed once, outside the timed loop, and bytes is the length of their
        // written text, so the figure counts output bytes.
        objects.push_back(structure.ParseText(PageDictionary(i)));
        bytes += objects.back()->WriteText().size();
    }
    for (auto _ : state) {
        TBytes out;
        // Every object appends to the same buffer, so the loop times writing alone and builds no
        // separate strings.
        for (const TPDFObject* object : objects) object->WriteTo(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteDictionaries);

} // namespace
