#include "jobs/BarcodingJob.h"

#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/utils/RunConcurrency.h"
#include "common/utils/logger.h"
#include "jobs/Barcoding.h"
#include "jobs/BarcodingInputFiles.h"
#include "jobs/CellMaskManager.h"
#include "results/BarcodingStats.h"
#include "results/ResultSink.h"
#include "run/FilesystemManager.h"
#include "run/RunOptions.h"
#include "run/RunSettings.h"

#include <fmt/format.h>

BarcodingJob::BarcodingJob(std::string tile, std::string batch, std::shared_ptr<const RunSettings> runSettings,
                           std::shared_ptr<const lumora::Demultiplexer> demultiplexer,
                           std::shared_ptr<ResultSink> aggregator, std::shared_ptr<CellMaskManager> maskCache,
                           lumora::RunConcurrency& concurrency)
    : lumora::TileJob(std::move(tile), std::move(batch), "Barcoding job"), runSettings(std::move(runSettings)),
      demultiplexer(std::move(demultiplexer)), aggregator(std::move(aggregator)), maskCache(std::move(maskCache)),
      concurrency(concurrency) {}

void BarcodingJob::run() {
    lumora::Logger::info(fmt::format("Barcoding job start {} {}", tile, batch));
    const lumora::SpatialRunParameters& runParameters = *runSettings->runParameters;
    const lumora::Panel& panel = *runSettings->panel;
    const RunOptions& options = *runSettings->options;
    const FilesystemManager& filesystem = *runSettings->filesystem;
    const std::string well = runParameters.getWell(tile);

    BarcodingInputFiles inputFiles(filesystem.inputDirectory, tile, well, batch, runSettings->panel,
                                   filesystem.basesArchiveManager, options.errorOnInvalid, options.errorOnMissing,
                                   options.resolutionFactor, concurrency.sharing());
    const CellMaskManager::CellMaskPair masks = maskCache->tryLoadSegmentationMasks(
        filesystem.segmentationDirectory, tile, well, options.errorOnMissing, options.errorOnInvalid, aggregator,
        runParameters.wellLayout, MaskSize{runParameters.imageWidth, runParameters.imageHeight});
    inputFiles.cellMask = masks.cellMask;
    inputFiles.nuclearMask = masks.nuclearMask;
    maskCache->incrementBatchCounter();
    if (!inputFiles.cellMask) {
        return; // the cache has said why
    }

    const uint64_t numTargets = panel.batch2TargetNames.at(batch).size();
    auto stats = std::make_shared<BarcodingStats>(tile, batch, maskCache->numCells, numTargets,
                                                  inputFiles.nuclearMask != nullptr,
                                                  concurrency.buffers().of<PolonyBarcodingData>());
    stats->tileCytoStats = maskCache->tileCytoStats;
    if (maskCache->numCells == 0 || numTargets == 0) {
        return;
    }

    if (Barcoding::processZtiles(*stats, inputFiles, runParameters.zNames(), panel, *demultiplexer)) {
        const std::filesystem::path path =
            PolonyBarcodingStats::getCustomerParquetFilename(filesystem.outputDirectory, tile, well, batch);
        std::filesystem::create_directories(path.parent_path());
        // A failure to commit the table fails this job, reported as any
        // failure of the job is.
        const PolonyBarcodingStats::HandOver handOver = [this](std::unique_ptr<lumora::StagedOutputFile> file) {
            concurrency.commits().commitLater(std::move(file), failureMessage(""));
        };
        // Workers idle now (at the end of the queue) can write some of the
        // table's columns; while every worker has a job of its own, the
        // columns are streamed to the file one after another, which holds
        // none of them in memory.
        lumora::WorkSharing& sharing = concurrency.sharing();
        stats->polonyStats->toParquet(path, runParameters, sharing.idleWorkers() > 0 ? &sharing : nullptr, handOver);
        aggregator->enqueue(stats);
    } else {
        lumora::Logger::warning(fmt::format(
            "Barcoding analysis skipped for every Z tile {} {}. Skipping generation of parquet file.", tile, batch));
    }
    aggregator->tryAggregate();
    lumora::Logger::info(fmt::format("Barcoding job complete {} {}", tile, batch));
}
