#include "stats/RawCellStatsStream.h"

#include "results/CellProfilerStats.h"
#include "tests/stats/stats_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using quillon::test::LineLogCapture;
using quillon::test::makeMatrix;
using quillon::test::makeMorphology;
using quillon::test::makeOpsRecord;
using quillon::test::readFile;
using quillon::test::StatsRun;
using quillon::test::TempDir;
using testing::IsEmpty;

namespace {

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

    std::unique_ptr<RawCellStatsStream> stream(const std::filesystem::path& directory, uint64_t recordsPerTile) const {
        return std::make_unique<RawCellStatsStream>(cells, recordsPerTile, directory / "cells.csv",
                                                    directory / "cells.parquet", run.runParameters, ID, run.runManifest,
                                                    run.barcodingBatches);
    }

    // The table written the usual way, after the last record, with its log.
    std::vector<std::string> writeAtTheEnd(const std::filesystem::path& directory) const {
        LineLogCapture log;
        const auto store = RawCellStats(cells).exportCsvAndParquet(directory / "cells.csv", directory / "cells.parquet",
                                                                   run.runParameters, ID, 2);
        AverageNormStats(store, run.runManifest, run.barcodingBatches).exportWellStatsCsv(directory / "wells.csv");
        return log.lines();
    }

    static constexpr const char* ID = "qln.0123456789abcdef0123456789abcdef";
    StatsRun run;
    std::shared_ptr<AggregatedStats> stats;
    std::shared_ptr<AggregatedCellStats> cells;
};

std::vector<std::string> withDirectory(std::vector<std::string> lines, const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
    for (auto& line : lines) {
        const auto at = line.find(from.string());
        if (at != std::string::npos) {
            line.replace(at, from.string().size(), to.string());
        }
    }
    return lines;
}

std::vector<std::string> filesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

} // namespace

// Tiles that become final out of run order, or only with the last drain,
// still give the files, column store, statistics and log lines of the table
// written at the end.
TEST(RawCellStatsStreamTest, TilesFinishedInAnyOrderGiveTheTableWrittenAtTheEnd) {
    Cells run;
    TempDir expected;
    const std::vector<std::string> expectedLog = run.writeAtTheEnd(expected.path());

    const std::vector<std::vector<std::string>> orders{
        {"L1R02C03S1", "L1R01C02S1", "L1R01C01S1"}, {"L1R01C02S1"}, {}, {"L1R01C01S1", "L1R01C02S1", "L1R02C03S1"}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.size());
        TempDir dir;
        auto stream = run.stream(dir.path(), 2);
        for (const auto& tile : order) {
            stream->recordFolded(tile);
            stream->recordFolded("not-a-tile-of-the-run");
            stream->recordFolded(tile);
        }
        stream->finishAll();
        LineLogCapture log;
        const auto store = stream->complete();
        ASSERT_NE(store, nullptr);
        auto normalised = stream->takeNormalised();
        ASSERT_NE(normalised, nullptr);
        normalised->logHeldWarnings();
        normalised->exportWellStatsCsv(dir / "wells.csv");
        EXPECT_EQ(withDirectory(log.lines(), dir.path(), expected.path()), expectedLog);
        for (const char* name : {"cells.csv", "cells.parquet", "wells.csv"}) {
            EXPECT_EQ(readFile(dir / name), readFile(expected / name)) << name;
        }
        EXPECT_EQ(filesIn(dir.path()).size(), 3u);
        EXPECT_EQ(store->numCells(), 5u);
    }
}

// A record that arrives after its tile was taken to be final (here: a
// CellProfiler record, which adds columns) makes the stream give up without
// committing or logging anything, and the table is written the usual way.
TEST(RawCellStatsStreamTest, ChangesAfterATileWasWrittenLeaveTheTableToTheUsualWriter) {
    Cells run;
    TempDir dir;
    auto stream = run.stream(dir.path(), 1);
    stream->recordFolded("L1R01C01S1");
    const TempDir records;
    std::string text;
    for (const auto column : CellProfilerStats::SizeShape::COLUMNS) {
        text += (text.empty() ? "" : ",") + std::string(column);
    }
    for (const char* row : {"\n1", "\n2", "\n3"}) {
        text += row;
        for (size_t c = 1; c < CellProfilerStats::SizeShape::COLUMNS.size(); ++c) {
            text += ",0.5";
        }
    }
    quillon::test::writeFile(records / "shape.csv", text + "\n");
    run.cells->addCellProfilerStats(std::make_shared<CellProfilerStats>(
        records / "shape.csv", CellProfilerStats::Mode::SizeShape, "L1R01C01S1", "", ""));
    stream->recordFolded("L1R01C01S1");
    LineLogCapture log;
    EXPECT_EQ(stream->complete(), nullptr);
    EXPECT_THAT(log.lines(), IsEmpty());
    stream.reset();
    EXPECT_THAT(filesIn(dir.path()), IsEmpty());
}

// A writer that fails (its file cannot be created) is not lost: the stream
// commits nothing, and the usual writer meets and reports the failure.
TEST(RawCellStatsStreamTest, AFailedWriterLeavesTheFailureToTheUsualWriter) {
    Cells run;
    TempDir dir;
    const auto missing = dir / "missing";
    auto stream = run.stream(missing, 1);
    stream->finishAll();
    EXPECT_EQ(stream->complete(), nullptr);
    EXPECT_THROW(RawCellStats(run.cells).exportCsvAndParquet(missing / "cells.csv", missing / "cells.parquet",
                                                             run.run.runParameters, Cells::ID, 2),
                 std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// A run that fails before the end drops the stream: its threads stop and its
// temporary files go.
TEST(RawCellStatsStreamTest, AStreamDroppedBeforeTheEndLeavesNoFile) {
    Cells run;
    TempDir dir;
    {
        auto stream = run.stream(dir.path(), 1);
        stream->recordFolded("L1R01C01S1");
    }
    EXPECT_THAT(filesIn(dir.path()), IsEmpty());
}
