#pragma once

#include "results/ResultSink.h"
#include "stats/AggregatedStats.h"

#include <concurrentqueue/concurrentqueue.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class RunSettings;
class BarcodingStats;
class TileCytoStats;
class IntensityQuantStats;
class CellProfilerStats;
class OpsTileBatchStats;

// Collects the jobs' result records. Jobs hand a record over with `enqueue`
// (lock-free, never blocks) and then call `tryAggregate`; whichever worker
// takes the aggregation lock drains every queue, the others return at once.
// A worker's thread may run pieces of other jobs besides its own (the run's
// WorkSharing), but those pieces never hand over records: only a job's own
// thread calls `enqueue` and `tryAggregate`.
//
// The parts of a barcoding record's folding that read no shared state (its
// unassigned sequences turned into sorted index-1 text, its polonies counted
// against the well mask) are done by the job's thread in `enqueue`, so that
// the lock is held only for the additions.
//
// Draining takes the queues in the order tile cytometry, barcoding,
// intensity, CellProfiler, OPS, and folds each record into
// `aggregatedStats` (the run statistics, the per-cell table source and the
// target counts) when the settings carry a run manifest. A record whose
// folding fails is dropped, the error reaches the caller (naming the
// record's kind, tile and batch, as the caller may be another tile's job),
// and the records still queued stay for the next drain.
class AsyncStatsAggregator : public ResultSink {
public:
    explicit AsyncStatsAggregator(std::shared_ptr<const RunSettings> runSettings);
    ~AsyncStatsAggregator() override;
    AsyncStatsAggregator(const AsyncStatsAggregator&) = delete;
    AsyncStatsAggregator& operator=(const AsyncStatsAggregator&) = delete;

    // Each hand-over fails (std::runtime_error) only when the queue cannot
    // allocate room for the record, so that no result is lost unnoticed.
    void enqueue(std::shared_ptr<BarcodingStats> stats) override;
    void enqueue(std::shared_ptr<TileCytoStats> stats) override;
    void enqueue(std::shared_ptr<IntensityQuantStats> stats) override;
    void enqueue(std::shared_ptr<CellProfilerStats> stats) override;
    void enqueue(std::shared_ptr<OpsTileBatchStats> stats) override;

    // Drains all queues when the lock is free; returns at once otherwise.
    void tryAggregate() override;
    // Drains all queues, waiting for the lock.
    void aggregate();

    // Called with the record's tile after each record is folded in, under
    // the aggregation lock (so it must be quick). Set it before any job runs.
    void setFoldListener(std::function<void(const std::string& tile)> listener);

    // The statistics the records are folded into; null when the settings
    // have no run manifest. Filled under the aggregation lock while the jobs
    // run; its per-cell tile records are read meanwhile by the cell-table
    // stream, each once final (see AggregatedCellStats), and the rest of it
    // only once no job is running.
    std::shared_ptr<AggregatedStats> aggregatedStats;

    // With `keepDrainedRecords` set (tests inspecting what jobs handed over),
    // drained records are also kept in these lists; a run keeps none, so that
    // each record is released once it has been folded in. Read them only once
    // no job is running.
    bool keepDrainedRecords = false;
    std::vector<std::shared_ptr<TileCytoStats>> aggregatedTileCytoStats;
    std::vector<std::shared_ptr<BarcodingStats>> aggregatedBarcodingStats;
    std::vector<std::shared_ptr<IntensityQuantStats>> aggregatedIntensityStats;
    std::vector<std::shared_ptr<CellProfilerStats>> aggregatedCellProfilerStats;
    std::vector<std::shared_ptr<OpsTileBatchStats>> aggregatedOpsStats;

private:
    // A barcoding record with the parts of its folding done ahead; a part
    // left empty (not wanted, or its preparation failed) is done by `fold`,
    // which then reports any failure as it would without preparation.
    struct PreparedBarcodingStats {
        std::shared_ptr<BarcodingStats> record;
        std::optional<DemuxStats::SequenceCounts::List> unassignedIndex1;
        std::optional<AggregatedStats::PolonyDensityCounts> polonyDensity;
    };

    void prepare(PreparedBarcodingStats& prepared) const;
    void drainQueues();
    void fold(const std::shared_ptr<TileCytoStats>& stats);
    void fold(PreparedBarcodingStats& prepared);
    void fold(const std::shared_ptr<IntensityQuantStats>& stats);
    void fold(const std::shared_ptr<CellProfilerStats>& stats);
    void fold(const std::shared_ptr<OpsTileBatchStats>& stats);

    std::shared_ptr<const RunSettings> runSettings;
    std::function<void(const std::string& tile)> foldListener;
    std::mutex mutex;
    moodycamel::ConcurrentQueue<std::shared_ptr<TileCytoStats>> tileCytoQueue;
    moodycamel::ConcurrentQueue<PreparedBarcodingStats> barcodingQueue;
    moodycamel::ConcurrentQueue<std::shared_ptr<IntensityQuantStats>> intensityQueue;
    moodycamel::ConcurrentQueue<std::shared_ptr<CellProfilerStats>> cellProfilerQueue;
    moodycamel::ConcurrentQueue<std::shared_ptr<OpsTileBatchStats>> opsQueue;
};
