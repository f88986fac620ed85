#include "manifest-tool/pkg/runcommon/manifest/console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::runcommon {

int GLevel = LEVEL_DEBUG;
bool Verbose = false;

namespace {

constexpr const char* BLUE = "\x1b[34m";
constexpr const char* RED = "\x1b[31m";
constexpr const char* RESET = "\x1b[0m";

bool consoleSupportsColour() {
    const char* term = std::getenv("TERM");
    if (std::getenv("NO_COLOR") != nullptr || (term != nullptr && std::strcmp(term, "dumb") == 0)) {
        return false;
    }
    return isatty(STDOUT_FILENO) == 1;
}

} // namespace

void Log(int level, std::string_view text) {
    LogLines(level, {text});
}

void LogLines(int level, const std::vector<std::string_view>& texts) {
    if (GLevel == LEVEL_QUIET || level < GLevel) {
        return;
    }
    const char* colour = nullptr;
    if (level == LEVEL_DEBUG) {
        colour = BLUE;
    } else if (level == LEVEL_ERROR) {
        colour = RED;
    } else {
        return;
    }
    const bool coloured = consoleSupportsColour();
    for (const std::string_view text : texts) {
        if (coloured) {
            std::fputs(colour, stdout);
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (coloured) {
            std::fputs(RESET, stdout);
        }
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

void LogIfVerbose(std::string_view text) {
    if (!Verbose) {
        return;
    }
    StandardLog(text);
}

void StandardLog(std::string_view text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    std::string line = std::string(stamp) + std::string(text);
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int GetLogLevel(std::string_view word) {
    const std::string lowered = util::toLower(word);
    if (lowered == "debug") {
        return LEVEL_DEBUG;
    }
    if (lowered == "error") {
        return LEVEL_ERROR;
    }
    if (lowered == "quiet") {
        return LEVEL_QUIET;
    }
    Log(LEVEL_ERROR,
        fmt::format("unknown log level ({}), must be one of debug/error/quiet, default assumed (debug)", word));
    return LEVEL_DEBUG;
}

} // namespace kestrel::runcommon
