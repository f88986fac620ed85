#include "app/FileVersions.h"

#include "common/utils/StagedOutputFile.h"
#include "common/utils/file_utils.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace fs = std::filesystem;

const std::string FileVersions::DEFAULT_VERSIONS_JSON_FILENAME = "Versions.json";
const std::string FileVersions::FILE_VERSION = "1.0.0";
const std::string FileVersions::CELL_PROFILER_VERSION = "4.2.6";
const std::string FileVersions::RAW_CELL_STATS_CSV_VERSION = "1.1.0";
const std::string FileVersions::AVERAGE_NORM_WELL_STATS_CSV_VERSION = "1.0.1";

namespace {
constexpr int JSON_INDENT = 4;
}

fs::path FileVersions::getJsonFilename(const fs::path& directory) {
    return directory / DEFAULT_VERSIONS_JSON_FILENAME;
}

std::string FileVersions::renderVersionsJson() {
    // nlohmann::json keeps object keys in a sorted map, so two runs render
    // the same bytes.
    nlohmann::json record;
    record["FileVersion"] = FILE_VERSION;
    record["FileVersions"]["AverageNormWellStats.csv"] = AVERAGE_NORM_WELL_STATS_CSV_VERSION;
    record["FileVersions"]["RawCellStats.csv"] = RAW_CELL_STATS_CSV_VERSION;
    record["ProgramVersions"]["CellProfiler"] = CELL_PROFILER_VERSION;
    return record.dump(JSON_INDENT);
}

void FileVersions::exportVersionsJson(const fs::path& path) {
    // Created before the free-space check, so that a location that cannot be
    // written is the failure reported first.
    lumora::StagedOutputFile staged(path);
    if (const auto failure = staged.writeContents({})) {
        throw std::runtime_error(
            fmt::format("Failed to open file '{}' for writing: {}", path.string(), failure->reason()));
    }
    const std::string text = renderVersionsJson();
    if (!lumora::checkDiskSpace(path.parent_path().empty() ? fs::path(".") : path.parent_path(), text.size())) {
        throw std::runtime_error(fmt::format("Insufficient disk space to write {}", path.string()));
    }
    if (const auto failure = staged.writeContents(text)) {
        throw std::runtime_error(fmt::format("Failed to write {}: {}", path.string(), failure->reason()));
    }
    staged.commit();
}
