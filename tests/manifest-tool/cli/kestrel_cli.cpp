// A process around the in-process manifest tool, for black-box tests of its
// streams and exit codes: the arguments after the program name are the tool's
// words. Built only as the test-only target kestrel_cli (which defines
// KESTREL_CLI_MAIN); inside the unit-test executable it compiles to nothing.
#ifdef KESTREL_CLI_MAIN

#include "manifest-tool/cmd/kestrel.h"

int main(int argc, char** argv) {
    return executeKestrel(argc - 1, argv + 1) == 0 ? 0 : 1;
}

#endif
