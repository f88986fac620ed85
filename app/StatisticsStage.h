#pragma once

#include <map>
#include <memory>
#include <string>

class AggregatedStats;
class AsyncStatsAggregator;
class FilesystemManager;
class RawCellTableWriter;
class OptionsParser;
class RunSettings;
class TilePlan;

namespace lumora {
class Demultiplexer;
class RunConcurrency;
class RunStop;
} // namespace lumora

// The analysis of a run: one job per tile and batch on the worker pool, the
// run's statistics files and cell tables, the antibody screen kit report and
// the version record. Runs on the main thread; it makes the run's
// concurrency (lumora::RunConcurrency) and hands it down, and worker threads
// live only inside run().
class StatisticsStage {
public:
    // Barcoding batch name to its demultiplexer, shared read-only by the
    // barcoding jobs of every tile.
    using DemultiplexerMap = std::map<std::string, std::shared_ptr<const lumora::Demultiplexer>>;

    static constexpr int POLL_INTERVAL_MS = 10;

    // `stop`: the run's stop state, which the driver made before the run and
    // a signal may set at any time; it outlives the stage.
    StatisticsStage(std::shared_ptr<const OptionsParser> options, std::shared_ptr<FilesystemManager> workspace,
                    std::shared_ptr<const RunSettings> runSettings, lumora::RunStop& stop);

    static DemultiplexerMap buildDemultiplexers(const std::shared_ptr<const RunSettings>& runSettings);

    // Throws "Terminating execution in main thread" when a tile job failed,
    // and lumora::RunInterrupted when a signal interrupted the run; then no
    // statistics file, report or version record is written.
    void run();

private:
    // The writer of the per-cell table, reporting to it the records folded
    // in, and already writing tiles as they become final when no record will
    // add columns.
    std::unique_ptr<RawCellTableWriter> startCellTable(AsyncStatsAggregator& aggregator, const TilePlan& tilePlan,
                                                       bool runsCellProfiler,
                                                       const lumora::RunConcurrency& concurrency) const;
    void writeStatistics(AggregatedStats& stats, RawCellTableWriter& cellTable,
                         const lumora::RunConcurrency& concurrency) const;
    // The files of writeStatistics after RunStats.json.
    void writeTables(AggregatedStats& stats, RawCellTableWriter& cellTable,
                     const lumora::RunConcurrency& concurrency) const;
    void writeAntibodyScreenKitReport() const;

    std::shared_ptr<const OptionsParser> options;
    std::shared_ptr<FilesystemManager> workspace;
    std::shared_ptr<const RunSettings> runSettings;
    lumora::RunStop& stop;
};
