#include "stats/RawCellTableWriter.h"

#include "stats/AverageNormStats.h"
#include "tests/stats/stats_fixtures.h"
#include "tests/support/test_concurrency.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using quillon::test::LineLogCapture;
using quillon::test::makeMatrix;
using quillon::test::makeMorphology;
using quillon::test::makeOpsRecord;
using quillon::test::readFile;
using quillon::test::StatsRun;
using quillon::test::TempDir;
using testing::Contains;
using testing::IsEmpty;

namespace {

constexpr const char* PLANNED_EARLY = "[debug] Per-cell table: columns planned before the jobs ran, ";
constexpr const char* PLANNED_LATE = "[debug] Per-cell table: columns planned after the last record, 0 of 3 tiles";

// The fixture's run: L1R01C01S1 with three cells and B1 counts, L1R01C02S1
// with two cells and a D1 record, L1R02C03S1 without morphology.
struct Cells {
    Cells() {
        stats = run.makeStats();
        cells = stats->cellStats;
        RawCellTileStats& first = *cells->tileStats.at("L1R01C01S1");
        first.well = "A1";
        first.wellLabel = "Control";
        first.morphology = makeMorphology({33, 12, 5}, {3, 0, 1});
        first.counts["B1"] = makeMatrix({{1, 2, 3}, {40, 5, 6}, {7, 80, 9}, {0, 0, 1}, {2, 2, 2}});
        RawCellTileStats& second = *cells->tileStats.at("L1R01C02S1");
        second.well = "A1";
        second.wellLabel = "Control";
        second.morphology = makeMorphology({100, 7}, {40, 0});
        second.counts["B1"] = makeMatrix({{9, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}});
        auto ops = makeOpsRecord(run, "L1R01C02S1", "A1", "D1", 2);
        ops->spacerAssignments = {{"sgA", "TP53", "", 5, 6, 0.8333f}, {"Undetermined", "NA", "NA", 0, 0, NAN}};
        second.opsStats["D1"] = ops;
        cells->tileStats.at("L1R02C03S1")->well = "A2";
    }

    std::unique_ptr<RawCellTableWriter> writer(const std::filesystem::path& directory, uint64_t recordsPerTile) const {
        return std::make_unique<RawCellTableWriter>(cells, recordsPerTile, directory / "cells.csv",
                                                    directory / "cells.parquet", run.runParameters, ID, concurrency);
    }

    // Finishes the table and the well statistics made over it, as the run
    // does, and returns the log.
    std::vector<std::string> finish(RawCellTableWriter& writer, const std::filesystem::path& directory) const {
        LineLogCapture log;
        writer.finishAll();
        const auto store = writer.finishCsv();
        EXPECT_NE(store, nullptr);
        const AverageNormStats normalised(store, run.runManifest, run.barcodingBatches, concurrency);
        writer.finishParquet();
        normalised.exportWellStatsCsv(directory / "wells.csv");
        EXPECT_EQ(store->numCells(), 5u);
        return log.lines();
    }

    static constexpr const char* ID = "qln.0123456789abcdef0123456789abcdef";
    // Two workers, so that the tiles written at the end are spread.
    quillon::test::TestConcurrency concurrency{2};
    StatsRun run;
    std::shared_ptr<AggregatedStats> stats;
    std::shared_ptr<AggregatedCellStats> cells;
};

// The log lines without the writer's debug line, with `from` read as `to`.
std::vector<std::string> comparable(const std::vector<std::string>& lines, const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
    std::vector<std::string> kept;
    for (auto line : lines) {
        if (line.rfind("[debug] Per-cell table: ", 0) == 0) {
            continue;
        }
        const auto at = line.find(from.string());
        if (at != std::string::npos) {
            line.replace(at, from.string().size(), to.string());
        }
        kept.push_back(line);
    }
    return kept;
}

std::vector<std::string> filesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

} // namespace

// Started before any record (a run without CellProfiler), with tiles that
// become final out of run order or only with the last drain, the writer
// gives the files, column store, statistics and log lines of the writer
// started after the last record (a run with CellProfiler).
TEST(RawCellTableWriterTest, StartedBeforeTheRecordsOrAfterTheLastTheTableIsTheSame) {
    Cells run;
    TempDir expected;
    std::vector<std::string> expectedLog;
    {
        auto writer = run.writer(expected.path(), 2);
        expectedLog = run.finish(*writer, expected.path());
    }
    EXPECT_THAT(expectedLog, Contains(testing::StartsWith(PLANNED_LATE)));
    EXPECT_THAT(expectedLog, Contains("[info] Exporting raw cell stats to " + (expected / "cells.parquet").string()));

    const std::vector<std::vector<std::string>> orders{
        {"L1R02C03S1", "L1R01C02S1", "L1R01C01S1"}, {"L1R01C02S1"}, {}, {"L1R01C01S1", "L1R01C02S1", "L1R02C03S1"}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.size());
        TempDir dir;
        auto writer = run.writer(dir.path(), 2);
        writer->start();
        for (const auto& tile : order) {
            writer->recordFolded(tile);
            writer->recordFolded("not-a-tile-of-the-run");
            writer->recordFolded(tile);
        }
        const std::vector<std::string> log = run.finish(*writer, dir.path());
        EXPECT_THAT(log, Contains(testing::StartsWith(PLANNED_EARLY)));
        EXPECT_EQ(comparable(log, dir.path(), expected.path()), comparable(expectedLog, {}, {}));
        for (const char* name : {"cells.csv", "cells.parquet", "wells.csv"}) {
            EXPECT_EQ(readFile(dir / name), readFile(expected / name)) << name;
        }
        EXPECT_EQ(filesIn(dir.path()).size(), 3u);
    }
}

// A tile the run lists twice is one record set that waits for the records of
// both listings: as many as planned are no failure, and its rows are written
// once per listing, as at the end.
TEST(RawCellTableWriterTest, ATileListedTwiceWaitsForTheRecordsOfBothListings) {
    Cells run;
    run.cells->tiles.push_back("L1R01C02S1");
    TempDir expected;
    {
        auto writer = run.writer(expected.path(), 1);
        writer->finishAll();
        writer->finishCsv();
        writer->finishParquet();
    }
    TempDir dir;
    auto writer = run.writer(dir.path(), 1);
    writer->start();
    for (const char* tile : {"L1R01C02S1", "L1R01C01S1", "L1R01C02S1", "L1R02C03S1"}) {
        writer->recordFolded(tile);
    }
    writer->finishAll();
    writer->finishCsv();
    writer->finishParquet();
    for (const char* name : {"cells.csv", "cells.parquet"}) {
        EXPECT_EQ(readFile(dir / name), readFile(expected / name)) << name;
    }
    // Two cells, once per listing.
    const std::string text = readFile(dir / "cells.csv");
    size_t rows = 0;
    for (size_t at = text.find(",L1R01C02S1,"); at != std::string::npos; at = text.find(",L1R01C02S1,", at + 1)) {
        ++rows;
    }
    EXPECT_EQ(rows, 4u);
}

// A record more than the plan counts may come after its tile was written:
// the table fails and nothing is committed.
TEST(RawCellTableWriterTest, ARecordMoreThanPlannedFailsTheTable) {
    Cells run;
    TempDir dir;
    {
        auto writer = run.writer(dir.path(), 1);
        writer->start();
        writer->recordFolded("L1R01C01S1");
        writer->recordFolded("L1R01C02S1");
        writer->recordFolded("L1R01C01S1");
        writer->finishAll();
        EXPECT_EQ(failureOf([&] { writer->finishCsv(); }),
                  "Tile L1R01C01S1 handed over more records for the per-cell table than its jobs make");
    }
    EXPECT_THAT(filesIn(dir.path()), IsEmpty());
}

// A writer that fails (its file cannot be created) reports it, with the file
// and the system's reason, and leaves nothing.
TEST(RawCellTableWriterTest, AFailedWriterReportsTheFileAndTheReason) {
    Cells run;
    TempDir dir;
    const auto missing = dir / "missing";
    {
        auto writer = run.writer(missing, 1);
        writer->start();
        writer->recordFolded("L1R01C01S1");
        LineLogCapture log;
        writer->finishAll();
        EXPECT_EQ(failureOf([&] { writer->finishCsv(); }),
                  "Failed to write CSV file " + (missing / "cells.csv").string() + ": No such file or directory");
        EXPECT_EQ(comparable(log.lines(), {}, {}),
                  std::vector<std::string>{"[info] Exporting raw cell stats to " + (missing / "cells.csv").string()});
    }
    EXPECT_THAT(filesIn(dir.path()), IsEmpty());
}

// A run that fails before the end drops the writer: its threads stop and its
// temporary files go.
TEST(RawCellTableWriterTest, AWriterDroppedBeforeTheEndLeavesNoFile) {
    Cells run;
    TempDir dir;
    {
        auto writer = run.writer(dir.path(), 1);
        writer->start();
        writer->recordFolded("L1R01C01S1");
    }
    EXPECT_THAT(filesIn(dir.path()), IsEmpty());
}
