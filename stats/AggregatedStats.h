#pragma once

#include "common/haldenfiles/run_parameters.h"
#include "stats/AggregatedCellStats.h"
#include "stats/RunStats.h"
#include "stats/SpacerCounts.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CellBarcodeStats;
class CellMorphologyStats;
class OpsTileBatchStats;
class PolonyBarcodingStats;
class TileCytoStats;

namespace lumora {
class IndexingStats;
class RunConcurrency;
class Panel;
class SpacerManifest;
class SpatialRunManifest;
} // namespace lumora

// Everything the run-level writers read after the last drain: the run
// statistics tree, the per-cell table source and the per-cell target counts.
// Every record that can receive a result is laid out before the first one
// arrives, and every accumulation only adds, so the totals do not depend on
// the order in which tiles finish. Not thread-safe: the aggregator calls it
// only under its lock.
class AggregatedStats {
public:
    AggregatedStats(uint32_t maxUnassignedDemux, uint32_t maxUnassignedSpacer);

    void Initialize(const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters,
                    const std::shared_ptr<const lumora::Panel>& panel,
                    const std::shared_ptr<const lumora::SpatialRunManifest>& runManifest,
                    const std::vector<std::string>& tiles, const std::vector<std::string>& barcodingBatches,
                    const std::vector<std::string>& allBatches, const std::vector<std::string>& opsBatches);
    void InitializeCellStats(const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters,
                             const std::shared_ptr<const lumora::Panel>& panel, const std::vector<std::string>& tiles,
                             const std::vector<std::string>& allBatches,
                             const std::vector<std::string>& barcodingBatches,
                             const std::vector<std::string>& imagingBatches);

    // Accumulation of one result each; failures are std::out_of_range naming
    // the missing record.
    void DemuxBatchAccumulator(const std::shared_ptr<lumora::IndexingStats>& indexingStats, const std::string& batch,
                               const std::string& well);
    // The same with the record's unassigned sequences already collapsed by
    // `unassignedIndex1Counts`, which a job's thread can do outside the lock.
    void DemuxBatchAccumulator(const std::shared_ptr<lumora::IndexingStats>& indexingStats, const std::string& batch,
                               const std::string& well, DemuxStats::SequenceCounts::List unassignedIndex1);
    // The record's unassigned reads by index read 1 alone (reads that differ
    // only in index 2 share an entry), in byte order.
    static DemuxStats::SequenceCounts::List unassignedIndex1Counts(const lumora::IndexingStats& indexingStats);
    void AccumulateTileBatchCytoStats(const std::shared_ptr<const CellBarcodeStats>& matrix, const std::string& batch,
                                      const std::string& well, const std::string& tile, bool isBarcoding);
    void AccumulatePolonyBarcodingStats(const std::shared_ptr<const PolonyBarcodingStats>& polonies,
                                        const std::shared_ptr<const TileCytoStats>& tileCytoStats,
                                        const std::string& well, const std::string& tile, const std::string& batch,
                                        lumora::SpatialRunParameters::WellLayout wellLayout, uint32_t imageWidth,
                                        uint32_t imageHeight);
    // Assigned polonies inside the tile's well area, in cells and outside.
    struct PolonyDensityCounts {
        int64_t cellular = 0;
        int64_t extraCellular = 0;
    };
    // The counting part of the accumulation above, which reads no shared
    // state and so can run on a job's thread.
    static PolonyDensityCounts countPolonyDensity(const PolonyBarcodingStats* polonies, const std::string& tile,
                                                  lumora::SpatialRunParameters::WellLayout wellLayout,
                                                  uint32_t imageWidth, uint32_t imageHeight);
    void AccumulatePolonyBarcodingStats(const PolonyDensityCounts& counts,
                                        const std::shared_ptr<const TileCytoStats>& tileCytoStats,
                                        const std::string& well, const std::string& batch);
    void AccumulateTileCytoStats(const std::shared_ptr<const TileCytoStats>& tileCytoStats, const std::string& well,
                                 const std::shared_ptr<const lumora::Panel>& panel);
    void AccumulateTileCellMorphologyStats(const std::shared_ptr<const CellMorphologyStats>& morphology,
                                           const std::string& tile, const std::string& well, const std::string& label);
    void AccumulateTileBatchSpacerStats(const std::shared_ptr<OpsTileBatchStats>& record,
                                        const std::shared_ptr<const lumora::Panel>& panel,
                                        const std::shared_ptr<const lumora::SpacerManifest>& spacerManifest,
                                        const std::string& well, const std::string& tile, const std::string& batch,
                                        uint64_t numCells);

    std::shared_ptr<CytoStats::Well> getCytoWellStats(const std::string& well) const;
    std::shared_ptr<CytoStats::Batch> getCytoWellBatchStats(const std::string& well, const std::string& batch) const;
    std::shared_ptr<SpacerStats::Well> getWellBatchSpacerStats(const std::string& well, const std::string& batch) const;
    // These three answer null instead of failing.
    std::shared_ptr<DemuxStats::Batch> getDemuxBatch(const std::string& batch) const;
    static std::shared_ptr<DemuxStats::Well> getDemuxWell(const std::shared_ptr<DemuxStats::Batch>& batch,
                                                          const std::string& well);

    // Completes the tree once all results are in: roll-ups, denominators,
    // run-level cytometry and the OPS batches' target sites. Runs once; a
    // second call throws std::logic_error instead of adding the sums again.
    void PostProcess(const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters);
    // Merges each barcoding batch's unassigned sequence lists into one, side
    // by side as `concurrency` allows, ahead of the report that reads them.
    void mergeUnassignedSequences(const lumora::RunConcurrency& concurrency);
    // Hands over every barcoding batch's unassigned sequence counts, leaving
    // them empty: once the run report is written nothing reads them, and the
    // caller can free them away from the main thread.
    std::vector<DemuxStats::SequenceCounts> takeUnassignedSequences();
    void PostProcessDemuxStats();
    void PostProcessCytoStats(const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters);
    void PostProcessSpacerStats();

    std::shared_ptr<RunStats> runStats;
    std::shared_ptr<AggregatedCellStats> cellStats;
    std::shared_ptr<SpacerCounts> spacerCounts;
    uint32_t maxUnassignedDemux = 0;
    uint32_t maxUnassignedSpacer = 0;

private:
    bool postProcessed = false;
};
