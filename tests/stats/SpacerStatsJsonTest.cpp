#include "stats/SpacerStatsJson.h"

#include "tests/stats/stats_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using nlohmann::ordered_json;
using quillon::test::StatsRun;

namespace {

std::shared_ptr<SpacerStats::SpacerGroup> siteWithReads(int64_t reads) {
    auto site = std::make_shared<SpacerStats::SpacerGroup>("Site1", 1);
    site->percentAssigned = {reads / 2, reads};
    site->percentAssignedPureCells = {1, 4};
    site->meanAssignedCountPerCell = {8, 4};
    site->assignedCountsPerMM2 = {1, 1000};
    site->abundantTargetCounts = {7, 2, 5};
    site->uniqueTargetsPerCell = {3, 2};
    site->cellularDensity = {1, 2};
    site->extraCellularDensity = {1, 4};
    site->numTargets = 4;
    site->assignedTargets = {"a", "b", "c"};
    site->unassignedSequences["AC"] = std::make_shared<SpacerStats::UnassignedSequence>("AC", 2);
    site->unassignedSequences["GT"] = std::make_shared<SpacerStats::UnassignedSequence>("GT", 3);
    return site;
}

} // namespace

TEST(SpacerStatsJsonTest, SiteObjectWithReads) {
    StatsRun run; // 250000 pixels per mm²
    const auto site = siteWithReads(10);
    EXPECT_EQ(SpacerStatsJson::SpacerGroupJson(site, run.runParameters).ToJson().dump(),
              R"({"TargetSiteName":"Site1","CellAssignmentStats":{"PercentAssignedPureCells":25.0,)"
              R"("PercentAssignedMixedCells":-999.0,"PercentUnassignedMixedCells":-999.0,)"
              R"("PercentUnassignedLowCountCells":-999.0,"AssignedCountsPerMM2":250.0,"MeanAssignedCountPerCell":2.0,)"
              R"("MedianAbundantTargetCount":5.0,"MeanUniqueTargetsPerCell":1.5,"ExtraCellularRatio":0.5,)"
              R"("PercentTargetDropout":25.0},"PolonyAssignmentStats":{"PercentAssigned":50.0,)"
              R"("PercentMismatch":-999.0,"UnassignedSequences":[{"Sequence":"GT","Count":3}]}})");
    EXPECT_TRUE(site->abundantCountsSorted);
}

TEST(SpacerStatsJsonTest, SiteWithoutReadsKeepsOnlyRatioAndDropout) {
    StatsRun run;
    auto site = siteWithReads(0);
    site->numTargets = 0;
    const auto json = SpacerStatsJson::SpacerGroupJson(site, run.runParameters).ToJson()["CellAssignmentStats"];
    for (const char* key : {"PercentAssignedPureCells", "AssignedCountsPerMM2", "MeanAssignedCountPerCell",
                            "MedianAbundantTargetCount", "MeanUniqueTargetsPerCell"}) {
        EXPECT_EQ(json[key], -999.0) << key;
    }
    EXPECT_EQ(json["ExtraCellularRatio"], 0.5);
    EXPECT_EQ(json["PercentTargetDropout"], -999.0);
}

TEST(SpacerStatsJsonTest, BatchesWellsAndReadingBack) {
    StatsRun run;
    auto tree = std::make_shared<SpacerStats::SpacerStats>();
    auto batch = std::make_shared<SpacerStats::Batch>("D1");
    batch->spacerGroups["Site1"] = siteWithReads(10);
    auto well = std::make_shared<SpacerStats::Well>("A1");
    well->spacerGroups["Site1"] = siteWithReads(4);
    batch->wells["A1"] = well;
    tree->batches["D1"] = batch;
    const auto json = SpacerStatsJson(tree, run.runParameters).ToJson();
    EXPECT_EQ(json["Batches"][0]["BatchName"], "D1");
    EXPECT_EQ(json["Batches"][0]["Wells"][0]["WellLocation"], "A1");
    EXPECT_EQ(json["Batches"][0]["Wells"][0]["TargetSites"][0]["PolonyAssignmentStats"]["PercentAssigned"], 50.0);
    const SpacerStatsJson read(ordered_json::parse(json.dump()));
    EXPECT_EQ(read.ToJson(), json);
    EXPECT_EQ(SpacerStatsJson(nullptr, run.runParameters).ToJson().dump(), R"({"Batches":[]})");
}
