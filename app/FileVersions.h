#pragma once

#include <filesystem>
#include <string>

// `Versions.json`: the format versions of the output files that carry none
// of their own, and the version of the CellProfiler whose project files the
// program ships.
class FileVersions {
public:
    static const std::string DEFAULT_VERSIONS_JSON_FILENAME;
    static const std::string FILE_VERSION;
    static const std::string CELL_PROFILER_VERSION;
    static const std::string RAW_CELL_STATS_CSV_VERSION;
    static const std::string AVERAGE_NORM_WELL_STATS_CSV_VERSION;

    static std::filesystem::path getJsonFilename(const std::filesystem::path& directory);

    // The record as written: keys sorted at every level, indented by 4, no
    // final newline. It depends on nothing of the run.
    static std::string renderVersionsJson();

    // Replaces any existing file (one written by the antibody screen kit
    // report script included) with the record.
    static void exportVersionsJson(const std::filesystem::path& path);
};
