/*
 * Checks how the CytoStats tree becomes JSON and is read back. The tests fill batches, targets and
 * wells by hand with numerator and denominator pairs, convert them with the run parameters, and
 * compare the text or the keys, so key order and number format count as well as values. Pairs
 * without a denominator come out as -999. Converting also writes to the tree, because the cell
 * areas of a well are put in order for the median.
 */
#include "stats/CytoStatsJson.h"

#include "tests/stats/stats_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using nlohmann::ordered_json;
using quillon::test::StatsRun;

TEST(CytoStatsJsonTest, BatchValuesAndTargetKeySpellings) {
    StatsRun run; // 250000 pixels per mm²
    auto batch = std::make_shared<CytoStats::Batch>("B1");
    // Pairs hold a numerator and a denominator: 6 / 4 gives 1.5. Below, 0 / 100 is a real 0.0 and
    // must not turn into the placeholder.
    batch->meanAssignedCountPerCell = {6, 4};
    batch->assignedCountsPerMM2 = {0, 100};
    batch->cellularDensity = {1, 2};
    batch->extraCellularDensity = {1, 10};
    auto control = std::make_shared<CytoStats::ControlTarget>("Neg", "Negative", 4);
    // 2 / 1000 is 0.002 per pixel, times 250000 pixels per mm² gives 500. The control's mean per
    // cell is never set and so comes out as -999.
    control->assignedCountPerMM2 = {2, 1000};
    batch->controlTargets["Neg"] = control;
    auto antibody = std::make_shared<CytoStats::AntibodyTarget>("Custom_Protein_1", "CD45", 1);
    antibody->nuclearFraction = {1, 4};
    batch->antibodyTargets["Custom_Protein_1"] = antibody;

    // The batch key reads AssignedCountsPerMM2 but the target key AssignedCountPerMM2. Both
    // spellings are part of the format, and comparing the whole text catches a change to either.
    EXPECT_EQ(CytoStatsJson::BatchJson(batch, run.runParameters).ToJson().dump(),
              R"({"BatchName":"B1","MeanAssignedCountPerCell":1.5,"AssignedCountsPerMM2":0.0,"ExtraCellularRatio":0.2,)"
              R"("ControlTargets":[{"TargetName":"Neg","ControlType":"Negative","MeanAssignedCountPerCell":-999.0,)"
              R"("AssignedCountPerMM2":500.0}],)"
              R"("AntibodyTargets":[{"TargetName":"Custom_Protein_1","ManifestLabel":"CD45",)"
              R"("MeanAssignedCountPerCell":-999.0,"AssignedCountPerMM2":-999.0,"NuclearFraction":0.25}]})");

    // With no counts on cells the ratio would divide by zero, so it gets the placeholder.
    batch->cellularDensity = {0, 2};
    EXPECT_EQ(CytoStatsJson::BatchJson(batch, run.runParameters).extraCellularRatio, -999.0);
}

TEST(CytoStatsJsonTest, WellAndRunKeysInOrderAndTheMedianFlag) {
    StatsRun run;
    auto tree = std::make_shared<CytoStats::CytoStats>();
    auto well = std::make_shared<CytoStats::Well>("A1");
    well->cellAreas = {10, 40, 20, 30};
    well->cellCount = 4;
    well->batches["B1"] = std::make_shared<CytoStats::Batch>("B1");
    tree->wells["A1"] = well;
    tree->averageAssignedCountsPerMM2 = -999.0;
    const auto json = CytoStatsJson(tree, run.runParameters).ToJson();
    // The flag is set on the caller's own well, which shows that its areas were reordered in place
    // and not in a copy.
    EXPECT_TRUE(well->cellAreasSorted);
    std::vector<std::string> runKeys;
    for (const auto& item : json.items()) {
        runKeys.push_back(item.key());
    }
    EXPECT_THAT(runKeys, testing::ElementsAre("PercentConfluency", "PercentNucleatedCells", "CellCount",
                                              "AverageAssignedCountsPerMM2", "Wells"));
    std::vector<std::string> wellKeys;
    for (const auto& item : json["Wells"][0].items()) {
        wellKeys.push_back(item.key());
    }
    EXPECT_THAT(wellKeys, testing::ElementsAre("WellLocation", "PercentConfluency", "PercentNucleatedCells",
                                               "CellCount", "MeanAssignedBarcodingCountPerCell", "AssignedCountsPerMM2",
                                               "MedianCellDiameter", "Batches"));
    // The upper median of the four areas is 30, and 2.0 is the pixel size in µm, which agrees with
    // (1000 / 2)² = 250000 pixels per mm².
    EXPECT_EQ(json["Wells"][0]["MedianCellDiameter"], 2 * 2.0 * std::sqrt(30 / 3.141592653589793));
    // A batch without targets writes an empty array, not null and not a missing key.
    EXPECT_EQ(json["Wells"][0]["Batches"][0]["ControlTargets"], ordered_json::array());

    const CytoStatsJson read(ordered_json::parse(json.dump()));
    EXPECT_EQ(read.wells[0].cellCount, 4u);
    EXPECT_EQ(read.wells[0].batches[0].name, "B1");
}
