#include "jobs/OpsToolRun.h"

#include <fmt/format.h>

#include <stdexcept>

namespace {

constexpr int WAIT_STATUS_EXIT_SHIFT = 8;    // a wait status holds the exit code in its second byte
constexpr int SIGNAL_EXIT_OFFSET = 128;      // ProcessResult reports a killed child as 128 + signal
constexpr int EXIT_STATUS_NOT_STARTED = 127; // what a shell reports for a command it cannot run

std::string quoteWord(const std::string& word) {
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789_-+=./:,@%") == std::string::npos;
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

} // namespace

std::string OpsToolRun::commandText(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        if (!text.empty()) {
            text += ' ';
        }
        text += quoteWord(arg);
    }
    return text;
}

int OpsToolRun::rawStatus(const lumora::ProcessResult& result) {
    if (!result.startError.empty()) {
        return EXIT_STATUS_NOT_STARTED << WAIT_STATUS_EXIT_SHIFT;
    }
    if (result.signaled) {
        return result.exitStatus - SIGNAL_EXIT_OFFSET;
    }
    return result.exitStatus << WAIT_STATUS_EXIT_SHIFT;
}

namespace {

void throwIfFailed(const lumora::ProcessResult& result, const std::string& tool) {
    if (!result.success()) {
        throw std::runtime_error(
            fmt::format("{} failed with nonzero return code {}", tool, OpsToolRun::rawStatus(result)));
    }
}

} // namespace

void OpsToolRun::run(const std::vector<std::string>& args, const lumora::ProcessOptions& options,
                     const std::string& tool) {
    throwIfFailed(lumora::runProcess(args, options), tool);
}

void OpsToolRun::runPipeline(const std::vector<lumora::PipelineStage>& stages, const std::string& tool) {
    const std::vector<lumora::ProcessResult> results = lumora::runPipeline(stages);
    for (auto result = results.rbegin(); result != results.rend(); ++result) {
        throwIfFailed(*result, tool);
    }
}
