/*
 * Carries the jobs' result records from many worker threads into one set of run statistics. Each
 * record enters a concurrent queue for its kind; a drain under the mutex later takes it out, finds
 * its tile's well through the run parameters and adds it to the shared statistics. Barcoding
 * records get part of that work done before they are queued. Since `tryAggregate` gives up when
 * the mutex is taken, a record can stay queued after its job's call, so a run needs a final
 * `aggregate` once the jobs are done.
 */
#include "stats/AsyncStatsAggregator.h"

#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_manifest.h"
#include "common/haldenfiles/run_parameters.h"
#include "results/BarcodingStats.h"
#include "results/CellProfilerStats.h"
#include "results/IntensityQuantStats.h"
#include "results/OpsTileBatchStats.h"
#include "results/TileCytoStats.h"
#include "run/RunOptions.h"
#include "run/RunSettings.h"
#include "stats/AggregatedStats.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

// The queues and lists hold shared pointers only, whose deleters were fixed
// where the records were made, so the record types need not be complete here.

namespace {

// Initial capacity for a queue: 200 tiles with 3 batches ask for 600 entries, and null settings
// ask for 0. It is only a hint, as `enqueue` allocates more room when needed.
size_t queueSize(const RunSettings* settings, size_t perTile) {
    return settings ? settings->tiles.size() * perTile : 0;
}

template <typename T>
const std::shared_ptr<T>& recordOf(const std::shared_ptr<T>& record) {
    return record;
}

// Picks the record out of a prepared item, so that `drain` serves both item kinds. A plain shared
// pointer has no `record` member, which removes this overload for it; the double parentheses make
// the return type a reference instead of a copy.
template <typename Prepared>
auto recordOf(const Prepared& prepared) -> decltype((prepared.record)) {
    return prepared.record;
}

// Being no template, this overload wins for tile cytometry records, and its empty result makes
// `drain` leave the batch out of the error message.
std::string batchOf(const TileCytoStats& /*record*/) {
    return {};
}

template <typename Record>
std::string batchOf(const Record& record) {
    return record.batch;
}

// Takes one record at a time and handles it completely before the next; a
// record whose folding throws is dropped and the rest stay queued. Whichever
// job drains meets the failure, so its message names the record's own kind
// (`kind`), tile and batch.
template <typename Item, typename Record, typename Fold>
void drain(moodycamel::ConcurrentQueue<Item>& queue, const char* kind, std::vector<Record>* keep, Fold fold,
           const std::function<void(const std::string&)>& folded) {
    // Reused for each dequeue, so the last record stays referenced until the next one overwrites
    // it or `drain` returns.
    Item item;
    while (queue.try_dequeue(item)) {
        try {
            fold(item);
        } catch (const std::exception& e) {
            const auto& record = *recordOf(item);
            const std::string batch = batchOf(record);
            throw std::runtime_error(fmt::format("folding the {} record of tile {}{} failed: {}", kind, record.tile,
                                                 batch.empty() ? "" : " batch " + batch, e.what()));
        }
        // Outside the `try`: an exception from the listener reaches the caller without the
        // record's kind and tile added. A record whose folding failed gets here neither for the
        // listener nor for the list.
        if (folded) {
            folded(recordOf(item)->tile);
        }
        if (keep != nullptr) {
            keep->push_back(recordOf(item));
        }
    }
}

template <typename T>
void handOver(moodycamel::ConcurrentQueue<T>& queue, T record) {
    if (!queue.enqueue(std::move(record))) {
        throw std::runtime_error("Failed to hand a result record to the statistics aggregation: out of memory");
    }
}

} // namespace

// The parameter is moved into the member of the same name, so the queue sizes must read
// `this->runSettings`. That works because the header declares `runSettings` ahead of the queues.
AsyncStatsAggregator::AsyncStatsAggregator(std::shared_ptr<const RunSettings> runSettings)
    : runSettings(std::move(runSettings)), tileCytoQueue(queueSize(this->runSettings.get(), 1)),
      barcodingQueue(
          queueSize(this->runSettings.get(), this->runSettings ? this->runSettings->barcodingBatches.size() : 0)),
      intensityQueue(
          queueSize(this->runSettings.get(), this->runSettings ? this->runSettings->imagingBatches.size() : 0)),
      cellProfilerQueue(
          queueSize(this->runSettings.get(), this->runSettings ? this->runSettings->imagingBatches.size() : 0)),
      opsQueue(queueSize(this->runSettings.get(), 1)) {
    // Without a run manifest `aggregatedStats` stays null and every `fold` returns at once, yet
    // the queues still drain and the listener and kept lists still work.
    const RunSettings* settings = this->runSettings.get();
    if (!settings || !settings->runManifest) {
        return;
    }
    const uint32_t maxUnassigned = settings->options ? static_cast<uint32_t>(settings->options->maxUnassigned)
                                                     : OpsTileBatchStats::DEFAULT_MAX_UNASSIGNED;
    aggregatedStats = std::make_shared<AggregatedStats>(maxUnassigned, maxUnassigned);
    // Laid out during construction, before any job can hand over a record.
    aggregatedStats->Initialize(settings->runParameters, settings->panel, settings->runManifest, settings->tiles,
                                settings->barcodingBatches, settings->allBatches, settings->opsBatches);
    aggregatedStats->InitializeCellStats(settings->runParameters, settings->panel, settings->tiles,
                                         settings->allBatches, settings->barcodingBatches, settings->imagingBatches);
}

// Does not drain: records still queued are released without being folded.
AsyncStatsAggregator::~AsyncStatsAggregator() = default;

void AsyncStatsAggregator::enqueue(std::shared_ptr<BarcodingStats> stats) {
    // Preparation has to come before the hand-over, because once queued the item may be taken by
    // another thread's drain.
    PreparedBarcodingStats prepared{std::move(stats), std::nullopt, std::nullopt};
    prepare(prepared);
    handOver(barcodingQueue, std::move(prepared));
}
void AsyncStatsAggregator::enqueue(std::shared_ptr<TileCytoStats> stats) {
    handOver(tileCytoQueue, std::move(stats));
}
void AsyncStatsAggregator::enqueue(std::shared_ptr<IntensityQuantStats> stats) {
    handOver(intensityQueue, std::move(stats));
}
void AsyncStatsAggregator::enqueue(std::shared_ptr<CellProfilerStats> stats) {
    handOver(cellProfilerQueue, std::move(stats));
}
void AsyncStatsAggregator::enqueue(std::shared_ptr<OpsTileBatchStats> stats) {
    handOver(opsQueue, std::move(stats));
}

void AsyncStatsAggregator::setFoldListener(std::function<void(const std::string& tile)> listener) {
    // Keeps the listener from being replaced in the middle of a drain. The mutex is not recursive,
    // so a listener must not call back into this method, `aggregate` or `tryAggregate`.
    const std::lock_guard<std::mutex> lock(mutex);
    foldListener = std::move(listener);
}

void AsyncStatsAggregator::tryAggregate() {
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (lock.owns_lock()) {
        drainQueues();
    }
}

// Stops at the first record that fails to fold; a further call resumes with the records behind it.
void AsyncStatsAggregator::aggregate() {
    const std::lock_guard<std::mutex> lock(mutex);
    drainQueues();
}

// The caller must hold `mutex`. An exception from one queue also leaves the later queues untouched
// until the next drain.
void AsyncStatsAggregator::drainQueues() {
    // Takes the item by non-const reference so that overload resolution can reach the barcoding
    // `fold`, which moves data out of it.
    auto foldInto = [this](auto& record) { fold(record); };
    const auto kept = [this](auto& list) { return keepDrainedRecords ? &list : nullptr; };
    drain(tileCytoQueue, "tile cytometry", kept(aggregatedTileCytoStats), foldInto, foldListener);
    drain(barcodingQueue, "barcoding", kept(aggregatedBarcodingStats), foldInto, foldListener);
    drain(intensityQueue, "intensity", kept(aggregatedIntensityStats), foldInto, foldListener);
    drain(cellProfilerQueue, "CellProfiler", kept(aggregatedCellProfilerStats), foldInto, foldListener);
    drain(opsQueue, "OPS", kept(aggregatedOpsStats), foldInto, foldListener);
}

void AsyncStatsAggregator::fold(const std::shared_ptr<TileCytoStats>& stats) {
    if (!aggregatedStats) {
        return;
    }
    const std::string well = runSettings->runParameters->getWell(stats->tile);
    // Looked up before the first accumulation, so a well missing from the manifest fails with
    // nothing added.
    const std::string label = runSettings->runManifest->location2Label.at(well);
    aggregatedStats->AccumulateTileCytoStats(stats, well, runSettings->panel);
    aggregatedStats->AccumulateTileCellMorphologyStats(stats->morphology, stats->tile, well, label);
}

// Runs on the job's thread without the lock, so it may write only to `prepared` and must not touch
// the contents of `aggregatedStats`.
void AsyncStatsAggregator::prepare(PreparedBarcodingStats& prepared) const {
    const BarcodingStats* stats = prepared.record.get();
    if (!aggregatedStats || stats == nullptr) {
        return;
    }
    const auto& runParameters = *runSettings->runParameters;
    // An exception escaping here would lose the record before it is queued. If the polony count
    // throws after the sequences were collapsed, both parts are cleared and `fold` does both
    // itself.
    try {
        if (stats->indexingStats) {
            prepared.unassignedIndex1 = AggregatedStats::unassignedIndex1Counts(*stats->indexingStats);
        }
        if (stats->tileCytoStats) {
            prepared.polonyDensity = AggregatedStats::countPolonyDensity(
                stats->polonyStats.get(), stats->tile, runParameters.wellLayout,
                static_cast<uint32_t>(runParameters.imageWidth), static_cast<uint32_t>(runParameters.imageHeight));
        }
    } catch (const std::exception&) {
        // Left to `fold`, which meets the same failure where the run expects it.
        prepared.unassignedIndex1.reset();
        prepared.polonyDensity.reset();
    }
}

void AsyncStatsAggregator::fold(PreparedBarcodingStats& prepared) {
    if (!aggregatedStats) {
        return;
    }
    const auto& stats = prepared.record;
    const auto& runParameters = *runSettings->runParameters;
    const std::string well = runParameters.getWell(stats->tile);
    // Tests whether the part was prepared, not whether it holds anything: an empty list from a
    // record with no unassigned reads still takes this branch. The move empties the list, so an
    // item can be folded only once.
    if (prepared.unassignedIndex1) {
        aggregatedStats->DemuxBatchAccumulator(stats->indexingStats, stats->batch, well,
                                               std::move(*prepared.unassignedIndex1));
    } else {
        aggregatedStats->DemuxBatchAccumulator(stats->indexingStats, stats->batch, well);
    }
    aggregatedStats->AccumulateTileBatchCytoStats(stats->cellBarcodeStats, stats->batch, well, stats->tile, true);
    if (prepared.polonyDensity) {
        aggregatedStats->AccumulatePolonyBarcodingStats(*prepared.polonyDensity, stats->tileCytoStats, well,
                                                        stats->batch);
    } else {
        // Must pass the same layout and image size as `prepare`, so that both branches count the
        // same polonies.
        aggregatedStats->AccumulatePolonyBarcodingStats(
            stats->polonyStats, stats->tileCytoStats, well, stats->tile, stats->batch, runParameters.wellLayout,
            static_cast<uint32_t>(runParameters.imageWidth), static_cast<uint32_t>(runParameters.imageHeight));
    }
}

void AsyncStatsAggregator::fold(const std::shared_ptr<IntensityQuantStats>& stats) {
    if (!aggregatedStats) {
        return;
    }
    const std::string well = runSettings->runParameters->getWell(stats->tile);
    // The final `false` marks the batch as not barcoding; otherwise this is the accumulation that
    // barcoding records use.
    aggregatedStats->AccumulateTileBatchCytoStats(stats->cellBarcodeStats, stats->batch, well, stats->tile, false);
}

void AsyncStatsAggregator::fold(const std::shared_ptr<CellProfilerStats>& stats) {
    if (!aggregatedStats) {
        return;
    }
    // Only the per-cell table takes CellProfiler results; the well look-up
    // still fails for a tile the run parameters do not place.
    runSettings->runParameters->getWell(stats->tile);
    aggregatedStats->cellStats->addCellProfilerStats(stats);
}

void AsyncStatsAggregator::fold(const std::shared_ptr<OpsTileBatchStats>& stats) {
    if (!aggregatedStats) {
        return;
    }
    // The well comes from the tile, as in the other folds, and a failed look-up stops the record
    // before anything is added.
    const std::string well = runSettings->runParameters->getWell(stats->tile);
    aggregatedStats->AccumulateTileBatchSpacerStats(stats, runSettings->panel, runSettings->spacerManifest, well,
                                                    stats->tile, stats->batch, stats->numCells);
}
