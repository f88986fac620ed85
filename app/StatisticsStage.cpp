#include "app/StatisticsStage.h"

#include "app/AntibodyScreenKitReportScript.h"
#include "app/AsyncJobQueue.h"
#include "app/FileVersions.h"
#include "app/OptionsParser.h"
#include "common/demultiplexing/demultiplexer.h"
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/utils/RunConcurrency.h"
#include "common/utils/RunStop.h"
#include "jobs/Barcoding.h"
#include "jobs/BarcodingJob.h"
#include "jobs/CellMaskManager.h"
#include "jobs/CellProfiler.h"
#include "jobs/CellProfilerJob.h"
#include "jobs/IntensityQuantJob.h"
#include "jobs/OpsJob.h"
#include "run/FilesystemManager.h"
#include "run/RunSettings.h"
#include "run/TileJob.h"
#include "run/TilePlan.h"
#include "stats/AggregatedStats.h"
#include "stats/AsyncStatsAggregator.h"
#include "stats/AverageNormStats.h"
#include "stats/RawCellStats.h"
#include "stats/RawCellTableWriter.h"
#include "stats/RunStatsJson.h"
#include "stats/SpacerCountsJson.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using JobPool = lumora::AsyncJobQueue<lumora::TileJob, StatisticsStage::POLL_INTERVAL_MS>;

} // namespace

StatisticsStage::StatisticsStage(std::shared_ptr<const OptionsParser> options,
                                 std::shared_ptr<FilesystemManager> workspace,
                                 std::shared_ptr<const RunSettings> runSettings, lumora::RunStop& stop)
    : options(std::move(options)), workspace(std::move(workspace)), runSettings(std::move(runSettings)), stop(stop) {}

StatisticsStage::DemultiplexerMap StatisticsStage::buildDemultiplexers(
    const std::shared_ptr<const RunSettings>& runSettings) {
    DemultiplexerMap demultiplexers;
    for (const auto& batch : runSettings->barcodingBatches) {
        demultiplexers[batch] = Barcoding::initDemultiplexer(*runSettings->panel, *runSettings->runParameters, batch);
    }
    return demultiplexers;
}

void StatisticsStage::run() {
    // Made first, so that it outlives the pool and every job, and the tables
    // of jobs that finished are committed even when a failure unwinds
    // through the pool: the barcode tables are synced and renamed into place
    // by its committer, beside the workers, instead of each worker waiting
    // for the disk at the end of its job.
    lumora::RunConcurrency concurrency(options->numThreads, stop, [this](const std::string& message) {
        lumora::TileJob::recordFailure(stop, message);
    });
    if (!runSettings->barcodingBatches.empty()) {
        workspace->statBaseCallsArchives();
    }
    // Made even when CellProfiler is skipped: making it is what finds out
    // whether CellProfiler and `timeout` are there.
    auto cellProfiler = std::make_shared<const CellProfiler>(runSettings->cellprofilerExecutable,
                                                             workspace->inputDirectory, workspace->tmpDirectory);
    const DemultiplexerMap demultiplexers = buildDemultiplexers(runSettings);
    auto aggregator = std::make_shared<AsyncStatsAggregator>(runSettings);
    if (!aggregator->aggregatedStats) {
        throw std::logic_error("The statistics stage needs a run manifest to aggregate against");
    }
    const bool runsCellProfiler = cellProfiler->enabled && options->runCellProfiler;
    const TilePlan tilePlan(*runSettings, runsCellProfiler);
    // Made before the pool, so that it outlives every worker that reports to it.
    const std::unique_ptr<RawCellTableWriter> cellTable =
        startCellTable(*aggregator, tilePlan, runsCellProfiler, concurrency);

    {
        // A failure while the workers run (queuing a job) unwinds through the
        // pool, whose destructor drops the jobs still queued and joins the
        // workers, so that no worker outlives the objects its job uses and
        // the failure is reported only once every thread has stopped.
        JobPool pool(concurrency);
        pool.createThreads();

        for (const auto& tile : runSettings->tiles) {
            auto maskCache = std::make_shared<CellMaskManager>(tilePlan.maskJobs().size(), &concurrency.buffers());
            for (const TilePlan::Job& job : tilePlan.maskJobs()) {
                switch (job.kind) {
                case TilePlan::JobKind::Barcoding:
                    pool.enqueue<BarcodingJob>(tile, job.batch, runSettings, demultiplexers.at(job.batch), aggregator,
                                               maskCache, concurrency);
                    break;
                case TilePlan::JobKind::IntensityQuant:
                    pool.enqueue<IntensityQuantJob>(tile, job.batch, runSettings, aggregator, maskCache,
                                                    &concurrency.buffers());
                    break;
                case TilePlan::JobKind::Ops:
                    pool.enqueue<OpsJob>(tile, job.batch, runSettings, aggregator, maskCache);
                    break;
                default:
                    throw std::logic_error("A CellProfiler job among a tile's mask jobs");
                }
            }
        }
        for (const auto& tile : runSettings->tiles) {
            for (const TilePlan::Job& job : tilePlan.cellProfilerJobs()) {
                if (job.kind == TilePlan::JobKind::CellProfilerSizeShape) {
                    pool.enqueue<CellProfilerJob>(cellProfiler, tile, runSettings, aggregator);
                } else {
                    pool.enqueue<CellProfilerJob>(cellProfiler, tile, job.batch, job.target, runSettings, aggregator);
                }
            }
        }

        pool.joinThreads();
    }
    // Every table in place, or its failure recorded, before the run goes on.
    concurrency.commits().finish();
    // An interruption first: the jobs whose child tools it stopped have
    // failed because of it.
    stop.throwIfInterrupted();
    if (stop.failed()) {
        throw std::runtime_error("Terminating execution in main thread");
    }

    aggregator->aggregate();
    // Every record is in: a run with CellProfiler knows its columns now.
    cellTable->finishAll();
    aggregator->aggregatedStats->mergeUnassignedSequences(concurrency);
    stop.throwIfInterrupted();
    writeStatistics(*aggregator->aggregatedStats, *cellTable, concurrency);
    if (runSettings->panel->kitType == lumora::Panel::KitTypeAntibodyScreening) {
        writeAntibodyScreenKitReport();
    }
    // Written after the antibody report, which records its own entry in the
    // file; the record written here is the one that remains.
    FileVersions::exportVersionsJson(FileVersions::getJsonFilename(workspace->outputDirectory));
}

std::unique_ptr<RawCellTableWriter> StatisticsStage::startCellTable(AsyncStatsAggregator& aggregator,
                                                                    const TilePlan& tilePlan, bool runsCellProfiler,
                                                                    const lumora::RunConcurrency& concurrency) const {
    const auto& stats = aggregator.aggregatedStats;
    const auto& outputDirectory = workspace->outputDirectory;
    auto writer = std::make_unique<RawCellTableWriter>(
        stats->cellStats, tilePlan.recordsPerTile(), RawCellStats::getCsvFilename(outputDirectory),
        RawCellStats::getParquetFilename(outputDirectory), runSettings->runParameters, runSettings->analysisId,
        concurrency);
    aggregator.setFoldListener([target = writer.get()](const std::string& tile) { target->recordFolded(tile); });
    // CellProfiler records add columns: such a run plans them once they are all in.
    if (!runsCellProfiler) {
        writer->start();
    }
    return writer;
}

void StatisticsStage::writeStatistics(AggregatedStats& stats, RawCellTableWriter& cellTable,
                                      const lumora::RunConcurrency& concurrency) const {
    const auto& runParameters = runSettings->runParameters;
    const auto& outputDirectory = workspace->outputDirectory;
    const std::string& analysisId = runSettings->analysisId;
    stats.PostProcess(runParameters);

    RunStatsJson(stats.runStats, runParameters, analysisId).Export(RunStatsJson::GetFilename(outputDirectory));
    // Up to millions of sequences, freed beside the writing of the files
    // below (item 1, when -j allows a helper; after them otherwise).
    std::vector<DemuxStats::SequenceCounts> unassigned = stats.takeUnassignedSequences();
    concurrency.sideBySide(2, [&](size_t item) {
        if (item == 1) {
            unassigned.clear();
        } else {
            writeTables(stats, cellTable, concurrency);
        }
    });
}

void StatisticsStage::writeTables(AggregatedStats& stats, RawCellTableWriter& cellTable,
                                  const lumora::RunConcurrency& concurrency) const {
    const auto& runParameters = runSettings->runParameters;
    const auto& outputDirectory = workspace->outputDirectory;
    const std::string& analysisId = runSettings->analysisId;
    // Counted before the batch filter: a panel whose OPS batches were all
    // filtered out still gets its (empty) target counts.
    if (!runSettings->panel->opsBatches.empty()) {
        SpacerCountsJson(runSettings->opsBatches, runSettings->tiles, runParameters, stats.spacerCounts, analysisId)
            .exportJson(SpacerCountsJson::getFilename(outputDirectory));
    }

    std::shared_ptr<RawCellStatsColumns> columns = cellTable.finishCsv();
    // Made while the Parquet file's last tiles are written.
    const auto normalised = std::make_unique<AverageNormStats>(columns, runSettings->runManifest,
                                                               runSettings->barcodingBatches, concurrency);
    cellTable.finishParquet();
    normalised->exportWellStatsCsv(AverageNormStats::getWellStatsFilename(outputDirectory));
    if (OptionsParser::INTERNAL_BUILD) {
        normalised->exportTileStatsCsv(AverageNormStats::getTileStatsFilename(outputDirectory));
    }
}

void StatisticsStage::writeAntibodyScreenKitReport() const {
    const AntibodyScreenKitReportScript report(workspace->inputDirectory, workspace->outputDirectory,
                                               workspace->tmpDirectory, workspace->logFile.parent_path(),
                                               lumora::Panel::defaultJSON(workspace->outputDirectory));
    report.generateCsv(options->python);
}
