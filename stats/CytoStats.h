#pragma once

#include "stats/CountRatio.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumora {
class SpatialRunParameters;
}

// Cytometry branch of the run statistics: per well and, within it, per batch,
// with the batch's control targets and custom antibody targets.
namespace CytoStats {

struct ControlTarget {
    ControlTarget() = default;
    ControlTarget(std::string name, std::string controlType, uint64_t index)
        : index(index), name(std::move(name)), controlType(std::move(controlType)) {}

    uint64_t index = 0; // row of the target in the tile count matrices
    std::string name;
    std::string controlType;
    CountRatio meanAssignedCountPerCell;
    CountRatio assignedCountPerMM2;
};

struct AntibodyTarget {
    AntibodyTarget() = default;
    AntibodyTarget(std::string name, std::string manifestLabel, uint64_t index)
        : index(index), name(std::move(name)), manifestLabel(std::move(manifestLabel)) {}

    uint64_t index = 0;
    std::string name;
    std::string manifestLabel;
    CountRatio meanAssignedCountPerCell;
    CountRatio assignedCountPerMM2;
    CountRatio nuclearFraction;
};

struct Batch {
    Batch() = default;
    explicit Batch(std::string name) : name(std::move(name)) {}

    std::string name;
    CountRatio meanAssignedCountPerCell;
    CountRatio assignedCountsPerMM2;
    CountRatio cellularDensity;
    CountRatio extraCellularDensity;
    std::map<std::string, std::shared_ptr<ControlTarget>> controlTargets;
    std::map<std::string, std::shared_ptr<AntibodyTarget>> antibodyTargets;
};

struct Well {
    Well() = default;
    explicit Well(std::string name) : name(std::move(name)) {}

    std::string name;
    CountRatio percentConfluency;
    CountRatio percentNucleatedCells;
    uint64_t cellCount = 0;
    CountRatio meanAssignedBarcodingCountPerCell;
    CountRatio assignedCountsPerMM2;
    bool cellAreasSorted = false; // set once the median was taken
    std::vector<uint32_t> cellAreas;
    std::map<std::string, std::shared_ptr<Batch>> batches;
};

struct CytoStats {
    CountRatio percentConfluency;
    CountRatio percentNucleatedCells;
    uint64_t cellCount = 0;
    double averageAssignedCountsPerMM2 = 0.0;
    std::map<std::string, std::shared_ptr<Well>> wells;
};

// Diameter in micrometres of a circle of `area` pixels; NaN for a negative area.
double CellArea2DiameterMicrons(double area, const lumora::SpatialRunParameters& runParameters);

} // namespace CytoStats
