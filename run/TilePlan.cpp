/*
 * Derives one tile's job lists from the run's settings in the constructor and adds up the records
 * those jobs can hand over. Mask jobs follow the barcoding, imaging and OPS batches in that order;
 * the CellProfiler list stays empty unless CellProfiler runs.
 */
#include "run/TilePlan.h"

#include "common/haldenfiles/panel.h"
#include "run/RunSettings.h"

#include <stdexcept>

TilePlan::TilePlan(const RunSettings& settings, bool runsCellProfiler) {
    for (const auto& batch : settings.barcodingBatches) {
        maskJobList.push_back({JobKind::Barcoding, batch, {}, 1});
    }
    for (const auto& batch : settings.imagingBatches) {
        maskJobList.push_back({JobKind::IntensityQuant, batch, {}, 1});
    }
    for (const auto& batch : settings.opsBatches) {
        maskJobList.push_back({JobKind::Ops, batch, {}, 1});
    }
    if (!runsCellProfiler) {
        return;
    }
    cellProfilerJobList.push_back({JobKind::CellProfilerSizeShape, {}, {}, 1});
    const auto& targetNames = settings.panel->imagingBatch2TargetNames;
    for (const auto& batch : settings.imagingBatches) {
        const auto targets = targetNames.find(batch);
        if (targets == targetNames.end()) {
            throw std::runtime_error("No imaging targets in the panel for batch " + batch);
        }
        for (const auto& target : targets->second) {
            // Its full- and reduced-resolution measurements.
            cellProfilerJobList.push_back({JobKind::CellProfilerMorphology, batch, target, 2});
        }
    }
}

uint64_t TilePlan::recordsPerTile() const {
    // Starts at 1 for the tile's morphology record, which no listed job counts. One barcoding
    // batch, one imaging batch with two targets and CellProfiler on give 1 + 2 + 1 + 2 × 2 = 8.
    uint64_t records = 1;
    for (const auto* jobs : {&maskJobList, &cellProfilerJobList}) {
        for (const Job& job : *jobs) {
            records += job.records;
        }
    }
    return records;
}
