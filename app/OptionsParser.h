#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

// The command line `quillon [OPTIONS] RUN_DIRECTORY`: one record of option
// values with their defaults, read-only once parsed.
class OptionsParser {
public:
    static const int32_t MAX_UNASSIGNED_LIMIT;
    static const bool INTERNAL_BUILD;
    static const std::string BASE_USAGE_STATEMENT;
    static const std::string INTERNAL_OPTION_USAGE;
    static const std::string PROGRAM_NAME;
    static const std::string PROGRAM_VERSION;

    OptionsParser();
    ~OptionsParser();

    // Throws std::runtime_error with the message to show on any bad input.
    void ParseOptions(int argc, char** argv);
    std::set<std::string> parseCommaDelimitedSet(const std::string& text, const std::string& name) const;
    void validateArgs() const;
    // Start-of-run log lines; called once the program logger is installed.
    void logCLIOptions(int argc, char** argv) const;

    std::string versionLine;
    bool run = true;
    uint64_t numThreads = 1;
    std::string logLevel = "info";
    std::string inputRemote;
    std::string outputRemote;
    std::string tileRegex;
    std::string usage;
    std::set<std::string> wells;
    std::set<std::string> batches;
    std::filesystem::path runFolder;
    std::filesystem::path output;
    std::filesystem::path panel;
    std::filesystem::path runManifest;
    std::filesystem::path tcaManifest;
    std::filesystem::path cellprofiler;
    std::filesystem::path python = "/usr/bin/python3";
    std::filesystem::path segmentation;
    std::filesystem::path plinth;
    std::filesystem::path bowtie;
    std::filesystem::path bowtieBuild;
    std::filesystem::path samtools;
    bool errorOnInvalid = true;
    bool errorOnMissing = false;
    bool runManifestIsCsv = false;
    bool tcaManifestIsCsv = false;
    bool runCellProfiler = true;
    bool visualization = false;
    bool visualizationOnly = false;
    bool skipHtmlReport = false;
    bool verboseTransfer = false;
    int32_t maxUnassigned = 30;
    float resolutionFactor = 2.0f;

private:
    void parseNumThreads(const std::string& text);
    void parseMaxUnassigned(const std::string& text);
    void setDefaultOutput();
};
