#include "stats/RawCellTileStats.h"

#include "results/CellProfilerStats.h"
#include "stats/CellProfilerDetails.h"
#include "tests/stats/stats_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using quillon::test::StatsRun;
using testing::ElementsAre;

TEST(RawCellTileStatsTest, CountNamesFollowBatchesThenPanelTargets) {
    StatsRun run;
    std::vector<std::string> names{"first"};
    RawCellTileStats::AppendBatchTargetColumnCountNames({"I1", "B1"}, *run.panel, "_Nuclear", "", names);
    EXPECT_THAT(names, ElementsAre("first", "DAPI_Nuclear.I1", "Actin_Nuclear.I1", "Unassigned_Nuclear.B1",
                                   "Custom_Protein_1_Nuclear.B1", "Custom_Protein_2_Nuclear.B1", "CD3_Nuclear.B1",
                                   "NegCtrl_Nuclear.B1"));
    EXPECT_THROW(RawCellTileStats::AppendBatchTargetColumnCountNames({"B9"}, *run.panel, "", "", names),
                 std::out_of_range);
}

TEST(RawCellTileStatsTest, SizeShapeNamesOnlyOnceATableArrived) {
    RawCellTileStats tile(0);
    std::vector<std::string> names;
    EXPECT_EQ(tile.AppendCellProfilerSizeShapeColumnNames("", names), nullptr);
    EXPECT_TRUE(names.empty());

    quillon::test::TempDir dir;
    std::string header;
    for (size_t i = 0; i < CellProfilerStats::SizeShape::COLUMNS.size(); ++i) {
        header += (i == 0 ? "" : ",") + std::string(CellProfilerStats::SizeShape::COLUMNS[i]);
    }
    quillon::test::writeFile(dir / "CellMaskObjects.csv", header + "\n");
    tile.sizeShape = std::make_shared<CellProfilerStats>(dir / "CellMaskObjects.csv",
                                                         CellProfilerStats::Mode::SizeShape, "T", "", "");
    const auto plan = tile.AppendCellProfilerSizeShapeColumnNames("_x", names);
    ASSERT_NE(plan, nullptr);
    EXPECT_TRUE(plan->found);
    EXPECT_EQ(plan->total, 17);
    EXPECT_TRUE(plan->columnCounts.empty());
    ASSERT_EQ(names.size(), 17u);
    EXPECT_EQ(names.front(), "AreaShape_Compactness_x");
    EXPECT_EQ(names.back(), "AreaShape_Solidity_x");
}
