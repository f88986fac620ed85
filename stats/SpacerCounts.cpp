#include "stats/SpacerCounts.h"

#include "results/OpsTileBatchStats.h"

void SpacerCounts::aggregateOpsTileBatchStats(const std::shared_ptr<const OpsTileBatchStats>& stats,
                                              const std::string& well, uint32_t cellIdBase) {
    auto& batch = batches[stats->batch];
    batch.name = stats->batch;
    auto& wellCounts = batch.wells[well];
    wellCounts.name = well;
    for (const auto& [siteName, site] : stats->spacerGroups) {
        for (const auto& [label, cell] : site.cells) {
            const uint32_t cellId = cellIdBase + label;
            auto& cellCounts = wellCounts.cells[cellId];
            cellCounts.cellId = cellId;
            auto& group = cellCounts.spacerGroups[siteName];
            group.name = siteName;
            for (const auto& [target, count] : cell.spacerCounts) {
                auto& spacer = group.spacers[target];
                spacer.name = target;
                spacer.count += count;
            }
        }
    }
}
