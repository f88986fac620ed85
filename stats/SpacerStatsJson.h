#pragma once

#include "stats/SpacerStats.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumora {
class SpatialRunParameters;
}

// The "TargetStats" section of RunStats.json: a snapshot of the target-site
// branch, each site written once under its batch and once per well.
class SpacerStatsJson {
public:
    using RunParameters = std::shared_ptr<const lumora::SpatialRunParameters>;

    struct UnassignedSequenceJson {
        UnassignedSequenceJson(std::string sequence, uint64_t count) : sequence(std::move(sequence)), count(count) {}
        explicit UnassignedSequenceJson(const nlohmann::ordered_json& json);
        nlohmann::ordered_json ToJson() const;

        std::string sequence;
        uint64_t count = 0;
    };

    struct PolonyAssignmentStatsJson {
        explicit PolonyAssignmentStatsJson(const std::shared_ptr<SpacerStats::SpacerGroup>& site);
        explicit PolonyAssignmentStatsJson(const nlohmann::ordered_json& json);
        nlohmann::ordered_json ToJson() const;

        double percentAssigned = 0.0;
        double percentMismatch = 0.0;
        std::vector<UnassignedSequenceJson> unassignedSequences;
    };

    struct CellAssignmentStatsJson {
        // `siteReadCount` is the site's read count; without reads the
        // read-based values have no basis and become the placeholder.
        CellAssignmentStatsJson(const std::shared_ptr<SpacerStats::SpacerGroup>& site,
                                const RunParameters& runParameters, uint64_t siteReadCount);
        explicit CellAssignmentStatsJson(const nlohmann::ordered_json& json);
        nlohmann::ordered_json ToJson() const;

        double percentAssignedPureCells = 0.0;
        double percentAssignedMixedCells = 0.0;
        double percentUnassignedMixedCells = 0.0;
        double percentUnassignedLowCountCells = 0.0;
        double assignedCountsPerMM2 = 0.0;
        double meanAssignedCountPerCell = 0.0;
        double medianAbundantTargetCount = 0.0;
        double meanUniqueTargetsPerCell = 0.0;
        double extraCellularRatio = 0.0;
        double percentTargetDropout = 0.0;
    };

    struct SpacerGroupJson {
        // Takes the median of the site's most-read target counts, which
        // orders them partially in place.
        SpacerGroupJson(const std::shared_ptr<SpacerStats::SpacerGroup>& site, const RunParameters& runParameters);
        explicit SpacerGroupJson(const nlohmann::ordered_json& json);
        nlohmann::ordered_json ToJson() const;

        std::string name;
        PolonyAssignmentStatsJson polonyStats;
        CellAssignmentStatsJson cellStats;
    };

    struct WellJson {
        WellJson(const std::shared_ptr<SpacerStats::Well>& well, const RunParameters& runParameters);
        explicit WellJson(const nlohmann::ordered_json& json);
        nlohmann::ordered_json ToJson() const;

        std::string name;
        std::vector<SpacerGroupJson> spacerGroups;
    };

    struct BatchJson {
        BatchJson(const std::shared_ptr<SpacerStats::Batch>& batch, const RunParameters& runParameters);
        explicit BatchJson(const nlohmann::ordered_json& json);
        nlohmann::ordered_json ToJson() const;

        std::string name;
        std::vector<SpacerGroupJson> spacerGroups;
        std::vector<WellJson> wells;
    };

    // An absent tree gives no batches.
    SpacerStatsJson(const std::shared_ptr<SpacerStats::SpacerStats>& tree, const RunParameters& runParameters);
    explicit SpacerStatsJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json ToJson() const;

    std::vector<BatchJson> batches;
};
