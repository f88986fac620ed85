#pragma once

#include "common/demultiplexing/demultiplexer.h"
#include "common/demultiplexing/indexing_stats.h"
#include "common/haldenfiles/locations.h"
#include "results/CellBarcodeStats.h"
#include "results/PolonyBarcodingStats.h"
#include "results/SegmentationMask.h"
#include "results/TileCytoStats.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The barcoding result of one tile and batch, handed to the statistics once
// complete: the indexing statistics summed over the tile's Z planes, the
// polonies with their cells, the per-cell counts by target row (row s is
// demultiplexer sample s, row 0 the polonies that matched no target) and the
// tile's confluency record.
class BarcodingStats {
public:
    // `polonyPool`: where the polony list's buffer comes from (none: allocated plainly).
    BarcodingStats(std::string tile, std::string batch, uint64_t numCells, uint64_t numTargets, bool hasNuclearMask,
                   std::shared_ptr<lumora::BufferPool<PolonyBarcodingData>> polonyPool = nullptr);

    // Adds one demultiplexed Z plane: every polony that passed the filter is
    // listed with the cell under it, and counted when it lies on a cell.
    // `locations` are the plane's polony locations (null counts as a
    // mismatch); either mask may be null.
    void updateZTile(const lumora::Demultiplexer::Output& output, const lumora::Locations* locations,
                     const lumora::CellMask* cellMask, const lumora::NuclearMask* nuclearMask, uint64_t zIndex);
    // The polony-to-cell step of updateZTile on plain arrays: `samples` holds
    // one sample number per polony, `locations` its (x, y) pair in cell-mask
    // pixels. `cellMask` may be null (no polony lies on a cell).
    void assignPolonies(const std::vector<uint16_t>& samples, const float* locations, const lumora::CellMask* cellMask,
                        const lumora::NuclearMask* nuclearMask, uint64_t zIndex);
    // Sums another plane's indexing statistics into `indexingStats`.
    void accumulateIndexingStats(const lumora::IndexingStats& other);

    // A location in cell-mask pixels: location + 0.5 truncated toward zero,
    // clamped to 16 bits (NaN counts as the far negative edge, outside).
    static int16_t toMaskCoordinate(float location);

    std::string tile;
    std::string batch;
    uint64_t numCells = 0;
    uint64_t numTargets = 0;
    bool hasNuclearMask = false;
    std::shared_ptr<lumora::IndexingStats> indexingStats;
    std::shared_ptr<PolonyBarcodingStats> polonyStats;
    std::shared_ptr<CellBarcodeStats> cellBarcodeStats;
    std::shared_ptr<TileCytoStats> tileCytoStats;
};
