// sealdoc-cli: the command-line front end. Until the batch engine lands it only reports its
// version and usage.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("sealdoc-cli 0.1.0");
        return 0;
    }
    std::fputs("usage: sealdoc-cli --version\n", stderr);
    return argc > 1 ? 2 : 0;
}
