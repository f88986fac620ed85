#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class SpacerCounts;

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

    struct Spacer {
        std::string name;
        std::string targetSite;
        uint64_t count = 0;
    };
    struct CellCounts {
        uint32_t cellId = 0;
        std::map<std::string, Spacer> targets;
    };
    struct WellCounts {
        std::string name;
        std::map<uint32_t, CellCounts> cells;
    };
    struct BatchCounts {
        std::string name;
        std::map<std::string, WellCounts> wells;
    };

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
    std::map<std::string, BatchCounts> batches;
};
