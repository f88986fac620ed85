/*
 * Keeps one record per tile, keyed by tile name, and files CellProfiler results into it. The
 * constructor only stores the lists, so initialize() has to run before a result is filed: the tile
 * is looked up, not created. The counts are worked out on each call from the tile records and the
 * panel.
 */
#include "stats/AggregatedCellStats.h"

#include "common/haldenfiles/panel.h"
#include "results/CellProfilerStats.h"

#include <stdexcept>
#include <utility>

AggregatedCellStats::AggregatedCellStats(std::shared_ptr<const lumora::Panel> panel, std::vector<std::string> tiles,
                                         std::vector<std::string> allBatches, std::vector<std::string> barcodingBatches,
                                         std::vector<std::string> imagingBatches)
    : panel(std::move(panel)), allBatches(std::move(allBatches)), barcodingBatches(std::move(barcodingBatches)),
      imagingBatches(std::move(imagingBatches)), tiles(std::move(tiles)) {}

void AggregatedCellStats::initialize() {
    for (size_t i = 0; i < tiles.size(); ++i) {
        // The position in `tiles` becomes the tile's index, from which AggregatedStats derives the
        // base of the tile's cell ids, so the order of `tiles` decides those ids.
        auto tile = std::make_shared<RawCellTileStats>(static_cast<uint32_t>(i));
        tileStats[tiles[i]] = tile;
        tile->Initialize(*panel, barcodingBatches, imagingBatches);
    }
}

uint32_t AggregatedCellStats::getCellCount() const {
    uint64_t count = 0;
    for (const auto& [name, tile] : tileStats) {
        count += tile->CellCount();
    }
    return static_cast<uint32_t>(count);
}

uint32_t AggregatedCellStats::getTargetBatchCount() const {
    uint64_t count = 0;
    for (const auto& batch : allBatches) {
        const auto targets = panel->batch2Targets.find(batch);
        if (targets != panel->batch2Targets.end()) {
            count += targets->second.size();
        }
    }
    return static_cast<uint32_t>(count);
}

uint32_t AggregatedCellStats::getTargetCount(const std::string& batch) const {
    return static_cast<uint32_t>(panel->batch2Targets.at(batch).size());
}

void AggregatedCellStats::addCellProfilerStats(const std::shared_ptr<const CellProfilerStats>& stats) {
    RawCellTileStats& tile = *tileStats.at(stats->tile);
    switch (stats->mode) {
    case CellProfilerStats::Mode::SizeShape:
        tile.sizeShape = stats;
        return;
    case CellProfilerStats::Mode::Morphology:
        tile.morphologyStats[stats->batch][stats->target] = stats;
        return;
    case CellProfilerStats::Mode::MorphologyMinRes:
        tile.minResStats[stats->batch][stats->target] = stats;
        return;
    }
    // Reached only by a mode value outside the three cases, since each of them returns.
    throw std::runtime_error("Unsupported cellprofiler stats mode");
}
