/*
 * Checks the per-tile table of cell results: how it is laid out with null places for results to
 * come, and how CellProfiler results are filed in them. makeStats() creates the places from the
 * run and its panel, and addCellProfilerStats() then chooses one by the mode, tile, batch and
 * target the result itself carries. A later result for the same place replaces the earlier one,
 * while an unknown tile or mode raises an exception.
 */
#include "stats/AggregatedCellStats.h"

#include "results/CellProfilerStats.h"
#include "tests/stats/stats_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using quillon::test::makeMorphology;
using quillon::test::StatsRun;
using testing::ElementsAre;
using testing::Pair;

namespace {

// A size-shape spreadsheet of one cell, read through the real reader.
std::shared_ptr<CellProfilerStats> sizeShapeRecord(const quillon::test::TempDir& dir, const std::string& tile) {
    // The header is taken from the reader's own column list, so the file has the columns the
    // reader names, in the same order. Every column holds 1.5.
    std::string header;
    std::string row;
    for (size_t i = 0; i < CellProfilerStats::SizeShape::COLUMNS.size(); ++i) {
        header += (i == 0 ? "" : ",") + std::string(CellProfilerStats::SizeShape::COLUMNS[i]);
        row += (i == 0 ? "" : ",") + std::string("1.5");
    }
    quillon::test::writeFile(dir / "CellMaskObjects.csv", header + "\n" + row + "\n");
    return std::make_shared<CellProfilerStats>(dir / "CellMaskObjects.csv", CellProfilerStats::Mode::SizeShape, tile,
                                               "", "");
}

} // namespace

TEST(AggregatedCellStatsTest, EveryTileGetsTheSameNullKeys) {
    StatsRun run;
    const auto stats = run.makeStats({"D1"});
    const auto& cells = *stats->cellStats;
    ASSERT_EQ(cells.tileStats.size(), 3u);
    const auto& tile = *cells.tileStats.at("L1R01C02S1");
    // The index counts the run's tiles from 0, so the second tile has 1.
    EXPECT_EQ(tile.tileIndex, 1u);
    EXPECT_THAT(tile.counts, ElementsAre(Pair("B1", nullptr), Pair("I1", nullptr)));
    EXPECT_THAT(tile.morphologyStats.at("I1"), ElementsAre(Pair("Actin", nullptr), Pair("DAPI", nullptr)));
    // Every OPS batch of the panel, whatever the batch filter left.
    EXPECT_THAT(tile.opsStats, ElementsAre(Pair("D1", nullptr), Pair("D2", nullptr)));
    EXPECT_EQ(cells.getCellCount(), 0u);
    EXPECT_EQ(cells.getTargetBatchCount(), 7u); // B1: Unassigned and four targets; I1: two
    EXPECT_EQ(cells.getTargetCount("I1"), 2u);
    // An unknown batch raises an exception and is not reported as having 0 targets.
    EXPECT_THROW(cells.getTargetCount("B9"), std::out_of_range);

    stats->AccumulateTileCellMorphologyStats(makeMorphology({1, 2}), "L1R01C02S1", "A1", "Control");
    // Cells are counted from the morphology filed so far: 0 while every tile is null, then 2 for
    // the two areas given.
    EXPECT_EQ(cells.getCellCount(), 2u);
}

TEST(AggregatedCellStatsTest, CellProfilerResultsAreFiledByModeAndReplaced) {
    StatsRun run;
    const auto stats = run.makeStats();
    auto& cells = *stats->cellStats;
    quillon::test::TempDir dir;
    const auto first = sizeShapeRecord(dir, "L1R01C01S1");
    const auto second = sizeShapeRecord(dir, "L1R01C01S1");
    cells.addCellProfilerStats(first);
    cells.addCellProfilerStats(second);
    // Compares pointers. Both records hold the same values, so only their identity shows which one
    // was kept.
    EXPECT_EQ(cells.tileStats.at("L1R01C01S1")->sizeShape, second);

    // A copy with another mode, batch and target is enough, since filing goes by these fields and
    // not by the measured values.
    auto morphology = std::make_shared<CellProfilerStats>(*first);
    morphology->mode = CellProfilerStats::Mode::Morphology;
    morphology->batch = "I1";
    morphology->target = "DAPI";
    cells.addCellProfilerStats(morphology);
    EXPECT_EQ(cells.tileStats.at("L1R01C01S1")->morphologyStats.at("I1").at("DAPI"), morphology);
    auto minRes = std::make_shared<CellProfilerStats>(*morphology);
    minRes->mode = CellProfilerStats::Mode::MorphologyMinRes;
    // Same tile, batch and target as the record before, but the mode sends it to a map of its own,
    // so the two resolutions do not replace each other.
    cells.addCellProfilerStats(minRes);
    EXPECT_EQ(cells.tileStats.at("L1R01C01S1")->minResStats.at("I1").at("DAPI"), minRes);

    auto unknown = std::make_shared<CellProfilerStats>(*first);
    unknown->mode = static_cast<CellProfilerStats::Mode>(3);
    try {
        cells.addCellProfilerStats(unknown);
        ADD_FAILURE() << "an unknown mode was filed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unsupported cellprofiler stats mode");
    }
    auto elsewhere = std::make_shared<CellProfilerStats>(*first);
    elsewhere->tile = "L9R99C99S9";
    // The table is not extended for a tile it was not laid out with.
    EXPECT_THROW(cells.addCellProfilerStats(elsewhere), std::out_of_range);
}
