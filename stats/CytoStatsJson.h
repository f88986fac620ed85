#pragma once

#include "stats/CytoStats.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumora {
class SpatialRunParameters;
}

// The "CytoStats" section of RunStats.json: a snapshot of the cytometry
// branch with every ratio, density and diameter computed once. The readers
// take fewer keys than are written; the members of the others stay 0.
class CytoStatsJson {
public:
    using RunParameters = std::shared_ptr<const lumora::SpatialRunParameters>;

    struct ControlTargetJson {
        ControlTargetJson(const std::shared_ptr<CytoStats::ControlTarget>& target, const RunParameters& runParameters);
        explicit ControlTargetJson(const nlohmann::ordered_json& json);
        nlohmann::ordered_json ToJson() const;

        std::string name;
        std::string controlType;
        double meanAssignedCountPerCell = 0.0;
        double assignedCountPerMM2 = 0.0;
    };

    struct AntibodyTargetJson {
        AntibodyTargetJson(const std::shared_ptr<CytoStats::AntibodyTarget>& target,
                           const RunParameters& runParameters);
        explicit AntibodyTargetJson(const nlohmann::ordered_json& json);
        nlohmann::ordered_json ToJson() const;

        std::string name;
        std::string manifestLabel;
        double meanAssignedCountPerCell = 0.0;
        double assignedCountPerMM2 = 0.0;
        double nuclearFraction = 0.0;
    };

    struct BatchJson {
        BatchJson(const std::shared_ptr<CytoStats::Batch>& batch, const RunParameters& runParameters);
        explicit BatchJson(const nlohmann::ordered_json& json);
        nlohmann::ordered_json ToJson() const;

        std::string name;
        double meanAssignedCountPerCell = 0.0;
        double assignedCountsPerMM2 = 0.0;
        double extraCellularRatio = 0.0;
        std::vector<ControlTargetJson> controlTargets;
        std::vector<AntibodyTargetJson> antibodyTargets;
    };

    struct WellJson {
        // Takes the median of the well's cell areas, which orders them partially in place.
        WellJson(const std::shared_ptr<CytoStats::Well>& well, const RunParameters& runParameters);
        explicit WellJson(const nlohmann::ordered_json& json);
        nlohmann::ordered_json ToJson() const;

        std::string name;
        uint64_t cellCount = 0;
        double percentConfluency = 0.0;
        double percentNucleatedCells = 0.0;
        double assignedCountsPerMM2 = 0.0;
        double medianCellDiameter = 0.0;
        double meanAssignedBarcodingCountPerCell = 0.0;
        std::vector<BatchJson> batches;
    };

    CytoStatsJson(const std::shared_ptr<CytoStats::CytoStats>& tree, const RunParameters& runParameters);
    explicit CytoStatsJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json ToJson() const;

    double percentConfluency = 0.0;
    double percentNucleatedCells = 0.0;
    uint64_t cellCount = 0;
    double averageAssignedCountsPerMM2 = 0.0;
    std::vector<WellJson> wells;
};
