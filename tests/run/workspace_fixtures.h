#pragma once

// Helpers shared by the workspace and run-settings tests.

#include "app/OptionsParser.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillon::test {

// Options as the command line gives them; the words follow the program name.
inline std::shared_ptr<OptionsParser> parseOptions(std::vector<std::string> words) {
    words.insert(words.begin(), "quillon");
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    auto options = std::make_shared<OptionsParser>();
    options->ParseOptions(static_cast<int>(argv.size()), argv.data());
    return options;
}

// A run directory from the project's generator ("tiny" preset plus options).
inline void makeSampleRun(const std::filesystem::path& directory, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {(sourceDir() / "tools/make_sample_run.py").string(), directory.string(),
                                     "--preset", "tiny"};
    args.insert(args.end(), options.begin(), options.end());
    const auto result =
        runPython("import runpy, sys; sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')", args);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
}

// Runs a Python snippet with the run directory as sys.argv[1].
inline void editRun(const std::filesystem::path& directory, const std::string& script) {
    const auto result =
        runPython("import json, pathlib, sys\nrun = pathlib.Path(sys.argv[1])\n" + script, {directory.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
}

// Whether the captured log holds the text (lines read "[level]: message").
inline bool logged(const LogCapture& log, const std::string& text) {
    return log.text().find(text) != std::string::npos;
}

} // namespace quillon::test
