#include "stats/AsyncStatsAggregator.h"

#include "app/RunSettings.h"

#include <utility>

// The queues and lists hold shared pointers only, whose deleters were fixed
// where the records were made, so the record types need not be complete here.

namespace {

size_t queueSize(const RunSettings* settings, size_t perTile) {
    return settings ? settings->tiles.size() * perTile : 0;
}

template <typename T>
void drain(moodycamel::ConcurrentQueue<T>& queue, std::vector<T>& into) {
    T record;
    while (queue.try_dequeue(record)) {
        into.push_back(std::move(record));
    }
}

} // namespace

AsyncStatsAggregator::AsyncStatsAggregator(std::shared_ptr<const RunSettings> runSettings)
    : runSettings(std::move(runSettings)),
      tileCytoQueue(queueSize(this->runSettings.get(), 1)),
      barcodingQueue(queueSize(this->runSettings.get(),
                               this->runSettings ? this->runSettings->barcodingBatches.size() : 0)),
      intensityQueue(queueSize(this->runSettings.get(),
                               this->runSettings ? this->runSettings->imagingBatches.size() : 0)),
      cellProfilerQueue(queueSize(this->runSettings.get(),
                                  this->runSettings ? this->runSettings->imagingBatches.size() : 0)),
      opsQueue(queueSize(this->runSettings.get(), 1)) {}

AsyncStatsAggregator::~AsyncStatsAggregator() = default;

void AsyncStatsAggregator::enqueue(std::shared_ptr<BarcodingStats> stats) { barcodingQueue.enqueue(std::move(stats)); }
void AsyncStatsAggregator::enqueue(std::shared_ptr<TileCytoStats> stats) { tileCytoQueue.enqueue(std::move(stats)); }
void AsyncStatsAggregator::enqueue(std::shared_ptr<IntensityQuantStats> stats) {
    intensityQueue.enqueue(std::move(stats));
}
void AsyncStatsAggregator::enqueue(std::shared_ptr<CellProfilerStats> stats) {
    cellProfilerQueue.enqueue(std::move(stats));
}
void AsyncStatsAggregator::enqueue(std::shared_ptr<OpsTileBatchStats> stats) { opsQueue.enqueue(std::move(stats)); }

void AsyncStatsAggregator::tryAggregate() {
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (lock.owns_lock()) {
        drainQueues();
    }
}

void AsyncStatsAggregator::aggregate() {
    const std::lock_guard<std::mutex> lock(mutex);
    drainQueues();
}

void AsyncStatsAggregator::drainQueues() {
    drain(tileCytoQueue, aggregatedTileCytoStats);
    drain(barcodingQueue, aggregatedBarcodingStats);
    drain(intensityQueue, aggregatedIntensityStats);
    drain(cellProfilerQueue, aggregatedCellProfilerStats);
    drain(opsQueue, aggregatedOpsStats);
}
