#pragma once

// Small real inputs of the OPS tools: FASTQ reads named the way the
// read-conversion tool names them, and executable stand-in scripts.

#include "tests/support/test_support.h"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quillon::test {

// "run:fc:1:<tile>:<x>:<y>:<cell>" with the fields at their fixed places.
inline std::string opsReadName(uint32_t x, uint32_t y, uint32_t cell, const std::string& tile = "L1R02C02S1") {
    return fmt::format("run:fc:1:{}:{:04d}:{:04d}:{:08d}", tile, x, y, cell);
}

struct FastqRead {
    std::string name;
    std::string sequence;
};

inline std::string fastqText(const std::vector<FastqRead>& reads) {
    std::string text;
    for (const FastqRead& read : reads) {
        text += "@" + read.name + "\n" + read.sequence + "\n+\n" + std::string(read.sequence.size(), 'I') + "\n";
    }
    return text;
}

inline void writeScript(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
}

} // namespace quillon::test
