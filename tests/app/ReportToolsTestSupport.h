#pragma once

#include "tests/support/test_support.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace quillon::test {

// An executable shell script standing in for a report tool: it records its
// arguments one per line in `argsFile`, prints a line and exits with
// `exitStatus`.
inline void writeFakeTool(const std::filesystem::path& path, const std::filesystem::path& argsFile, int exitStatus) {
    writeFile(path, "#!/bin/sh\n"
                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                        argsFile.string() +
                        "'\n"
                        "echo 'tool output line'\n"
                        "echo 'tool error line' >&2\n"
                        "exit " +
                        std::to_string(exitStatus) + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

} // namespace quillon::test
