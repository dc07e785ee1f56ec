// growth_report: load-and-save time and peak memory against the size of the document, to
// show that both grow linearly with the number of objects and with the bytes of stream data.
// Each size runs in a child process of its own, so that its peak memory is its own.
// Usage: growth_report [scale ...]   (default 1 10 100)
#include "pdf/document/VellixDocument.h"

#include "GeneratedPdf.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace vellix;

namespace {

struct TFigures {
    double Seconds = 0;
};

// Loads and saves the file in this (child) process; writes the time to the pipe. The peak
// memory so includes the file, the document and the saved copy, all held in memory.
void Measure(TBytes file, int pipe) {
    const auto start = std::chrono::steady_clock::now();
    TPDFDocument document;
    bool ok = document.LoadFromBytes(std::move(file)) == TPDFLoadStatus::Loaded;
    ok = ok && document.SaveToBytes().has_value();
    TFigures figures;
    figures.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) figures.Seconds = -1;
    if (::write(pipe, &figures, sizeof figures) != sizeof figures) std::_Exit(2);
}

void Row(const char* what, int scale, int pages, int images) {
    std::fflush(stdout); // the child must not print the parent's pending output again
    int fds[2];
    if (::pipe(fds) != 0) return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        TBytes file = bench::GeneratedFile(pages, images);
        // The generated input's own size is reported next to the measurement.
        std::printf("%-8s x%-4d %9d objects %8.1f MB  ", what, scale, 3 * pages + images + 2,
                    static_cast<double>(file.size()) / 1e6);
        std::fflush(stdout);
        Measure(std::move(file), fds[1]);
        std::_Exit(0);
    }
    ::close(fds[1]);
    TFigures figures;
    const bool got = ::read(fds[0], &figures, sizeof figures) == sizeof figures;
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!got || figures.Seconds < 0) {
        std::printf("failed\n");
        return;
    }
    const double objects = 3.0 * pages + images + 2;
    std::printf("%8.3f s  %8.1f MB peak  %6.2f us/object  %7.1f MB/s\n", figures.Seconds,
                static_cast<double>(usage.ru_maxrss) / 1024.0, figures.Seconds * 1e6 / objects,
                (static_cast<double>(pages) * 330 + images * 1048576.0) / 1e6 / figures.Seconds);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> scales;
    for (int i = 1; i < argc; ++i) scales.push_back(std::atoi(argv[i]));
    if (scales.empty()) scales = {1, 10, 100};
    std::printf("Growth with the number of objects (pages of 3 objects, no large streams):\n");
    for (int scale : scales) Row("objects", scale, 1000 * scale, 0);
    std::printf("Growth with the bytes of stream data (1 MB image streams, few objects):\n");
    for (int scale : scales) Row("streams", scale, 10, scale);
    return 0;
}
