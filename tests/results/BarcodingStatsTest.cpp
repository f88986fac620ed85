/*
 * Checks how polonies are placed on a cell mask and counted there. Float locations become whole
 * mask coordinates, assignPolonies looks these up in the masks, and the result goes two ways: into
 * a list of passing polonies and into a table of counts by sample and cell. A polony can be listed
 * without being counted, so the tests look at the two separately. The last test leaves the masks
 * aside and sums the indexing statistics of two planes.
 */
#include "results/BarcodingStats.h"

#include <gtest/gtest.h>

#include <limits>

using lumora::Demultiplexer;

namespace {

// A tile of 4 x 3 pixels: cell 1 on the left two columns of rows 0 and 1,
// cell 2 in column 3, a nucleus on (row 0, column 0).
const lumora::CellMask CELLS(3, 4, {1, 1, 0, 2, 1, 1, 0, 2, 0, 0, 0, 0});
const lumora::NuclearMask NUCLEI(3, 4, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

// Calls do not share their statistics object, so two outputs can stand for two planes. The default
// of 3 samples lets a test use sample indices up to 2.
Demultiplexer::Output outputOf(std::vector<uint16_t> samples, int numSamples = 3) {
    Demultiplexer::Output output;
    output.sampleNumber = std::move(samples);
    output.stats = std::make_shared<lumora::IndexingStats>(numSamples, 6, 0, std::vector<char>{'C', 'A', 'G', 'T'});
    return output;
}

} // namespace

TEST(BarcodingStatsTest, PositionsAreTruncatedAfterHalfAPixelAndClamped) {
    struct Case {
        float location;
        int16_t expected;
    };
    // NaN needs a case of its own because converting it straight to an integer is undefined in
    // C++; it is expected at the lower bound.
    const std::vector<Case> cases = {
        {-0.7f, 0},
        {10.2f, 10},
        {10.7f, 11},
        {-1.6f, -1},
        {3.5f, 4},
        {40000.0f, 32767},
        {-40000.0f, -32768},
        {std::numeric_limits<float>::quiet_NaN(), -32768},
        // Around both bounds and zero, where truncation and clamping meet.
        {32766.4f, 32766},
        {32766.6f, 32767},
        {32767.0f, 32767},
        {-32767.6f, -32767},
        {-32768.4f, -32767},
        {-32768.6f, -32768},
        {-0.5f, 0},
        {-0.51f, 0},
        {-1.5f, -1},
        {-1.51f, -1},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BarcodingStats::toMaskCoordinate(c.location), c.expected) << c.location;
    }
}

TEST(BarcodingStatsTest, PoloniesAreListedAndCountedOnTheirCells) {
    // (x, y): cell 1 in its nucleus; cell 2; background; just right of the
    // mask (cols - 0.4); filtered; unassigned on cell 1; (-0.7, 1.2) rounds
    // into column 0.
    const std::vector<float> locations = {-0.4f, 0.2f, 3.0f, 1.0f, 2.0f, 0.0f,  3.6f,
                                          0.0f,  0.0f, 0.0f, 1.0f, 1.0f, -0.7f, 1.2f};
    BarcodingStats stats("T1", "B01", 2, 3, true);
    // Locations are x, y pairs passed without a length, so seven samples need fourteen floats. The
    // filtered polony still takes up its pair: the entry listed at index 4 is the sixth input, at
    // (1, 1).
    stats.assignPolonies({2, 1, 1, 2, Demultiplexer::FILTERED, 0, 1}, locations.data(), &CELLS, &NUCLEI, 1);

    const std::vector<PolonyBarcodingData>& listed = *stats.polonyStats->polonies;
    ASSERT_EQ(listed.size(), 6U); // every passing polony, inside a cell or not
    const std::vector<std::vector<int>> expected = {
        // x, y, z, sample, cell, nuclear
        {0, 0, 1, 2, 1, 1}, {3, 1, 1, 1, 2, 0}, {2, 0, 1, 1, 0, 0},
        {4, 0, 1, 2, 0, 0}, {1, 1, 1, 0, 1, 0}, {0, 1, 1, 1, 1, 0},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        const PolonyBarcodingData& p = listed[i];
        EXPECT_EQ((std::vector<int>{p.x, p.y, static_cast<int>(p.zIndex), p.barcodeIndex, p.cell, p.isNuclear}),
                  expected[i])
            << i;
    }
    // Rows by sample, columns by cell: sample 0 on cell 1, sample 1 on cells
    // 1 and 2, sample 2 on cell 1 (in the nucleus).
    EXPECT_EQ(stats.cellBarcodeStats->cellCounts, (std::vector<int32_t>{1, 0, 1, 1, 1, 0}));
    // Index 4 is sample 2 on cell 1: 2 * 2 cells + (1 - 1). The sample 1 polony at (0, 1) is on
    // cell 1 too but off the nucleus pixel, so index 2 stays 0.
    EXPECT_EQ(stats.cellBarcodeStats->nuclearCounts, (std::vector<int32_t>{0, 0, 0, 0, 1, 0}));
}

// The polony lies on cell 1 and raises its cell count, but must leave the INVALID marker as it is,
// so that "not measured" stays distinct from a count of zero.
TEST(BarcodingStatsTest, WithoutNuclearMaskNuclearCountsStayUnmeasured) {
    const std::vector<float> locations = {0.0f, 0.0f};
    BarcodingStats stats("T1", "B01", 2, 3, false);
    stats.assignPolonies({1}, locations.data(), &CELLS, nullptr, 0);
    EXPECT_FALSE((*stats.polonyStats->polonies)[0].isNuclear);
    EXPECT_EQ(stats.cellBarcodeStats->cellCounts[stats.cellBarcodeStats->index(1, 1)], 1);
    EXPECT_EQ(stats.cellBarcodeStats->nuclearCounts, std::vector<int32_t>(6, CellBarcodeStats::INVALID));
}

// With 2 cells and 3 targets, sample 7 on cell 1 would fall at index 7 * 2 + 0 = 14 of a table of
// 6.
TEST(BarcodingStatsTest, SampleBeyondTheTargetRowsIsListedButNotCounted) {
    const std::vector<float> locations = {0.0f, 0.0f};
    BarcodingStats stats("T1", "B01", 2, 3, true);
    stats.assignPolonies({7}, locations.data(), &CELLS, &NUCLEI, 0);
    EXPECT_EQ(stats.polonyStats->polonies->size(), 1U);
    EXPECT_EQ(stats.cellBarcodeStats->cellCounts, std::vector<int32_t>(6, 0));
}

// Without a mask the polony gets cell 0, the background, which has no column in the table.
TEST(BarcodingStatsTest, WithoutACellMaskNothingIsCounted) {
    const std::vector<float> locations = {0.0f, 0.0f};
    BarcodingStats stats("T1", "B01", 2, 3, true);
    stats.assignPolonies({1}, locations.data(), nullptr, nullptr, 0);
    EXPECT_EQ((*stats.polonyStats->polonies)[0].cell, 0);
    EXPECT_EQ(stats.cellBarcodeStats->cellCounts, std::vector<int32_t>(6, 0));
}

TEST(BarcodingStatsTest, IndexingStatisticsOfPlanesAreSummed) {
    BarcodingStats stats("T1", "B01", 2, 3, true);
    Demultiplexer::Output first = outputOf({1});
    first.stats->unassignedCount = 2;
    first.stats->sample2AssignedCount[1].perfectMatchCount = 3;
    first.stats->sequence2UnassignedCount[{5, 0}] = 2;
    Demultiplexer::Output second = outputOf({1});
    second.stats->unassignedCount = 1;
    second.stats->hoppedCount = 4;
    second.stats->sample2AssignedCount[1].perfectMatchCount = 2;
    second.stats->sample2AssignedCount[2].mismatchCount = 1;
    second.stats->sample2AssignedCount[2].i1MismatchCount = 1;
    second.stats->sequence2UnassignedCount[{5, 0}] = 1;
    second.stats->sequence2UnassignedCount[{9, 0}] = 1;

    // The first plane becomes the running total by assignment; the second is then added to it.
    stats.indexingStats = first.stats;
    stats.accumulateIndexingStats(*second.stats);
    const lumora::IndexingStats& sum = *stats.indexingStats;
    EXPECT_EQ(sum.unassignedCount, 3U);
    EXPECT_EQ(sum.hoppedCount, 4U);
    EXPECT_EQ(sum.sample2AssignedCount[1].perfectMatchCount, 5U);
    EXPECT_EQ(sum.sample2AssignedCount[2].i1MismatchCount, 1U);
    // Unassigned sequences merge by key: {5, 0} occurs in both planes and gives 2 + 1, {9, 0}
    // comes from the second alone and must be inserted.
    EXPECT_EQ(sum.sequence2UnassignedCount.at({5, 0}), 3U);
    EXPECT_EQ(sum.sequence2UnassignedCount.at({9, 0}), 1U);
    // Unassigned, perfect and mismatched polonies add up to 9. The 4 hopped ones stay out, and the
    // i1 mismatch is not counted again beside mismatchCount.
    EXPECT_EQ(stats.indexingStats->numPoloniesPF(), 3U + 5U + 1U);

    // Statistics for 5 samples cannot be added to a total for 3.
    EXPECT_THROW(stats.accumulateIndexingStats(*outputOf({1}, 5).stats), std::runtime_error);
}
