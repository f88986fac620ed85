#pragma once

#include "stats/CountRatio.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Target-site branch of the run statistics: per OPS batch its target sites,
// and its wells with the target sites of each well.
namespace SpacerStats {

struct UnassignedSequence {
    UnassignedSequence() = default;
    UnassignedSequence(std::string sequence, uint64_t count) : sequence(std::move(sequence)), count(count) {}

    std::string sequence;
    uint64_t count = 0;
};

struct SpacerGroup {
    SpacerGroup() = default;
    SpacerGroup(std::string name, uint64_t maxUnassigned) : name(std::move(name)), maxUnassigned(maxUnassigned) {}

    std::string name;
    CountRatio percentAssigned;
    CountRatio percentMismatch;
    uint64_t maxUnassigned = 0;
    std::map<std::string, std::shared_ptr<UnassignedSequence>> unassignedSequences;
    CountRatio percentAssignedPureCells;
    CountRatio percentAssignedMixedCells;
    CountRatio percentUnassignedMixedCells;
    CountRatio percentUnassignedLowCountCells;
    CountRatio assignedCountsPerMM2;
    CountRatio meanAssignedCountPerCell;
    CountRatio cellularDensity;
    CountRatio extraCellularDensity;
    bool abundantCountsSorted = false; // set once the median was taken
    std::vector<uint32_t> abundantTargetCounts;
    CountRatio uniqueTargetsPerCell;
    uint32_t numTargets = 0;
    std::set<std::string> assignedTargets;
};

struct Well {
    Well() = default;
    explicit Well(std::string name) : name(std::move(name)) {}

    std::string name;
    std::map<std::string, std::shared_ptr<SpacerGroup>> spacerGroups;
};

struct Batch {
    Batch() = default;
    explicit Batch(std::string name) : name(std::move(name)) {}

    std::string name;
    std::map<std::string, std::shared_ptr<SpacerGroup>> spacerGroups;
    std::map<std::string, std::shared_ptr<Well>> wells;
};

struct SpacerStats {
    std::map<std::string, std::shared_ptr<Batch>> batches;
};

// The `limit` most frequent sequences, most frequent first, in the same
// selection order as the demultiplexing report.
std::vector<std::pair<std::string, uint64_t>> sortedUnassignedSequences(
    const std::map<std::string, std::shared_ptr<UnassignedSequence>>& sequences, uint64_t limit);

} // namespace SpacerStats
