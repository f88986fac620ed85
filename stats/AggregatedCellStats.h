#pragma once

#include "stats/RawCellTileStats.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CellProfilerStats;

namespace lumora {
class Panel;
}

// Source of the per-cell table: one tile record per tile of the run, filled
// by the aggregation's drains under the aggregation lock, on whichever worker
// drains. The table's writer (RawCellTableWriter) reads a tile's record once
// the aggregation has reported all of its records folded in, after which no
// drain touches it again; the other tiles go on being filled meanwhile. In a
// run with CellProfiler that is after the last drain.
class AggregatedCellStats {
public:
    AggregatedCellStats(std::shared_ptr<const lumora::Panel> panel, std::vector<std::string> tiles,
                        std::vector<std::string> allBatches, std::vector<std::string> barcodingBatches,
                        std::vector<std::string> imagingBatches);

    // One tile record per tile, numbered by its position in `tiles`.
    void initialize();

    uint32_t getCellCount() const;
    // Targets over the batches of `allBatches` the panel knows; a capacity hint.
    uint32_t getTargetBatchCount() const;
    // Fails with std::out_of_range for a batch the panel lacks.
    uint32_t getTargetCount(const std::string& batch) const;

    // Files a CellProfiler result under its tile, and under its batch and
    // target for the morphology modes; a later result for the same slot
    // replaces the earlier one. A tile the run lacks is std::out_of_range;
    // an unknown mode fails with "Unsupported cellprofiler stats mode".
    void addCellProfilerStats(const std::shared_ptr<const CellProfilerStats>& stats);

    std::shared_ptr<const lumora::Panel> panel;
    std::vector<std::string> allBatches;
    std::vector<std::string> barcodingBatches;
    std::vector<std::string> imagingBatches;
    std::vector<std::string> tiles;
    std::map<std::string, std::shared_ptr<RawCellTileStats>> tileStats;
};
