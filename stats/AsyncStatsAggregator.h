#pragma once

#include <concurrentqueue/concurrentqueue.h>

#include <memory>
#include <mutex>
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
//
// Folding the records into the run statistics and the per-cell table is not
// built yet: draining only moves the records, kind by kind in the order
// tile cytometry, barcoding, intensity, CellProfiler, OPS, into the
// `aggregated*` lists below.
class AsyncStatsAggregator {
public:
    explicit AsyncStatsAggregator(std::shared_ptr<const RunSettings> runSettings);
    ~AsyncStatsAggregator();
    AsyncStatsAggregator(const AsyncStatsAggregator&) = delete;
    AsyncStatsAggregator& operator=(const AsyncStatsAggregator&) = delete;

    void enqueue(std::shared_ptr<BarcodingStats> stats);
    void enqueue(std::shared_ptr<TileCytoStats> stats);
    void enqueue(std::shared_ptr<IntensityQuantStats> stats);
    void enqueue(std::shared_ptr<CellProfilerStats> stats);
    void enqueue(std::shared_ptr<OpsTileBatchStats> stats);

    // Drains all queues when the lock is free; returns at once otherwise.
    void tryAggregate();
    // Drains all queues, waiting for the lock.
    void aggregate();

    // Records drained so far; read them only once no job is running.
    std::vector<std::shared_ptr<TileCytoStats>> aggregatedTileCytoStats;
    std::vector<std::shared_ptr<BarcodingStats>> aggregatedBarcodingStats;
    std::vector<std::shared_ptr<IntensityQuantStats>> aggregatedIntensityStats;
    std::vector<std::shared_ptr<CellProfilerStats>> aggregatedCellProfilerStats;
    std::vector<std::shared_ptr<OpsTileBatchStats>> aggregatedOpsStats;

private:
    void drainQueues();

    std::shared_ptr<const RunSettings> runSettings;
    std::mutex mutex;
    moodycamel::ConcurrentQueue<std::shared_ptr<TileCytoStats>> tileCytoQueue;
    moodycamel::ConcurrentQueue<std::shared_ptr<BarcodingStats>> barcodingQueue;
    moodycamel::ConcurrentQueue<std::shared_ptr<IntensityQuantStats>> intensityQueue;
    moodycamel::ConcurrentQueue<std::shared_ptr<CellProfilerStats>> cellProfilerQueue;
    moodycamel::ConcurrentQueue<std::shared_ptr<OpsTileBatchStats>> opsQueue;
};
