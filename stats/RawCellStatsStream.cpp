/*
 * Two writer threads walk the run's tile list behind shared per-tile counters: recordFolded raises
 * a counter, the condition variable wakes the writers, and each moves on once the tile's count is
 * reached or finishAll has been called. One mutex guards the counters and flags, while the store,
 * the skipped names and the statistics belong to the CSV thread until complete has joined it. Each
 * writer notes the count it saw for a tile, and complete compares these notes with the final
 * counts before it commits the staged files. Exceptions on the threads are kept as pointers and
 * handled by the caller's thread after the join.
 */
#include "stats/RawCellStatsStream.h"

#include "common/haldenfiles/run_parameters.h"
#include "common/utils/file_utils.h"
#include "common/utils/logger.h"
#include "results/CellMorphologyStats.h"

#include <fmt/format.h>

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

RawCellStatsStream::RawCellStatsStream(std::shared_ptr<AggregatedCellStats> cellStats, uint64_t recordsPerTile,
                                       const std::filesystem::path& csvPath, const std::filesystem::path& parquetPath,
                                       std::shared_ptr<const lumora::SpatialRunParameters> runParameters,
                                       std::string analysisId,
                                       std::shared_ptr<const lumora::SpatialRunManifest> runManifest,
                                       std::vector<std::string> barcodingBatches)
    : cellStats(cellStats), recordsPerTile(recordsPerTile), runParameters(std::move(runParameters)),
      analysisId(std::move(analysisId)), runManifest(std::move(runManifest)),
      barcodingBatches(std::move(barcodingBatches)), table(cellStats) {
    const auto& tiles = cellStats->tiles;
    for (size_t i = 0; i < tiles.size(); ++i) {
        tileIndex.emplace(tiles[i], i);
    }
    folded.assign(tiles.size(), 0);
    ready.assign(tiles.size(), false);
    csv.writtenCounts.assign(tiles.size(), 0);
    parquet.writtenCounts.assign(tiles.size(), 0);
    // Planned here, on the caller's thread, before any record can arrive; a
    // failure to plan leaves both writers failed and the table to the caller.
    try {
        names = table.getColumnNames();
        parquetPlan = table.buildColumns(RawCellStats::PARQUET_LINES);
        csvFile.emplace(csvPath);
        parquetFile.emplace(parquetPath);
    } catch (...) {
        csv.failure = parquet.failure = std::current_exception();
        return;
    }
    // Started last, because both threads read the counters, the plan and the staged files set up
    // above.
    csvThread = std::thread([this] { writeCsv(); });
    parquetThread = std::thread([this] { writeParquet(); });
}

// The join has to come before the members are destroyed: the writers use them to the end, and
// destroying a joinable std::thread ends the program.
RawCellStatsStream::~RawCellStatsStream() {
    stop();
}

// The flag is set under the mutex so that a writer about to sleep cannot miss the wake-up. Writers
// look at it only while waiting for a tile, so the work on a tile already begun is finished first.
// Threads never started or already joined are passed over.
void RawCellStatsStream::stop() {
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

void RawCellStatsStream::recordFolded(const std::string& tile) {
    // Looked up without the lock, as the map does not change after the constructor.
    const auto found = tileIndex.find(tile);
    if (found == tileIndex.end()) {
        return;
    }
    bool nowReady = false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Equality makes this true once per tile, so the writers are not woken again for later
        // records. With recordsPerTile 3, the third record gives 3 == 3, a fourth 4 == 3.
        nowReady = ++folded[found->second] == recordsPerTile;
        // Stays true once set, even if a further record makes nowReady false. The lock is needed
        // for different tiles too, since vector<bool> packs them into shared words.
        ready[found->second] = ready[found->second] || nowReady;
    }
    if (nowReady) {
        changed.notify_all();
    }
}

void RawCellStatsStream::finishAll() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        allReady = true;
    }
    changed.notify_all();
}

// Takes the mutex itself, so it must not be called with the lock held.
bool RawCellStatsStream::finishing() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return allReady;
}

bool RawCellStatsStream::waitForTile(size_t index, WriterState& state) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return stopped || allReady || ready[index]; });
    if (stopped) {
        return false;
    }
    // Noted before the tile is written and under the counters' lock, so a record folded in during
    // or after the writing leaves the two counts different for tilesUnchanged to find.
    state.writtenCounts[index] = folded[index];
    return true;
}

void RawCellStatsStream::writeCsv() {
    try {
        const RawCellStats::CellProfilerPlans plans{table.sizeShapeDetails, table.morphologyDetails,
                                                    table.minResDetails};
        store = std::make_shared<RawCellStatsColumns>(names, table.opsColumnNames,
                                                      cellStats->tiles.size() * RawCellStats::RESERVED_CELLS_PER_TILE);
        std::ofstream out;
        out.exceptions(std::ios::failbit | std::ios::badbit);
        out.open(csvFile->temporaryPath(), std::ios::binary | std::ios::trunc);
        const std::string header = table.csvHeader(names);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        const double umPerPixel = runParameters->umPerPixel;
        // While the jobs run, a tile at a time as each becomes final. Once
        // they are done every tile left is final, and those are formatted
        // several at once: the cores the jobs used are free by then.
        std::vector<RawCellStats::CsvTileRows> pending;
        size_t rows = 0;
        for (size_t i = 0; i < cellStats->tiles.size(); ++i) {
            if (!waitForTile(i, csv)) {
                return;
            }
            const std::string& name = cellStats->tiles[i];
            const RawCellTileStats* tile = cellStats->tileStats.at(name).get();
            if (!tile || !tile->morphology) {
                skippedTiles.push_back(name);
                continue;
            }
            // The third value is the tile's first row in the store. With tiles of 100 and 50
            // cells, the first starts at row 0, the second at row 100, and the store grows to 150
            // before the second is formatted.
            pending.push_back({&name, tile, rows});
            rows += tile->morphology->cells.size();
            store->resizeCells(rows);
            // Asked again after the wait: if finishAll has come by now, the tile stays in pending
            // and goes out with the rest after the loop.
            if (!finishing()) {
                table.writeCsvTiles(out, plans, pending, umPerPixel, *store, 1);
                pending.clear();
            }
        }
        table.writeCsvTiles(out, plans, pending, umPerPixel, *store, FINISHING_ENCODE_THREADS);
        // Closed explicitly so that a failed last flush throws here; the stream's destructor would
        // swallow it.
        out.close();
        // The normalisation is work for the processor, the sync for the disk.
        std::exception_ptr syncFailure;
        std::thread sync([&] {
            try {
                syncAhead(*csvFile);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is carried
                // across the join.
                syncFailure = std::current_exception();
            }
        });
        try {
            normalised = std::make_unique<AverageNormStats>(store, runManifest, barcodingBatches,
                                                            AverageNormStats::Ahead{}, FINISHING_ENCODE_THREADS);
        } catch (...) {
            // Kept apart from csv.failure, because the CSV file is still good without the
            // statistics. Catching it here also makes sure that the sync thread is joined.
            normalisedFailure = std::current_exception();
        }
        sync.join();
        if (syncFailure) {
            std::rethrow_exception(syncFailure);
        }
    } catch (...) {
        csv.failure = std::current_exception();
    }
}

void RawCellStatsStream::writeParquet() {
    try {
        auto opened = table.openParquetRowGroups(parquetFile->temporaryPath(), parquetPlan, runParameters, analysisId);
        if (!opened.ok()) {
            throw std::runtime_error(opened.status().ToString());
        }
        RawCellStats::ParquetRowGroups groups = std::move(opened).ValueUnsafe();
        for (size_t i = 0; i < cellStats->tiles.size(); ++i) {
            if (!waitForTile(i, parquet)) {
                return;
            }
            const RawCellTileStats* tile = cellStats->tileStats.at(cellStats->tiles[i]).get();
            // A tile that has stats but no morphology is passed on here, although the CSV skips
            // it.
            if (tile) {
                table.appendParquetTile(groups, cellStats->tiles[i], *tile, finishing() ? FINISHING_ENCODE_THREADS : 1);
            }
        }
        const arrow::Status status = table.closeParquetRowGroups(groups);
        if (!status.ok()) {
            throw std::runtime_error(status.ToString());
        }
        syncAhead(*parquetFile);
    } catch (...) {
        parquet.failure = std::current_exception();
    }
}

void RawCellStatsStream::syncAhead(const lumora::StagedOutputFile& file) {
    if (const auto failure = file.syncAhead()) {
        throw std::runtime_error(fmt::format("{} of {} failed: {}", failure->call, file.temporaryPath().string(),
                                             std::generic_category().message(failure->error)));
    }
}

// Needs the join in complete first, as the CSV thread sets both fields. The result is moved out,
// so a second call returns null.
std::unique_ptr<AverageNormStats> RawCellStatsStream::takeNormalised() {
    if (normalisedFailure) {
        std::rethrow_exception(normalisedFailure);
    }
    return std::move(normalised);
}

// A tile written after 3 records and then given a fourth compares 3 with 4, and that one
// difference rejects the whole table.
bool RawCellStatsStream::tilesUnchanged(const WriterState& state) const {
    const std::lock_guard<std::mutex> lock(mutex);
    return state.writtenCounts == folded;
}

bool RawCellStatsStream::columnsUnchanged() const {
    // Planned afresh from the data as it is now, since records folded in after the constructor
    // could have changed the columns.
    RawCellStats fresh(cellStats);
    const std::vector<std::string> finalNames = fresh.getColumnNames();
    const std::vector<RawCellStats::Column> finalColumns = fresh.buildColumns(RawCellStats::PARQUET_LINES).columns;
    // The sizes are compared here so that the loop below can index both lists.
    if (finalNames != names || fresh.opsColumnNames != table.opsColumnNames ||
        finalColumns.size() != parquetPlan.columns.size()) {
        return false;
    }
    for (size_t i = 0; i < finalColumns.size(); ++i) {
        if (finalColumns[i].name != parquetPlan.columns[i].name ||
            finalColumns[i].kind != parquetPlan.columns[i].kind) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<RawCellStatsColumns> RawCellStatsStream::complete() {
    // Without this the joins could wait for ever on a tile that never reached its record count.
    finishAll();
    for (std::thread* thread : {&csvThread, &parquetThread}) {
        if (thread->joinable()) {
            thread->join();
        }
    }
    for (const WriterState* state : {&csv, &parquet}) {
        if (state->failure) {
            try {
                std::rethrow_exception(state->failure);
            } catch (const std::exception& error) {
                // The caller writes the table again, and that reports the failure.
                lumora::Logger::debug(fmt::format("Writing the cell table ahead failed: {}", error.what()));
            }
            return nullptr;
        }
    }
    if (!tilesUnchanged(csv) || !tilesUnchanged(parquet) || !columnsUnchanged()) {
        return nullptr;
    }
    const std::filesystem::path& parquetPath = parquetFile->finalPath();
    const std::filesystem::path directory = parquetPath.has_parent_path() ? parquetPath.parent_path() : ".";
    // Checked before the first commit, so that too little space leaves neither file committed.
    if (!lumora::checkDiskSpace(directory, table.parquetBytesEstimate(parquetPlan.columns.size()))) {
        return nullptr;
    }

    lumora::Logger::info(fmt::format("Exporting raw cell stats to {}", csvFile->finalPath().string()));
    for (const auto& name : skippedTiles) {
        lumora::Logger::warning(fmt::format("RawCellStats skipping tile {} with no data", name));
    }
    csvFile->commit();
    lumora::Logger::info(fmt::format("Exporting raw cell stats to {}", parquetPath.string()));
    parquetFile->commit();
    return store;
}
