#pragma once

#include "stats/CytoStatsJson.h"
#include "stats/DemuxStatsJson.h"
#include "stats/RunStats.h"
#include "stats/SpacerStatsJson.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace lumora {
class SpatialRunParameters;
}

// RunStats.json: the run's identity and the demultiplexing, cytometry and
// target-site sections, built once from the post-processed statistics and
// holding copies only.
class RunStatsJson {
public:
    static constexpr const char* FILE_VERSION = "1.2.0";
    static constexpr const char* DEFAULT_FILENAME = "RunStats.json";

    // The demultiplexing and cytometry trees must be present; an absent
    // target-site tree counts as empty. Taking the medians orders the
    // tree's value lists partially in place.
    RunStatsJson(const std::shared_ptr<RunStats>& runStats,
                 const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters,
                 const std::string& analysisId);
    // Reads a file that Export wrote; nulls come back as NaN.
    explicit RunStatsJson(const std::filesystem::path& file);

    nlohmann::ordered_json ToJson() const;
    // Indented by four, one final newline. Fails with "Insufficient disk
    // space to write {}" before touching the file, and when the file cannot
    // be opened or written.
    void Export(const std::filesystem::path& file) const;
    static std::filesystem::path GetFilename(const std::filesystem::path& directory);

    std::string analysisId;
    std::string analysisVersion;
    std::string fileVersion;
    std::string flowCellId;
    std::string runId;
    std::string runName;
    DemuxStatsJson demuxStats;
    CytoStatsJson cytoStats;
    SpacerStatsJson targetStats;

private:
    explicit RunStatsJson(const nlohmann::ordered_json& json);
};
