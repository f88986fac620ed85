#pragma once

#include "stats/SpacerCounts.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumora {
class SpatialRunParameters;
}

// TargetCounts.json: per OPS batch, well and cell the aligned reads of each
// target. Every listed batch has every well of the listed tiles, also
// without results; the target-site level is folded into the targets.
class SpacerCountsJson {
public:
    static constexpr const char* FILE_VERSION = "1.0.0";
    static constexpr const char* DEFAULT_FILENAME = "TargetCounts.json";

    // A batch or well of the counts that the lists do not hold fails with
    // std::out_of_range.
    SpacerCountsJson(std::vector<std::string> opsBatches, std::vector<std::string> tiles,
                     const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters,
                     const std::shared_ptr<const SpacerCounts>& spacerCounts, const std::string& analysisId);

    nlohmann::ordered_json toJson() const;
    // Compact, no final newline. Fails as JsonUtils::writeTextFile.
    void exportJson(const std::filesystem::path& path) const;
    static std::filesystem::path getFilename(const std::filesystem::path& directory);

    std::string analysisId;
    std::string analysisVersion;
    std::string runId;
    std::string runName;
    // The counts of every listed batch and well, the empty ones included.
    std::map<std::string, SpacerCounts::BatchCounts> batches;
};
