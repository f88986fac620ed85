/*
 * Quantifies one tile's targets for one imaging batch and passes the sums to the result sink.
 * Masks, morphology and runs come from a mask cache that the tile's jobs share; they are attached
 * to the input files, from which a record with one row per target is filled. The job counts itself
 * out of the cache on both return paths, after taking its own references.
 */
#include "jobs/IntensityQuantJob.h"

#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/utils/logger.h"
#include "jobs/CellMaskManager.h"
#include "jobs/IntensityQuant.h"
#include "jobs/IntensityQuantInputFiles.h"
#include "results/CellBarcodeStats.h"
#include "results/IntensityQuantStats.h"
#include "results/ResultSink.h"
#include "run/FilesystemManager.h"
#include "run/RunOptions.h"
#include "run/RunSettings.h"

#include <fmt/format.h>

#include <stdexcept>

IntensityQuantJob::IntensityQuantJob(std::string_view tile, std::string_view batch,
                                     std::shared_ptr<const RunSettings> runSettings,
                                     std::shared_ptr<ResultSink> aggregator,
                                     std::shared_ptr<CellMaskManager> cellMaskManager, lumora::BufferPools* buffers)
    : lumora::TileJob(std::string(tile), std::string(batch), "Intensity quant job"),
      runSettings(std::move(runSettings)), aggregator(std::move(aggregator)),
      cellMaskManager(std::move(cellMaskManager)), buffers(buffers) {}

void IntensityQuantJob::run() {
    lumora::Logger::info(fmt::format("Intensity quant job start {} {}", tile, batch));
    const lumora::SpatialRunParameters& runParameters = *runSettings->runParameters;
    const RunOptions& options = *runSettings->options;
    const FilesystemManager& filesystem = *runSettings->filesystem;
    const std::string well = runParameters.getWell(tile);

    auto inputFiles =
        std::make_shared<IntensityQuantInputFiles>(filesystem.inputDirectory, tile, well, batch, runSettings->panel,
                                                   options.errorOnInvalid, options.errorOnMissing);
    inputFiles->buffers = buffers;
    // `morphology`, `cellRuns` and `numCells` are read from the manager only after this call. The
    // expected mask size is given as width, then height.
    const CellMaskManager::CellMaskPair masks = cellMaskManager->tryLoadSegmentationMasks(
        filesystem.segmentationDirectory, tile, well, options.errorOnMissing, options.errorOnInvalid, aggregator,
        runParameters.wellLayout, MaskSize{runParameters.imageWidth, runParameters.imageHeight});
    // Our own references: the cache drops its copies once every job has counted out.
    const std::shared_ptr<const CellMorphologyStats> morphology = cellMaskManager->morphology;
    inputFiles->cellRuns = cellMaskManager->cellRuns;
    inputFiles->cellMask = masks.cellMask;
    inputFiles->nuclearMask = masks.nuclearMask;
    if (!inputFiles->cellMask) {
        // A job with nothing to quantify still has to count out, or the count would stay one short
        // and the cache would keep its copies.
        cellMaskManager->incrementBatchCounter(); // the cache has said why
        return;
    }
    // The centroids in the morphology choose each cell's background block, so no background could
    // be found without it. This is thrown as a logic error and is not subject to the missing and
    // invalid file policies.
    if (!morphology) {
        throw std::logic_error("The tile's mask cache holds a cell mask without morphology");
    }

    const std::vector<std::string>& targets = runSettings->panel->imagingBatch2TargetNames.at(batch);
    // The last argument is true only when the tile has a nuclear mask, which is also the condition
    // for adding nuclear sums.
    auto record =
        std::make_shared<CellBarcodeStats>(static_cast<int32_t>(cellMaskManager->numCells),
                                           static_cast<int32_t>(targets.size()), inputFiles->nuclearMask != nullptr);
    IntensityQuant::processAllTargets(*inputFiles, *record, *morphology, targets);
    // Comes after the last read of the manager's own fields, `numCells` above.
    cellMaskManager->incrementBatchCounter();

    // Queued before aggregation is tried, so that the attempt can include this batch's record.
    aggregator->enqueue(std::make_shared<IntensityQuantStats>(tile, batch, record));
    aggregator->tryAggregate();
    lumora::Logger::info(fmt::format("Intensity quant job complete {} {}", tile, batch));
}
