#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest-tool/cmd/kestrel.h"

namespace quillon::test {

struct KestrelRun {
    int result;
    std::string out;
    std::string err;
};

// Runs the manifest tool in-process on the words, capturing both streams.
inline KestrelRun runKestrel(const std::vector<std::string>& words) {
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    for (std::string& word : copies) {
        argv.push_back(word.data());
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = executeKestrel(static_cast<int>(argv.size()), argv.data());
    KestrelRun run{result, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return run;
}

} // namespace quillon::test
