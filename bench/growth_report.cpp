// growth_report: load-and-save time and peak memory against the size of the document, to
// show that both grow linearly with the number of objects and with the bytes of stream data.
// Each size is written to a file, then loaded and saved as a new file by a child process of its
// own, so that its peak memory is its own.
// Usage: growth_report [scale ...]   (default 1 10 100)
#include "pdf/document/VellixDocument.h"

#include "GeneratedPdf.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace vellix;

namespace {

struct TFigures {
    double Seconds = 0;
};

// Loads the file and saves it as a new file in this (child) process, as the program does;
// writes the time to the pipe.
void Measure(const std::string& input, const std::string& output, int pipe) {
    const auto start = std::chrono::steady_clock::now();
    TPDFDocument document;
    bool ok = document.LoadFromFileName(std::u16string(input.begin(), input.end())) ==
              TPDFLoadStatus::Loaded;
    ok = ok && document.SaveToPath(output);
    TFigures figures;
    figures.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) figures.Seconds = -1;
    if (::write(pipe, &figures, sizeof figures) != sizeof figures) std::_Exit(2);
    std::_Exit(0);
}

void Row(const char* what, int scale, int pages, int images) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::string input = folder + "/growth-report-input.pdf";
    const std::string output = folder + "/growth-report-output.pdf";
    std::size_t size = 0;
    {
        // Made before the child starts, so that its peak memory holds none of it.
        const TBytes file = bench::GeneratedFile(pages, images);
        size = file.size();
        std::ofstream(input, std::ios::binary)
            .write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    std::printf("%-8s x%-4d %9d objects %8.1f MB  ", what, scale, 3 * pages + images + 2,
                static_cast<double>(size) / 1e6);
    std::fflush(stdout); // the child must not print the parent's pending output again
    int fds[2];
    if (::pipe(fds) != 0) return;
    const pid_t child = ::fork();
    if (child == 0) {
        // A fresh program image, so that the peak memory counts nothing of this process.
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        const char* args[] = {"growth_report", "--measure", input.c_str(), output.c_str(), nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(args));
        std::_Exit(127);
    }
    ::close(fds[1]);
    TFigures figures;
    const bool got = ::read(fds[0], &figures, sizeof figures) == sizeof figures;
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    std::filesystem::remove(input);
    std::filesystem::remove(output);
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
    if (argc == 4 && std::string(argv[1]) == "--measure") Measure(argv[2], argv[3], STDOUT_FILENO);
    std::vector<int> scales;
    for (int i = 1; i < argc; ++i) scales.push_back(std::atoi(argv[i]));
    if (scales.empty()) scales = {1, 10, 100};
    std::printf("Growth with the number of objects (pages of 3 objects, no large streams):\n");
    for (int scale : scales) Row("objects", scale, 1000 * scale, 0);
    std::printf("Growth with the bytes of stream data (1 MB image streams, few objects):\n");
    for (int scale : scales) Row("streams", scale, 10, scale);
    return 0;
}
