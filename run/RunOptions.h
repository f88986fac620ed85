#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>

// The option values of one run with their defaults, as the command line set
// them: what the workspace, the run settings, the jobs and the statistics
// read. Read-only once parsed.
class RunOptions {
public:
    // The OPS tools looked up on PATH unless an option names them.
    static constexpr const char* DEFAULT_PLINTH_EXE = "plinth";
    static constexpr const char* DEFAULT_BOWTIE_EXE = "bowtie";
    static constexpr const char* DEFAULT_BOWTIE_BUILD_EXE = "bowtie-build";
    static constexpr const char* DEFAULT_SAMTOOLS_EXE = "samtools";

    uint64_t numThreads = 1;
    std::string logLevel = "info";
    std::string inputRemote;
    std::string outputRemote;
    std::string tileRegex;
    std::optional<std::regex> tilePattern; // tileRegex compiled, when one is given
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
    std::filesystem::path plinth = DEFAULT_PLINTH_EXE;
    std::filesystem::path bowtie = DEFAULT_BOWTIE_EXE;
    std::filesystem::path bowtieBuild = DEFAULT_BOWTIE_BUILD_EXE;
    std::filesystem::path samtools = DEFAULT_SAMTOOLS_EXE;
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
};
