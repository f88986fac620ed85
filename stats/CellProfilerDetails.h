#pragma once

#include <cstdint>
#include <map>
#include <string>

// The column plan of one CellProfiler mode in the per-cell table: how many
// columns the mode has in all and, for the morphology modes, per imaging
// batch and target, so that a tile without a result for a pair still writes
// the right number of missing values.
class CellProfilerDetails {
public:
    // The number of columns planned for (batch, target); 0 for a pair the plan lacks.
    int32_t columnCount(const std::string& batch, const std::string& target) const;

    bool found = false; // at least one result contributed column names
    int32_t total = 0;
    std::map<std::string, std::map<std::string, int32_t>> columnCounts; // batch, then target
};
