#pragma once

#include "common/utils/StagedOutputFile.h"
#include "stats/AggregatedCellStats.h"
#include "stats/AverageNormStats.h"
#include "stats/RawCellStats.h"
#include "stats/RawCellStatsColumns.h"

#include <condition_variable>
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
class SpatialRunManifest;
class SpatialRunParameters;
} // namespace lumora

// Writes the per-cell table (RawCellStats.csv, its column store, and
// RawCellStats.parquet) a tile at a time while the run's jobs are still
// running, so that little of it is left once the last job ends.
//
// The aggregation reports each record it folds in (`recordFolded`, under its
// lock). A tile whose count reaches `recordsPerTile` is taken to be final,
// and two threads of the stream, one per file, write the tiles in run order
// as they become final, into the files' temporary names; `finishAll` makes
// every tile final once the last drain is done. `complete` then checks that
// every tile was written from all of its records and with the table's final
// columns, and only then logs and commits the files exactly as
// `RawCellStats::exportCsvAndParquet` would. When anything differs, or
// either writer failed, it commits nothing and returns null, and the caller
// writes the table the usual way, which reports any failure as it always has.
// Once the column store is complete, the CSV writer's thread also makes the
// average-normalised statistics over it (`takeNormalised`).
//
// The columns are planned when the stream is made, before any record
// arrives: use it only for runs that queue no CellProfiler job, whose
// records would add columns.
class RawCellStatsStream {
public:
    RawCellStatsStream(std::shared_ptr<AggregatedCellStats> cellStats, uint64_t recordsPerTile,
                       const std::filesystem::path& csvPath, const std::filesystem::path& parquetPath,
                       std::shared_ptr<const lumora::SpatialRunParameters> runParameters, std::string analysisId,
                       std::shared_ptr<const lumora::SpatialRunManifest> runManifest,
                       std::vector<std::string> barcodingBatches);
    // Stops the writers; files not committed are removed.
    ~RawCellStatsStream();
    RawCellStatsStream(const RawCellStatsStream&) = delete;
    RawCellStatsStream& operator=(const RawCellStatsStream&) = delete;

    // One more record of the tile has been folded in; tiles the run lacks are ignored.
    void recordFolded(const std::string& tile);
    // No record is left to fold: the tiles not yet written are written now.
    void finishAll();
    // Waits for both writers; see the class comment.
    std::shared_ptr<RawCellStatsColumns> complete();
    // After a `complete` that returned the store: the statistics made over
    // it (held warnings, see AverageNormStats::Ahead), or the failure of
    // making them, thrown here.
    std::unique_ptr<AverageNormStats> takeNormalised();

    // Once the jobs are done, the threads that format CSV tiles and those
    // that encode each Parquet row group (one each while the jobs run, which
    // keep every core busy).
    static constexpr size_t FINISHING_ENCODE_THREADS = 4;

private:
    // The state of one file's writer: the folded-record count of each tile
    // when it was written, and how it ended.
    struct WriterState {
        std::vector<uint64_t> writtenCounts;
        std::exception_ptr failure;
    };

    // Waits until tile `index` is final or the stream is stopped; false when stopped.
    bool waitForTile(size_t index, WriterState& state);
    bool finishing() const;
    void writeCsv();
    void writeParquet();
    // Syncs a finished file's data on the writer's thread, off the run's
    // critical path; the commit's own sync then finds it done.
    static void syncAhead(const lumora::StagedOutputFile& file);
    bool tilesUnchanged(const WriterState& state) const;
    bool columnsUnchanged() const;
    void stop();

    std::shared_ptr<AggregatedCellStats> cellStats;
    const uint64_t recordsPerTile;
    std::shared_ptr<const lumora::SpatialRunParameters> runParameters;
    std::string analysisId;
    std::shared_ptr<const lumora::SpatialRunManifest> runManifest;
    std::vector<std::string> barcodingBatches;
    RawCellStats table;
    std::vector<std::string> names;       // the CSV header's names, planned at the start
    RawCellStats::ColumnPlan parquetPlan; // the Parquet file's, planned at the start
    std::map<std::string, size_t> tileIndex;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint64_t> folded; // records folded per tile
    std::vector<bool> ready;
    bool allReady = false;
    bool stopped = false;

    std::optional<lumora::StagedOutputFile> csvFile;
    std::optional<lumora::StagedOutputFile> parquetFile;
    std::shared_ptr<RawCellStatsColumns> store;
    std::vector<std::string> skippedTiles; // without data, for the CSV writer's warning
    std::unique_ptr<AverageNormStats> normalised;
    std::exception_ptr normalisedFailure;
    WriterState csv;
    WriterState parquet;
    std::thread csvThread;
    std::thread parquetThread;
};
