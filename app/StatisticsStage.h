#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class AggregatedStats;
class AsyncStatsAggregator;
class FilesystemManager;
class RawCellStatsStream;
class OptionsParser;
class RunSettings;

namespace lumora {
class Demultiplexer;
}

// The analysis of a run: one job per tile and batch on the worker pool, the
// run's statistics files and cell tables, the antibody screen kit report and
// the version record. Runs on the main thread; worker threads live only
// inside run().
class StatisticsStage {
public:
    // Barcoding batch name to its demultiplexer, shared read-only by the
    // barcoding jobs of every tile.
    using DemultiplexerMap = std::map<std::string, std::shared_ptr<const lumora::Demultiplexer>>;

    static constexpr int POLL_INTERVAL_MS = 10;

    StatisticsStage(std::shared_ptr<const OptionsParser> options, std::shared_ptr<FilesystemManager> workspace,
                    std::shared_ptr<const RunSettings> runSettings);

    static DemultiplexerMap buildDemultiplexers(const std::shared_ptr<const RunSettings>& runSettings);

    // The order in which the tiles' jobs are queued, as ranges [first, end)
    // of tile indexes, each range's jobs queued kind by kind. Tile by tile
    // (barcoding, intensity, OPS), except the last tiles, as many as there
    // are workers, which form one range queued barcoding, OPS, intensity: the
    // queue then ends with their short intensity jobs, which fill the workers
    // that the long jobs leave idle one after another at the end of the run.
    // Their masks are held from their first to their last job, for no more
    // tiles than there are workers. With one worker the order is tile by tile.
    static std::vector<std::pair<size_t, size_t>> tileGroups(size_t tiles, size_t workers);

    // Throws "Terminating execution in main thread" when a tile job failed;
    // then no statistics file, report or version record is written.
    void run();

private:
    // The writer of the per-cell table that works while the jobs run, or
    // null when this run cannot use it (see RawCellStatsStream).
    std::unique_ptr<RawCellStatsStream> startCellTableStream(AsyncStatsAggregator& aggregator,
                                                             bool runsCellProfiler) const;
    void writeStatistics(AggregatedStats& stats, RawCellStatsStream* cellTableStream) const;
    void writeAntibodyScreenKitReport() const;

    std::shared_ptr<const OptionsParser> options;
    std::shared_ptr<FilesystemManager> workspace;
    std::shared_ptr<const RunSettings> runSettings;
};
