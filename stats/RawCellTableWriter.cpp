/*
 * Writes the per-cell CSV and Parquet files on two threads, each walking the tile list and waiting
 * until a tile has its expected records or finishAll has declared them all final. recordFolded
 * raises the counters they wait on, under the one mutex that also guards the flags and the surplus
 * tile's name. Writing begins early through start, or otherwise in finishAll. The caller then uses
 * finishCsv, which returns the column store once the CSV text is written, and after it
 * finishParquet, which joins the threads and commits both files. Failures on the threads are kept
 * and thrown from these two calls.
 */
#include "stats/RawCellTableWriter.h"

#include "common/haldenfiles/run_parameters.h"
#include "common/utils/file_utils.h"
#include "common/utils/logger.h"
#include "common/utils/start_thread.h"
#include "results/CellMorphologyStats.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <parquet/exception.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

// The CSV file being written, whose failures name the file and the system's
// reason. Each tile's text goes to the file in one call, unbuffered.
class CsvOutput {
public:
    explicit CsvOutput(const lumora::StagedOutputFile& file) : finalPath(file.finalPath()) {
        // Opened under the temporary name, while failures name the final path. O_CLOEXEC keeps
        // programs started meanwhile from inheriting the descriptor.
        descriptor = ::open(file.temporaryPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                            lumora::StagedOutputFile::DEFAULT_MODE);
        if (descriptor < 0) {
            fail(errno);
        }
    }
    // The descriptor is still open here only if close was not reached, after an exception or a
    // stop. The result is ignored, as a destructor must not throw.
    ~CsvOutput() {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    // A copy would close the same descriptor a second time.
    CsvOutput(const CsvOutput&) = delete;
    CsvOutput& operator=(const CsvOutput&) = delete;

    void write(const std::string& text) {
        if (const int error = lumora::writeAll(descriptor, text)) {
            fail(error);
        }
    }
    void close() {
        const int closing = descriptor;
        // Cleared before the call, so that when a failing close throws, the destructor does not
        // close the number again; it could belong to another file by then.
        descriptor = -1;
        if (::close(closing) != 0) {
            fail(errno);
        }
    }

private:
    [[noreturn]] void fail(int error) const {
        throw std::runtime_error(
            fmt::format("Failed to write CSV file {}: {}", finalPath.string(), std::generic_category().message(error)));
    }

    std::filesystem::path finalPath;
    int descriptor = -1;
};

} // namespace

RawCellTableWriter::RawCellTableWriter(std::shared_ptr<AggregatedCellStats> cellStats, uint64_t recordsPerTile,
                                       const std::filesystem::path& csvPath, const std::filesystem::path& parquetPath,
                                       std::shared_ptr<const lumora::SpatialRunParameters> runParameters,
                                       std::string analysisId, const lumora::RunConcurrency& concurrency)
    : cellStats(cellStats), runParameters(std::move(runParameters)), analysisId(std::move(analysisId)),
      concurrency(concurrency), table(cellStats), csvFile(csvPath), parquetFile(parquetPath) {
    for (const auto& tile : cellStats->tiles) {
        // A name listed twice shares one counter and expects the records of both entries. Tiles A,
        // B, A with recordsPerTile 3 give nameOf 0, 1, 0 and expected 6, 3.
        const auto [entry, added] = nameIndex.emplace(tile, expected.size());
        if (added) {
            expected.push_back(0);
        }
        nameOf.push_back(entry->second);
        expected[entry->second] += recordsPerTile;
    }
    folded.assign(expected.size(), 0);
}

RawCellTableWriter::~RawCellTableWriter() {
    stop();
}

// Wakes writers that wait for a tile and joins them; one that is busy with a tile finishes it
// before it sees the flag.
void RawCellTableWriter::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
    }
    changed.notify_all();
    for (std::thread* thread : {&csvThread, &parquetThread}) {
        if (thread->joinable()) {
            thread->join();
        }
    }
}

void RawCellTableWriter::recordFolded(const std::string& tile) {
    const auto found = nameIndex.find(tile);
    if (found == nameIndex.end()) {
        return;
    }
    const size_t index = found->second;
    bool nowReady = false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Tested before the count goes up. With 3 expected, the fourth record finds 3 == 3 and
        // names the tile; the count then becomes 4, so nobody is woken. The first such tile is
        // kept, and throwIfFailed reports it.
        if (folded[index] == expected[index] && surplusTile.empty()) {
            // The tile may be written already: the plan missed a record.
            surplusTile = tile;
        }
        nowReady = ++folded[index] == expected[index];
    }
    if (nowReady) {
        changed.notify_all();
    }
}

void RawCellTableWriter::start() {
    startedWriters = true;
    // False when finishAll makes this call, since it sets allReady first.
    plannedEarly = !finishing();
    if (cellStats->tileStats.empty()) {
        // No thread is started in this case; finishCsv logs the warnings and returns null, and
        // finishParquet does nothing.
        noTiles = true;
        return;
    }
    // Planned here, on the caller's thread, before the writers look at any
    // tile; a failure to plan is the table's failure.
    try {
        if (!cellStats->panel) {
            // Thrown inside the try, so that it is kept in planFailure and reaches the caller from
            // finishCsv, not from here.
            throw std::runtime_error("Panel is not defined");
        }
        names = table.getColumnNames();
        parquetPlan = table.buildColumns(RawCellStats::PARQUET_LINES);
    } catch (...) {
        planFailure = std::current_exception();
        return;
    }
    // Both threads read the plan without the lock, so it has to be complete before they start.
    csvThread = lumora::startThread("the thread that writes RawCellStats.csv", [this] { writeCsv(); });
    parquetThread = lumora::startThread("the thread that writes RawCellStats.parquet", [this] { writeParquet(); });
}

void RawCellTableWriter::finishAll() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        allReady = true;
    }
    changed.notify_all();
    // finishCsv calls this method as well, so it can run twice; the flag keeps the second call
    // from starting another pair of writers.
    if (!startedWriters) {
        start();
    }
}

// Locks the mutex itself, so callers must not hold it.
bool RawCellTableWriter::finishing() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return allReady;
}

bool RawCellTableWriter::waitForTile(size_t index) {
    const size_t name = nameOf[index];
    std::unique_lock<std::mutex> lock(mutex);
    // At least the expected count, not exactly it: a surplus record that makes the count 4 of 3
    // must not leave a writer waiting. A repeated tile waits for the records of all its entries,
    // as they share the counter.
    changed.wait(lock, [&] { return stopped || allReady || folded[name] >= expected[name]; });
    return !stopped;
}

void RawCellTableWriter::writeCsv() {
    try {
        const RawCellStats::CellProfilerPlans plans{table.sizeShapeDetails, table.morphologyDetails,
                                                    table.minResDetails};
        store = std::make_shared<RawCellStatsColumns>(names, table.opsColumnNames,
                                                      cellStats->tiles.size() * RawCellStats::RESERVED_CELLS_PER_TILE);
        // The file is opened before any tile is looked at, so that an
        // unwritable path is the failure reported first.
        CsvOutput out(csvFile);
        const auto write = [&out](const std::string& text) { out.write(text); };
        write(table.csvHeader(names));
        const double umPerPixel = runParameters->umPerPixel;
        // While the jobs run, a tile at a time as each becomes final. Once
        // they are done every tile left is final, and those are formatted
        // several at once: the cores the jobs used are free by then.
        std::vector<RawCellStats::CsvTileRows> pending;
        size_t rows = 0;
        for (size_t i = 0; i < cellStats->tiles.size(); ++i) {
            if (!waitForTile(i)) {
                return;
            }
            const std::string& name = cellStats->tiles[i];
            const RawCellTileStats* tile = table.findTile(name, RawCellStats::CSV_LINES);
            if (!tile || !tile->morphology) {
                skippedTiles.push_back(name);
                continue;
            }
            // The third value is the tile's first row. After tiles of 20 and 30 cells, a third
            // tile starts at row 50, and the skipped ones take up no rows.
            pending.push_back({&name, tile, rows});
            rows += tile->morphology->cells.size();
            store->resizeCells(rows);
            if (!finishing()) {
                table.writeCsvTiles(write, plans, pending, umPerPixel, *store, nullptr);
                pending.clear();
                ++tilesWrittenEarly;
            }
        }
        table.writeCsvTiles(write, plans, pending, umPerPixel, *store, &concurrency);
        out.close();
    } catch (...) {
        csvFailure = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Set under the lock once the store, skippedTiles and csvFailure have their final values,
        // so that finishCsv can read them after seeing the flag, without joining the thread.
        csvWritten = true;
    }
    changed.notify_all();
    // While the caller goes on with the column store.
    if (!csvFailure) {
        try {
            syncAhead(csvFile);
        } catch (...) {
            // Has a field of its own because finishCsv may be reading csvFailure by now. This one
            // is read only after the join in finishParquet.
            csvSyncFailure = std::current_exception();
        }
    }
}

void RawCellTableWriter::writeParquet() {
    // Declared outside the try because the handler below needs it for its message.
    const std::filesystem::path& path = parquetFile.finalPath();
    try {
        auto opened = table.openParquetRowGroups(parquetFile.temporaryPath(), parquetPlan, runParameters, analysisId);
        if (!opened.ok()) {
            throw std::runtime_error(fmt::format("Failed to write {}. {}", path.string(), opened.status().ToString()));
        }
        RawCellStats::ParquetRowGroups groups = std::move(opened).ValueUnsafe();
        std::vector<RawCellStats::ParquetTile> pending;
        for (size_t i = 0; i < cellStats->tiles.size(); ++i) {
            if (!waitForTile(i)) {
                return;
            }
            const std::string& name = cellStats->tiles[i];
            pending.push_back({&name, table.findTile(name, RawCellStats::PARQUET_LINES)});
            if (!finishing()) {
                table.appendParquetTiles(groups, pending, nullptr);
                pending.clear();
            }
        }
        // If finishAll comes while the third of ten tiles is awaited, tiles 3 to 10 collect in
        // pending and are encoded in this one call. If it comes after the last tile, pending is
        // empty here.
        table.appendParquetTiles(groups, pending, &concurrency);
        const arrow::Status status = table.closeParquetRowGroups(groups);
        if (!status.ok()) {
            throw std::runtime_error(fmt::format("Failed to write {}. {}", path.string(), status.ToString()));
        }
        syncAhead(parquetFile);
    } catch (const parquet::ParquetException& error) {
        // The library's own words, with the file they are about.
        parquetFailure = std::make_exception_ptr(
            std::runtime_error(fmt::format("Failed to write {}. {}", path.string(), error.what())));
    } catch (...) {
        parquetFailure = std::current_exception();
    }
}

void RawCellTableWriter::syncAhead(const lumora::StagedOutputFile& file) {
    if (const auto failure = file.syncAhead()) {
        throw std::runtime_error(fmt::format("Failed to write {}: {}", file.finalPath().string(),
                                             std::generic_category().message(failure->error)));
    }
}

// The failure is taken by reference because the thread may still set it until it has been joined;
// a copy made at the call could miss it.
void RawCellTableWriter::join(std::thread& thread, const std::exception_ptr& failure) {
    if (thread.joinable()) {
        thread.join();
    }
    throwIfFailed(failure);
}

// The writer's own failure goes before a surplus record. The caller must have joined that writer
// or seen csvWritten first, as the lock here covers only surplusTile.
void RawCellTableWriter::throwIfFailed(const std::exception_ptr& failure) const {
    if (failure) {
        std::rethrow_exception(failure);
    }
    const std::lock_guard<std::mutex> lock(mutex);
    if (!surplusTile.empty()) {
        throw std::logic_error(
            fmt::format("Tile {} handed over more records for the per-cell table than its jobs make", surplusTile));
    }
}

std::shared_ptr<RawCellStatsColumns> RawCellTableWriter::finishCsv() {
    finishAll();
    lumora::Logger::info(fmt::format("Exporting raw cell stats to {}", csvFile.finalPath().string()));
    if (noTiles) {
        lumora::Logger::warning("No tiles to export to CSV");
        // The Parquet messages are logged here too, since finishParquet returns silently when
        // there are no tiles.
        lumora::Logger::info(fmt::format("Exporting raw cell stats to {}", parquetFile.finalPath().string()));
        lumora::Logger::warning("No tiles to export to Parquet");
        return nullptr;
    }
    if (planFailure) {
        std::rethrow_exception(planFailure);
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits for the text of the CSV, not for its sync, so the caller can use the store while
        // the disk is still busy.
        changed.wait(lock, [this] { return csvWritten; });
    }
    throwIfFailed(csvFailure);
    lumora::Logger::debug(fmt::format("Per-cell table: columns planned {}, {} of {} tiles written while the jobs ran",
                                      plannedEarly ? "before the jobs ran" : "after the last record", tilesWrittenEarly,
                                      cellStats->tiles.size()));
    for (const auto& name : skippedTiles) {
        lumora::Logger::warning(fmt::format("RawCellStats skipping tile {} with no data", name));
    }
    lumora::Logger::info(fmt::format("Exporting raw cell stats to {}", parquetFile.finalPath().string()));
    return store;
}

// Call it after a finishCsv that did not throw: that call declares the tiles final, and without it
// the joins could wait for ever.
void RawCellTableWriter::finishParquet() {
    if (noTiles) {
        return;
    }
    // Passes the sync's failure, as finishCsv has already thrown any failure of the writing. A
    // surplus record is looked for again here, before the CSV is committed.
    join(csvThread, csvSyncFailure);
    csvFile.commit();
    const std::filesystem::path& path = parquetFile.finalPath();
    // A bare file name has no parent path, so the current directory is checked for it.
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    if (!lumora::checkDiskSpace(directory, table.parquetBytesEstimate(parquetPlan.columns.size()))) {
        // The CSV is already committed at this point and stays. The Parquet thread may still be
        // running; the destructor joins it.
        throw std::runtime_error(fmt::format("Insufficient disk space to write {}", path.string()));
    }
    join(parquetThread, parquetFailure);
    parquetFile.commit();
}
