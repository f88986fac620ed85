/*
 * Runs one CellProfiler measurement for a tile and hands its records to the shared result sink.
 * The constructor used fixes the mode, and run() branches on it: a size-shape job yields at most
 * one record, a morphology job at most two. Null records are dropped, and a run that does not
 * throw ends by asking the sink to aggregate.
 */
#include "jobs/CellProfilerJob.h"

#include "common/haldenfiles/run_parameters.h"
#include "jobs/CellProfiler.h"
#include "results/CellProfilerStats.h"
#include "results/ResultSink.h"
#include "run/RunSettings.h"

#include <stdexcept>
#include <utility>

// The tile is copied into a string, so the view need only be valid during the call. `target` stays
// empty, as this mode does not use it.
CellProfilerJob::CellProfilerJob(std::shared_ptr<const CellProfiler> cellProfiler, std::string_view tile,
                                 std::shared_ptr<const RunSettings> runSettings, std::shared_ptr<ResultSink> aggregator)
    : lumora::TileJob(std::string(tile)), mode(static_cast<int32_t>(CellProfilerStats::Mode::SizeShape)),
      cellProfiler(std::move(cellProfiler)), runSettings(std::move(runSettings)), aggregator(std::move(aggregator)) {}

CellProfilerJob::CellProfilerJob(std::shared_ptr<const CellProfiler> cellProfiler, std::string_view tile,
                                 std::string_view batch, std::string_view target,
                                 std::shared_ptr<const RunSettings> runSettings, std::shared_ptr<ResultSink> aggregator)
    : lumora::TileJob(std::string(tile), std::string(batch)),
      mode(static_cast<int32_t>(CellProfilerStats::Mode::Morphology)), target(target),
      cellProfiler(std::move(cellProfiler)), runSettings(std::move(runSettings)), aggregator(std::move(aggregator)) {}

void CellProfilerJob::run() {
    const std::string well = runSettings->runParameters->getWell(tile);
    // One child run yields both resolutions, so a job carries Morphology for the pair;
    // MorphologyMinRes marks only the reduced record.
    if (mode == static_cast<int32_t>(CellProfilerStats::Mode::Morphology)) {
        auto [fullResolution, reducedResolution] = cellProfiler->runCellProfilerMorphology(well, tile, batch, target);
        // Tested separately, since the full-resolution record can exist when the reduced one could
        // not be parsed.
        if (fullResolution) {
            aggregator->enqueue(std::move(fullResolution));
        }
        if (reducedResolution) {
            aggregator->enqueue(std::move(reducedResolution));
        }
    } else if (mode == static_cast<int32_t>(CellProfilerStats::Mode::SizeShape)) {
        std::shared_ptr<CellProfilerStats> sizeShape = cellProfiler->runCellProfilerSizeShape(well, tile);
        if (sizeShape) {
            aggregator->enqueue(std::move(sizeShape));
        }
    } else {
        // Neither constructor sets another mode, so this guards against a value added without a
        // branch here.
        throw std::runtime_error("Invalid job type for CellProfilerJob");
    }
    // Also without a record: records other workers queued meanwhile must not wait for the final drain.
    aggregator->tryAggregate();
}
