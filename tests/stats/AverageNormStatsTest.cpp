/*
 * Checks the per-cell count normalisation and its CSV exports against hand-worked numbers. A test
 * builds a small store, hands it to the AverageNormStats constructor, and reads the results in two
 * places: the filter flags and scaled columns, which the constructor writes into the shared store,
 * and the well or tile file, which the export calls write from the cells that passed. Because
 * construction changes the store, a store serves one construction only. Tests of warnings start
 * their log capture before constructing. The last test compares runs on several threads with a run
 * on one.
 */
#include "stats/AverageNormStats.h"

#include "tests/stats/stats_fixtures.h"
#include "tests/support/test_concurrency.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

using quillon::test::LineLogCapture;
using quillon::test::readFile;
using quillon::test::StatsRun;
using quillon::test::TempDir;
using quillon::test::TestConcurrency;
using testing::Contains;
using testing::ElementsAre;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A store as the CSV writer leaves it: one value per cell and column.
std::shared_ptr<RawCellStatsColumns> makeStore(const std::vector<std::string>& names,
                                               const std::vector<std::string>& wells,
                                               const std::vector<std::vector<float>>& values) {
    // The number of cells comes from wells, so each inner vector of values needs one entry per
    // well entry, and values needs one inner vector per name, in the order of names.
    auto store = std::make_shared<RawCellStatsColumns>(names, std::set<std::string>{}, wells.size());
    for (size_t cell = 0; cell < wells.size(); ++cell) {
        // The tile name derives from the well, so cells of one well also share one tile, and tile
        // rows group the same cells as well rows.
        store->tiles.push_back("T" + wells[cell]);
        store->wells.push_back(wells[cell]);
    }
    // The values are copied, so a caller can build several equal stores from one table even though
    // each store is later normalised in place.
    store->columns.assign(values.begin(), values.end());
    return store;
}

} // namespace

// Five cells with B1 totals 20, 30, 40, 50 and 60: low = max(q(0.025) = 21, 10),
// high = q(0.975) - 0.5 = 58.5, so the cells of 30, 40 and 50 pass, and the
// single batch median 40 scales the normalised values. Worked by hand:
//   A1 keeps a = 10/30*40 and 30/40*40, b = 20/30*40 and 10/40*40,
//      nuclear a = 3/30*40 = 4 and 8/40*40 = 8, size 1 and 2;
//   A2 keeps one cell: a = b = 25/50*40 = 20, a NaN nuclear value, size 5.
TEST(AverageNormStatsTest, WellFileOfAHandComputedExample) {
    StatsRun run;
    const TestConcurrency concurrency;
    // The nuclear column ends in .B1 and is normalised, but its counts stay out of the totals: the
    // first cell counts as 10 + 10 = 20, not 21. The area column has no batch suffix and keeps its
    // values.
    auto store = makeStore({"a.B1", "b.B1", "a_Nuclear.B1", "AreaShape_Area"}, {"A1", "A1", "A1", "A2", "A2"},
                           {{10, 10, 30, 25, 50}, {10, 20, 10, 25, 10}, {1, 3, 8, NaN, 2}, {9, 1, 2, 5, 7}});
    const AverageNormStats stats(store, run.runManifest, {"B1"}, concurrency);
    // The total of 20 lies below the low bound of 21 and the total of 60 above the high bound of
    // 58.5. The flags are read from the store because the constructor sets them there.
    EXPECT_THAT(store->passFilter, ElementsAre(false, true, true, true, false));

    TempDir dir;
    const auto path = AverageNormStats::getWellStatsFilename(dir.path());
    EXPECT_EQ(path, dir / "AverageNormWellStats.csv");
    stats.exportWellStatsCsv(path);
    // The deviations divide by n - 1: the areas 1 and 2 give sqrt(0.5) = 0.7071, where dividing by
    // n would give 0.5. A well with one cell gets 0 rather than a division by zero, while a NaN
    // value makes both its mean and its deviation nan. Digits such as 21.66666793 are those of a
    // float printed with sixteen decimals, so the text also pins the precision of the arithmetic.
    EXPECT_EQ(readFile(path),
              "\"Well\",\"WellLabel\",\"a.B1\",\"b.B1\",\"a_Nuclear.B1\",\"AreaShape_Area\",\"a.B1.std\","
              "\"b.B1.std\",\"a_Nuclear.B1.std\",\"AreaShape_Area.std\"\n"
              "A1,Control,21.6666679382324219,18.3333339691162109,6.0000000000000000,1.5000000000000000,"
              "11.7851123809814453,11.7851142883300781,2.8284270763397217,0.7071067690849304\n"
              "A2,Treated,20.0000000000000000,20.0000000000000000,nan,5.0000000000000000,"
              "0.0000000000000000,0.0000000000000000,nan,0.0000000000000000\n");
}

TEST(AverageNormStatsTest, ABatchOnlyTakesColumnsThatEndWithItsName) {
    StatsRun run;
    const TestConcurrency concurrency;
    // Totals of B1: 20, 30, 40, 50, 60 as above; the B10 column must neither
    // add to them nor be normalised with them.
    auto store = makeStore({"a.B1", "b.B1", "a.B10", "Unassigned.B1"}, {"A1", "A1", "A1", "A1", "A1"},
                           {{10, 10, 30, 25, 50}, {10, 20, 10, 25, 10}, {7, 7, 7, 7, 7}, {100, 0, 0, 0, 0}});
    // In the unassigned column the first cell becomes 100 * 40 = 4000. That cell fails the filter
    // and its value is scaled by the median without being divided by its total of 20, which would
    // have given 200.
    const AverageNormStats stats(store, run.runManifest, {"B1"}, concurrency);
    // Had the unassigned 100 been counted, the first total would be 120 and the bounds 31 and
    // 113.5, so the second cell would fail and the last would pass.
    EXPECT_THAT(store->passFilter, ElementsAre(false, true, true, true, false));
    // The filter alone would not show a wrongly added B10 column, since 7 more in every total
    // shifts the bounds along with the totals. The untouched values do show it.
    EXPECT_THAT(store->columns[2], ElementsAre(7, 7, 7, 7, 7));
    // The unassigned column is normalised but does not count towards the total.
    EXPECT_THAT(store->columns[3], ElementsAre(4000, 0, 0, 0, 0));
    // A column belongs to a batch when it ends in a dot followed by the batch name. Nuclear
    // columns belong too, although they are left out of the totals; without the dot, as in aB1,
    // the name does not match.
    EXPECT_TRUE(AverageNormStats::isBatchColumn("a_Nuclear.B1", "B1"));
    EXPECT_FALSE(AverageNormStats::isBatchColumn("a.B10", "B1"));
    EXPECT_FALSE(AverageNormStats::isBatchColumn("aB1", "B1"));
}

TEST(AverageNormStatsTest, QuantileInterpolatesBetweenNeighbours) {
    const std::vector<double> values{1, 2, 4, 8};
    struct Case {
        double p;
        double expected;
    };
    // The position is p * (n - 1). For 0.975 that is 2.925, so the result lies 0.925 of the way
    // from 4 to 8, at 7.7. For 1/3 the position is 1, a value itself, and for 1.0 it is the last
    // index, where there is no upper neighbour to read.
    for (const Case& c : {Case{0.0, 1}, Case{0.5, 3}, Case{1.0 / 3.0, 2}, Case{0.975, 7.7}, Case{1.0, 8}}) {
        EXPECT_NEAR(AverageNormStats::quantile(values, c.p), c.expected, 1e-12) << c.p;
    }
    // With a single value every p leads to position 0.
    EXPECT_EQ(AverageNormStats::quantile({5}, 0.975), 5);
}

TEST(AverageNormStatsTest, WithoutBatchesEveryCellIsAveragedAsItIs) {
    // The expected rows need labels for A2 and A10, so this test supplies its own well list in
    // place of the default one.
    StatsRun manifestRun(quillon::test::statsRunParametersJson(), quillon::test::statsPanelJson(),
                         nlohmann::json::parse(R"({"Wells": [
                             {"WellLocation": "A2", "WellLabel": "Two"},
                             {"WellLocation": "A10", "WellLabel": "Ten"}]})"));
    const TestConcurrency concurrency;
    // A2 comes first among the cells, so the order in the files shows sorting and not first
    // appearance.
    auto store = makeStore({"a.B1"}, {"A2", "A10", "A10"}, {{3, 1, 2}});
    const AverageNormStats stats(store, manifestRun.runManifest, {}, concurrency);
    TempDir dir;
    stats.exportWellStatsCsv(dir / "wells.csv");
    // Byte order puts A10 before A2.
    EXPECT_EQ(readFile(dir / "wells.csv"), "\"Well\",\"WellLabel\",\"a.B1\",\"a.B1.std\"\n"
                                           "A10,Ten,1.5000000000000000,0.7071067690849304\n"
                                           "A2,Two,3.0000000000000000,0.0000000000000000\n");
    // Tile rows carry the tile name where well rows carry the label.
    stats.exportTileStatsCsv(dir / "tiles.csv");
    EXPECT_EQ(readFile(dir / "tiles.csv"), "\"Well\",\"Tile\",\"a.B1\",\"a.B1.std\"\n"
                                           "A10,TA10,1.5000000000000000,0.7071067690849304\n"
                                           "A2,TA2,3.0000000000000000,0.0000000000000000\n");
}

TEST(AverageNormStatsTest, EqualTotalsLeaveOnlyTheHeaderAndWarn) {
    StatsRun run;
    const TestConcurrency concurrency;
    LineLogCapture log;
    // Both quantiles are 50, so low is 50 and high is 49.5. No total can lie between them, and the
    // well gets no row at all rather than a row of zeros or nan.
    auto store = makeStore({"a.B1"}, {"A1", "A1"}, {{50, 50}});
    const AverageNormStats stats(store, run.runManifest, {"B1"}, concurrency);
    TempDir dir;
    stats.exportWellStatsCsv(dir / "wells.csv");
    EXPECT_EQ(readFile(dir / "wells.csv"), "\"Well\",\"WellLabel\",\"a.B1\",\"a.B1.std\"\n");
    EXPECT_THAT(log.lines(), Contains("[warning] No cells pass filter for A1"));
}

TEST(AverageNormStatsTest, BatchesWithoutFiniteTotalsAreSkipped) {
    StatsRun run;
    const TestConcurrency concurrency;
    LineLogCapture log;
    auto store = makeStore({"a.B1"}, {"A1"}, {{NaN}});
    const AverageNormStats stats(store, run.runManifest, {"B1"}, concurrency);
    // The match is exact: one warning for the batch, then one because no batch was left, in that
    // order.
    EXPECT_THAT(log.lines(), ElementsAre("[warning] Skipping normalization of barcoding batch with no finite counts B1",
                                         "[warning] Normalization skipped for all barcoding batches"));
    // With normalisation skipped the filter is not applied either, so even a cell whose count is
    // NaN stays in.
    EXPECT_THAT(store->passFilter, ElementsAre(true));
}

TEST(AverageNormStatsTest, FailuresCarryTheirMessages) {
    StatsRun run;
    const TestConcurrency concurrency;
    try {
        // The store is checked in the constructor, before any export is asked for.
        AverageNormStats(nullptr, run.runManifest, {"B1"}, concurrency);
        ADD_FAILURE() << "an empty store was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No data to export for average norm stats");
    }
    // A well the run manifest does not know.
    const AverageNormStats unknownWell(makeStore({"a.B1"}, {"Z9"}, {{1}}), run.runManifest, {}, concurrency);
    TempDir dir;
    // The label is looked up during the export, so constructing with an unknown well succeeds. The
    // exception is a std::out_of_range, which is a logic_error, so a handler for
    // std::runtime_error does not catch it.
    EXPECT_THROW(unknownWell.exportWellStatsCsv(dir / "wells.csv"), std::out_of_range);
    try {
        unknownWell.exportTileStatsCsv(dir / "missing" / "tiles.csv");
        ADD_FAILURE() << "a file in a missing directory was written";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "Insufficient disk space to write " + (dir / "missing" / "tiles.csv").string());
    }
    // No columns: a warning and no file.
    LineLogCapture log;
    // Unlike a null store, a store without columns does not throw.
    const AverageNormStats noColumns(makeStore({}, {"A1"}, {}), run.runManifest, {}, concurrency);
    noColumns.exportWellStatsCsv(dir / "none.csv");
    EXPECT_FALSE(std::filesystem::exists(dir / "none.csv"));
    EXPECT_THAT(log.lines(), Contains("[warning] No data to export for average norm stats"));
}

// Worked on several threads, the filter, the normalised store, the well file
// and the warnings are those of one thread, over cells
// fewer and more than the threads, NaN counts, repeated totals, a well where
// no cell passes, and a column claimed by two batches ("a.x.B1" ends in
// both ".x.B1" and ".B1"; x.B1 comes first, or B1 would leave it fractions
// that no total passes). The filter also matches the quantiles of the sorted
// totals, which the threads find without sorting.
TEST(AverageNormStatsTest, OnAnyNumberOfThreadsTheResultsAreTheSame) {
    StatsRun run;
    const std::vector<std::string> names{"a.B1", "a.x.B1",       "Unassigned.B1", "a.B2",
                                         "b.B2", "a_Nuclear.B2", "AreaShape_Area"};
    // Of three finite totals at most the middle one can pass, since the lowest is never above low
    // and the highest never below high. At least one of the two wells is therefore left without
    // cells.
    for (const size_t numCells : {size_t{3}, size_t{1000}}) {
        std::vector<std::string> wells;
        std::vector<std::vector<float>> values(names.size());
        uint32_t state = 12345;
        // A fixed seed and wrapping 32-bit arithmetic give the same table on every run and
        // platform. The low bits of such a generator repeat with short periods, which is why the
        // draws below drop eight of them.
        const auto next = [&state] { return state = state * 1664525U + 1013904223U; };
        for (size_t cell = 0; cell < numCells; ++cell) {
            wells.push_back(cell % 3 == 0 ? "A1" : "A2");
            for (size_t c = 0; c < names.size(); ++c) {
                const uint32_t draw = next() >> 8;
                // Values run from 0 to 39, so a thousand cells repeat many totals; about one draw
                // in 97 is NaN.
                values[c].push_back(draw % 97 == 0 ? NaN : static_cast<float>(draw % 40));
            }
        }
        // The first batch's totals: its one column.
        std::vector<double> totals;
        for (size_t cell = 0; cell < numCells; ++cell) {
            const double total = values[1][cell];
            if (std::isfinite(total)) {
                totals.push_back(total);
            }
        }
        std::sort(totals.begin(), totals.end());
        // The bounds are worked out from the original values, because the columns in a store are
        // already scaled once the constructor returns.
        const double low = std::max(AverageNormStats::quantile(totals, AverageNormStats::LOW_QUANTILE), 10.0);
        const double high = AverageNormStats::quantile(totals, AverageNormStats::HIGH_QUANTILE) - 0.5;

        TempDir dir;
        // Each call builds a fresh store and overwrites the same file, which is read back before
        // the next call.
        const auto outcome = [&](size_t workers) {
            LineLogCapture log;
            auto store = makeStore(names, wells, values);
            const auto path = dir / "wells.csv";
            const TestConcurrency concurrency(workers);
            const AverageNormStats stats(store, run.runManifest, {"x.B1", "B1", "B2"}, concurrency);
            stats.exportWellStatsCsv(path);
            return std::make_tuple(store->passFilter, store->columns, readFile(path), log.lines());
        };
        const auto plain = outcome(1);
        const auto& passFilter = std::get<0>(plain);
        for (size_t cell = 0; cell < numCells; ++cell) {
            const double total = values[1][cell];
            // Only rejection is checked here: a cell inside the first batch's bounds may still be
            // rejected by B1 or B2. The negated form also counts a NaN total as outside.
            if (!(std::isfinite(total) && low < total && total < high)) {
                EXPECT_FALSE(passFilter[cell]) << numCells << " cells, cell " << cell;
            }
        }
        if (numCells == 1000) {
            // Without this floor, a filter that rejected everything would make the thread
            // comparisons below pass with nothing to compare.
            EXPECT_GT(std::count(passFilter.begin(), passFilter.end(), true), 300);
        }
        // Eight threads over three cells leaves some of them without a cell.
        for (const size_t threads : {2, 3, 8}) {
            const auto shared = outcome(threads);
            EXPECT_EQ(std::get<0>(shared), std::get<0>(plain)) << numCells << " cells, " << threads << " threads";
            // Compared as bytes, so that NaN values compare too.
            ASSERT_EQ(std::get<1>(shared).size(), std::get<1>(plain).size());
            for (size_t c = 0; c < names.size(); ++c) {
                const auto& got = std::get<1>(shared)[c];
                const auto& expected = std::get<1>(plain)[c];
                // memcmp reads as many bytes as got holds, so the sizes must agree first.
                ASSERT_EQ(got.size(), expected.size());
                EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0)
                    << names[c] << ", " << numCells << " cells, " << threads << " threads";
            }
            EXPECT_EQ(std::get<2>(shared), std::get<2>(plain)) << numCells << " cells, " << threads << " threads";
            EXPECT_EQ(std::get<3>(shared), std::get<3>(plain)) << numCells << " cells, " << threads << " threads";
        }
    }
}
