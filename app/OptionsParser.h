#pragma once

#include "run/RunOptions.h"

#include <cstdint>
#include <set>
#include <string>

// The command line `quillon [OPTIONS] RUN_DIRECTORY`: parses the words into
// the run's option values, the record the rest of the program reads.
class OptionsParser : public RunOptions {
public:
    static const int32_t MAX_UNASSIGNED_LIMIT;
    // The most worker threads -j may ask for: far above any machine's cores,
    // and far below the thread counts that take a machine's whole process table.
    static constexpr int32_t MAX_NUM_THREADS = 1024;
    static const bool INTERNAL_BUILD;
    static const std::string BASE_USAGE_STATEMENT;
    static const std::string INTERNAL_OPTION_USAGE;

    OptionsParser();
    ~OptionsParser();

    // Throws std::runtime_error with the message to show on any bad input.
    void ParseOptions(int argc, char** argv);
    // The names of a comma-separated list given to `option` ("--well"),
    // upper-cased.
    std::set<std::string> parseCommaDelimitedSet(const std::string& text, const std::string& name) const;
    void validateArgs() const;
    // Start-of-run log lines; called once the program logger is installed.
    void logCLIOptions(int argc, char** argv) const;

    std::string versionLine;
    // False once the command line asked only for help or a version.
    bool run = true;
    std::string usage;

private:
    void parseNumThreads(const std::string& text);
    void parseMaxUnassigned(const std::string& text);
    void parseTilePattern();
    void setDefaultOutput();
};
