#pragma once

#include "common/utils/StagedOutputFile.h"
#include "stats/AggregatedCellStats.h"
#include "stats/RawCellStats.h"
#include "stats/RawCellStatsColumns.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumora {
class RunConcurrency;
class SpatialRunParameters;
} // namespace lumora

// The one writer of the per-cell table: RawCellStats.csv, its column store
// (the input of the average-normalised statistics) and RawCellStats.parquet.
//
// The aggregation reports each record it folds in (`recordFolded`, under its
// lock). A tile is final once all of its records are in: `recordsPerTile`
// for each time the run lists it. Once `start` has planned the columns, two
// threads, one per file, write the tiles in run order as they become final,
// into the files' temporary names; `finishAll` makes every tile final once
// the last drain is done. A run whose records add columns (CellProfiler)
// starts the writer after the last record, the others as soon as it is made,
// so that little of the table is left to write once the jobs end.
//
// `finishCsv` and `finishParquet` then log and commit the files, or throw the
// failure of their writer; a file not committed is removed with the writer.
class RawCellTableWriter {
public:
    // `concurrency`, which must outlive the writer: its side-by-side helpers
    // format CSV tiles, and encode each Parquet row group, once the jobs are
    // done (the writer's own thread alone while they run, when the jobs keep
    // every core busy).
    RawCellTableWriter(std::shared_ptr<AggregatedCellStats> cellStats, uint64_t recordsPerTile,
                       const std::filesystem::path& csvPath, const std::filesystem::path& parquetPath,
                       std::shared_ptr<const lumora::SpatialRunParameters> runParameters, std::string analysisId,
                       const lumora::RunConcurrency& concurrency);
    // Stops the writers; files not committed are removed.
    ~RawCellTableWriter();
    RawCellTableWriter(const RawCellTableWriter&) = delete;
    RawCellTableWriter& operator=(const RawCellTableWriter&) = delete;

    // One more record of the tile has been folded in; tiles the run lacks are ignored.
    void recordFolded(const std::string& tile);
    // Plans the columns from the records folded so far, and starts writing
    // the tiles; the records still to come must not add columns. A failure
    // to plan is reported by `finishCsv`.
    void start();
    // No record is left to fold: the writers start if they have not yet
    // (the columns are known now), and the tiles not yet written are
    // written now.
    void finishAll();
    // Waits for the CSV file's text and logs it, then announces the Parquet
    // file, whose last tiles may still be being written. Returns the column
    // store; null, writing nothing, when the run has no tiles.
    std::shared_ptr<RawCellStatsColumns> finishCsv();
    // Commits the CSV file once its sync is done, then waits for the Parquet
    // file and commits it.
    void finishParquet();

private:
    // Waits until tile `index` (of the run's list) is final or the writer is
    // stopped; false when stopped.
    bool waitForTile(size_t index);
    bool finishing() const;
    void writeCsv();
    void writeParquet();
    // Syncs a finished file's data on the writer's thread, off the run's
    // critical path; the commit's own sync then finds it done.
    static void syncAhead(const lumora::StagedOutputFile& file);
    // Throws the failure, or that of a tile that received more records than
    // planned, which may have been written without its last one.
    void throwIfFailed(const std::exception_ptr& failure) const;
    // Joins the writer's thread, then `throwIfFailed`.
    void join(std::thread& thread, const std::exception_ptr& failure);
    void stop();

    std::shared_ptr<AggregatedCellStats> cellStats;
    std::shared_ptr<const lumora::SpatialRunParameters> runParameters;
    std::string analysisId;
    const lumora::RunConcurrency& concurrency;
    RawCellStats table;
    std::vector<std::string> names;       // the CSV header's names
    RawCellStats::ColumnPlan parquetPlan; // the Parquet file's columns
    std::exception_ptr planFailure;
    bool startedWriters = false;
    bool plannedEarly = false; // before `finishAll`
    bool noTiles = false;
    size_t tilesWrittenEarly = 0; // by the CSV writer, before `finishAll`

    mutable std::mutex mutex;
    std::condition_variable changed;
    // A tile listed twice has one name and one count, and waits for the
    // records of both listings. Fixed once made.
    std::map<std::string, size_t> nameIndex;
    std::vector<size_t> nameOf;     // per tile of the run's list
    std::vector<uint64_t> folded;   // records folded per name
    std::vector<uint64_t> expected; // records per name
    bool allReady = false;
    bool stopped = false;
    std::string surplusTile; // the first tile with a record more than planned

    lumora::StagedOutputFile csvFile;
    lumora::StagedOutputFile parquetFile;
    std::shared_ptr<RawCellStatsColumns> store;
    std::vector<std::string> skippedTiles; // without data, for the CSV writer's warning
    bool csvWritten = false;               // and closed, or failed; its sync may still run
    std::exception_ptr csvFailure;
    std::exception_ptr csvSyncFailure;
    std::exception_ptr parquetFailure;
    std::thread csvThread;
    std::thread parquetThread;
};
