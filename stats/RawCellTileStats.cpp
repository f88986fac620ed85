#include "stats/RawCellTileStats.h"

#include "common/haldenfiles/panel.h"
#include "results/CellMorphologyStats.h"
#include "results/CellProfilerStats.h"
#include "stats/CellProfilerDetails.h"

void RawCellTileStats::Initialize(const lumora::Panel& panel, const std::vector<std::string>& barcodingBatches,
                                  const std::vector<std::string>& imagingBatches) {
    counts.clear();
    morphologyStats.clear();
    minResStats.clear();
    opsStats.clear();
    for (const auto& batch : barcodingBatches) {
        counts[batch] = nullptr;
    }
    for (const auto& batch : imagingBatches) {
        counts[batch] = nullptr;
        auto& morphologyTargets = morphologyStats[batch];
        auto& minResTargets = minResStats[batch];
        morphologyTargets.clear();
        minResTargets.clear();
        for (const auto& target : panel.imagingBatch2TargetNames.at(batch)) {
            morphologyTargets[target] = nullptr;
            minResTargets[target] = nullptr;
        }
    }
    // Every OPS batch of the panel, also one the batch filter removed, so
    // that the table's OPS columns do not depend on the filter.
    for (const auto& batch : panel.opsBatches) {
        opsStats[batch.name] = nullptr;
    }
}

uint64_t RawCellTileStats::CellCount() const {
    return morphology ? morphology->size() : 0;
}

void RawCellTileStats::AppendBatchTargetColumnCountNames(std::vector<std::string> batches, const lumora::Panel& panel,
                                                         const std::string& targetSuffix,
                                                         const std::string& batchSuffix,
                                                         std::vector<std::string>& names) {
    for (const auto& batch : batches) {
        for (const auto& target : panel.batch2Targets.at(batch)) {
            names.push_back(target.target + targetSuffix + "." + batch + batchSuffix);
        }
    }
}

std::shared_ptr<CellProfilerDetails> RawCellTileStats::AppendCellProfilerSizeShapeColumnNames(
    const std::string& suffix, std::vector<std::string>& names) const {
    if (!sizeShape) {
        return nullptr;
    }
    const std::vector<std::string> columns = sizeShape->getColumns();
    if (columns.empty()) {
        return nullptr;
    }
    for (const auto& column : columns) {
        names.push_back(column + suffix);
    }
    auto details = std::make_shared<CellProfilerDetails>();
    details->found = true;
    // The names, not the record's own width, size the plan: the header and
    // every row must agree on the number of columns.
    details->total = static_cast<int32_t>(columns.size());
    return details;
}
