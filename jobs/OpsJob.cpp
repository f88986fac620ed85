/*
 * Loads a tile's masks, has one batch's reads counted against them, assigns cells to spacers and
 * queues the record for the statistics. The masks come from a shared manager, whose fields are
 * read after the load and before its batch counter moves. Processing runs in a try block, so a
 * failure there still queues what was counted; an exception from the steps before or after it
 * leaves the method.
 */
#include "jobs/OpsJob.h"

#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_manifest.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/haldenfiles/spacer_manifest.h"
#include "common/utils/logger.h"
#include "jobs/CellMaskManager.h"
#include "jobs/OpsAssignment.h"
#include "results/OpsTileBatchStats.h"
#include "results/ResultSink.h"
#include "run/FilesystemManager.h"
#include "run/RunOptions.h"
#include "run/RunSettings.h"

#include <fmt/format.h>

OpsJob::OpsJob(std::string_view tile, std::string_view batch, std::shared_ptr<const RunSettings> runSettings,
               std::shared_ptr<ResultSink> aggregator, std::shared_ptr<CellMaskManager> cellMaskManager)
    : lumora::TileJob(std::string(tile), std::string(batch), "OPS job"), runSettings(std::move(runSettings)),
      aggregator(std::move(aggregator)), cellMaskManager(std::move(cellMaskManager)) {}

void OpsJob::run() {
    lumora::Logger::info(fmt::format("OPS job start {} {}", tile, batch));
    const RunSettings& settings = *runSettings;
    const RunOptions& options = *settings.options;
    const FilesystemManager& filesystem = *settings.filesystem;
    const std::string well = settings.runParameters->getWell(tile);

    const CellMaskManager::CellMaskPair masks = cellMaskManager->tryLoadSegmentationMasks(
        filesystem.segmentationDirectory, tile, well, options.errorOnMissing, options.errorOnInvalid, aggregator,
        settings.runParameters->wellLayout,
        MaskSize{settings.runParameters->imageWidth, settings.runParameters->imageHeight});
    // The job's own references keep the morphology and the confluency record
    // alive once the cache lets the masks go.
    const std::shared_ptr<const TileCytoStats> tileCytoStats = cellMaskManager->tileCytoStats;
    const std::shared_ptr<const CellMorphologyStats> morphology = cellMaskManager->morphology;
    const uint64_t numCells = cellMaskManager->numCells;
    // Raised before the early return, so that a tile without cells is counted off for this batch
    // as well.
    cellMaskManager->incrementBatchCounter();
    // Without a mask or cells nothing is queued, not even an empty record.
    if (!masks.cellMask || numCells == 0) {
        return;
    }

    auto stats = std::make_shared<OpsTileBatchStats>(morphology, settings.runManifest, settings.panel, well, tile,
                                                     batch, static_cast<uint32_t>(options.maxUnassigned));

    bool processed = true;
    try {
        const std::filesystem::path& outputDirectory = filesystem.outputDirectory;
        OpsAssignment::ScaffoldParameters parameters;
        parameters.tile = tile;
        parameters.batch = batch;
        parameters.well = well;
        parameters.panel = settings.panel;
        parameters.spacerManifest = settings.spacerManifest;
        parameters.runManifest = settings.runManifest;
        parameters.runParameters = settings.runParameters;
        // Tools and Paths are filled by position, so these lists must keep the order of the
        // structs' fields; most are paths, and a swapped pair would still compile.
        parameters.tools = {options.plinth, options.bowtie, options.bowtieBuild, options.samtools, PTH_LOG_LEVEL};
        parameters.paths = {filesystem.inputDirectory,
                            filesystem.tmpDirectory,
                            outputDirectory / lumora::Panel::DEFAULT_FILENAME,
                            outputDirectory / lumora::SpatialRunManifest::DEFAULT_JSON,
                            outputDirectory / lumora::SpacerManifest::DEFAULT_FILENAME,
                            filesystem.plinthLogDirectory,
                            filesystem.bowtieLogDirectory,
                            filesystem.bowtieBuildLogDirectory,
                            true};
        OpsAssignment::processAllScaffolds(parameters, stats, tileCytoStats);
        // Comes after all sites are counted. A site that failed was caught inside the call above,
        // so cells are assigned from what the sites hold.
        stats->assignCellsToSpacers();
    } catch (const std::exception& e) {
        lumora::Logger::warning(
            fmt::format("An error occurred during OPS processing for {} {}. {}", tile, batch, e.what()));
        processed = false;
    }

    // The record is queued before aggregation is tried, so that it can be part of it; stats is
    // moved from here and must not be used again.
    aggregator->enqueue(std::move(stats));
    aggregator->tryAggregate();
    if (processed) {
        lumora::Logger::info(fmt::format("OPS job complete {} {}", tile, batch));
    }
}
