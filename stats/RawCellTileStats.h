#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CellBarcodeStats;
class CellProfilerDetails;
class CellMorphologyStats;
class CellProfilerStats;
class OpsTileBatchStats;

namespace lumora {
class Panel;
}

// The result records of one tile, filed by batch and target for the per-cell
// table. The aggregation only stores shared references here; the table
// writers read them after the last drain.
class RawCellTileStats {
public:
    explicit RawCellTileStats(uint32_t tileIndex) : tileIndex(tileIndex) {}

    // Gives every tile the same keys, all null, so that the tables have the
    // same columns whichever results arrive.
    void Initialize(const lumora::Panel& panel, const std::vector<std::string>& barcodingBatches,
                    const std::vector<std::string>& imagingBatches);

    // Cells of the tile: the morphology's records, 0 until it arrives.
    uint64_t CellCount() const;

    // Appends, per batch and per panel target of it, target + targetSuffix +
    // "." + batch + batchSuffix. A batch the panel lacks is std::out_of_range.
    static void AppendBatchTargetColumnCountNames(std::vector<std::string> batches, const lumora::Panel& panel,
                                                  const std::string& targetSuffix, const std::string& batchSuffix,
                                                  std::vector<std::string>& names);

    // Appends the size-shape column names (each + suffix) and returns their
    // plan; null, appending nothing, while the tile has no size-shape names.
    std::shared_ptr<CellProfilerDetails> AppendCellProfilerSizeShapeColumnNames(const std::string& suffix,
                                                                                std::vector<std::string>& names) const;

    std::string well;
    std::string wellLabel;
    uint32_t tileIndex = 0; // position of the tile in the run's tile list
    std::shared_ptr<const CellMorphologyStats> morphology;
    std::shared_ptr<const CellProfilerStats> sizeShape;
    std::map<std::string, std::shared_ptr<const CellBarcodeStats>> counts;
    std::map<std::string, std::map<std::string, std::shared_ptr<const CellProfilerStats>>> morphologyStats;
    std::map<std::string, std::map<std::string, std::shared_ptr<const CellProfilerStats>>> minResStats;
    std::map<std::string, std::shared_ptr<const OpsTileBatchStats>> opsStats;
};
