#pragma once

#include <memory>

class BarcodingStats;
class CellProfilerStats;
class IntensityQuantStats;
class OpsTileBatchStats;
class TileCytoStats;

// Where the tile jobs hand their result records. The statistics stage's
// aggregator implements it; the jobs know only this, so that they depend on
// the records and not on how the records are folded together. Every call may
// come from any worker thread at the same time.
class ResultSink {
public:
    virtual ~ResultSink() = default;

    // Takes a complete record; fails (std::runtime_error) only when the
    // record cannot be kept, so that no result is lost unnoticed.
    virtual void enqueue(std::shared_ptr<BarcodingStats> stats) = 0;
    virtual void enqueue(std::shared_ptr<TileCytoStats> stats) = 0;
    virtual void enqueue(std::shared_ptr<IntensityQuantStats> stats) = 0;
    virtual void enqueue(std::shared_ptr<CellProfilerStats> stats) = 0;
    virtual void enqueue(std::shared_ptr<OpsTileBatchStats> stats) = 0;

    // Folds what has been handed over when no other thread is doing so;
    // never waits.
    virtual void tryAggregate() = 0;
};
