#include "stats/SpacerCountsJson.h"

#include "stats/SpacerCounts.h"
#include "tests/stats/stats_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using quillon::test::LineLogCapture;
using quillon::test::makeOpsRecord;
using quillon::test::readFile;
using quillon::test::StatsRun;
using quillon::test::TempDir;
using testing::ElementsAre;

namespace {

const std::string HEADER = R"({"AnalysisID":"qln.1","AnalysisVersion":"1.3.0.1952915092","FileVersion":"1.0.0",)"
                           R"("RunID":"R1","RunName":"StatsRun",)";

} // namespace

TEST(SpacerCountsJsonTest, CountsAddUpPerCellAndTargetAcrossResults) {
    StatsRun run;
    auto record = makeOpsRecord(run, "L1R01C01S1", "A1", "D1", 2);
    record->spacerGroups.at("Site1").cells[1].spacerCounts = {{"sgB", 2}, {"sgA", 1}};
    SpacerCounts counts;
    counts.aggregateOpsTileBatchStats(record, "A1", 0);
    counts.aggregateOpsTileBatchStats(record, "A1", 0);
    const auto& cells = counts.batches.at("D1").wells.at("A1").cells;
    EXPECT_EQ(cells.at(1).spacerGroups.at("Site1").spacers.at("sgB").count, 4u);
    EXPECT_TRUE(cells.at(2).spacerGroups.at("Site1").spacers.empty());
}

TEST(SpacerCountsJsonTest, WritesCompactOrderedTextWithoutFinalNewline) {
    StatsRun run;
    auto counts = std::make_shared<SpacerCounts>();
    auto first = makeOpsRecord(run, "L1R01C02S1", "A1", "D1", 2);
    first->spacerGroups.at("Site1").cells[2].spacerCounts = {{"sgB", 2}, {"sgA", 1}};
    counts->aggregateOpsTileBatchStats(first, "A1", 65536);
    // The same target name under a second site of one cell is written once, with the first site.
    auto second = makeOpsRecord(run, "L1R01C02S1", "A1", "D1", 1);
    second->spacerGroups.emplace("Site0", OpsTileBatchStats::SpacerGroupStats("Site0"));
    second->spacerGroups.at("Site0").cells[1].spacerCounts = {{"sgA", 9}};
    counts->aggregateOpsTileBatchStats(second, "A1", 65536);

    const SpacerCountsJson model({"D2", "D1"}, run.tiles, run.runParameters, counts, "qln.1");
    TempDir out;
    const auto path = SpacerCountsJson::getFilename(out.path());
    EXPECT_EQ(path, out.path() / "TargetCounts.json");
    LineLogCapture log;
    model.exportJson(path);
    EXPECT_THAT(log.lines(), ElementsAre("[info] Exporting spacer counts to " + path.string()));
    EXPECT_EQ(
        readFile(path),
        HEADER + R"("Batches":[{"BatchName":"D1","Wells":[{"WellLocation":"A1","Cells":[)"
                 R"({"CellID":65537,"Targets":[{"Name":"sgA","TargetSite":"Site0","Count":9}]},)"
                 R"({"CellID":65538,"Targets":[{"Name":"sgA","TargetSite":"Site1","Count":1},)"
                 R"({"Name":"sgB","TargetSite":"Site1","Count":2}]}]},)"
                 R"({"WellLocation":"A2","Cells":[]}]},)"
                 R"({"BatchName":"D2","Wells":[{"WellLocation":"A1","Cells":[]},{"WellLocation":"A2","Cells":[]}]}]})");
}

TEST(SpacerCountsJsonTest, BatchesRemovedByTheFilterGiveAnEmptyList) {
    StatsRun run;
    const SpacerCountsJson model({}, run.tiles, run.runParameters, std::make_shared<SpacerCounts>(), "qln.1");
    TempDir out;
    model.exportJson(SpacerCountsJson::getFilename(out.path()));
    EXPECT_EQ(readFile(SpacerCountsJson::getFilename(out.path())), HEADER + R"("Batches":[]})");

    // Counts of a batch the lists do not hold cannot be placed.
    auto counts = std::make_shared<SpacerCounts>();
    counts->aggregateOpsTileBatchStats(makeOpsRecord(run, "L1R01C01S1", "A1", "D1", 1), "A1", 0);
    EXPECT_THROW(SpacerCountsJson({"D2"}, run.tiles, run.runParameters, counts, "qln.1"), std::out_of_range);
}

TEST(SpacerCountsJsonTest, WriteFailuresAreReported) {
    StatsRun run;
    const SpacerCountsJson model({"D1"}, run.tiles, run.runParameters, std::make_shared<SpacerCounts>(), "qln.1");
    TempDir out;
    LineLogCapture log;
    std::filesystem::create_directory(out / "TargetCounts.json");
    try {
        model.exportJson(out / "TargetCounts.json");
        ADD_FAILURE() << "wrote over a directory";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(),
                  "Failed to open file '" + (out / "TargetCounts.json").string() + "' for writing: Is a directory");
    }
}
