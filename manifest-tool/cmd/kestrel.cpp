#include "manifest-tool/cmd/kestrel.h"

#include <cstdio>
#include <string>

namespace {
constexpr const char* KESTREL_VERSION = "2.16.0.1894967288";
}

int executeKestrel(int argc, char** argv) {
    if (argc == 1 && std::string(argv[0]) == "--version") {
        std::printf("kestrel version %s\n", KESTREL_VERSION);
        std::fflush(stdout);
        return 0;
    }
    std::fprintf(stderr, "Error: the manifest commands are not available in this build\n");
    return -1;
}
