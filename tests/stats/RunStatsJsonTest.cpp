#include "stats/RunStatsJson.h"

#include "tests/stats/stats_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using nlohmann::ordered_json;
using quillon::test::LineLogCapture;
using quillon::test::makeMorphology;
using quillon::test::makeTileCyto;
using quillon::test::readFile;
using quillon::test::StatsRun;
using quillon::test::TempDir;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

std::vector<std::string> keysOf(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

// A run with cells in A1 only and no polonies at all.
std::shared_ptr<AggregatedStats> smallRun(const StatsRun& run, std::vector<std::string> opsBatches = {"D1", "D2"}) {
    auto stats = run.makeStats(std::move(opsBatches));
    stats->AccumulateTileCytoStats(makeTileCyto("L1R01C01S1", makeMorphology({10, 40, 20, 30}, {1, 0, 0, 0}), 100, 25),
                                   "A1", run.panel);
    stats->PostProcess(run.runParameters);
    return stats;
}

} // namespace

TEST(RunStatsJsonTest, WritesNineKeysIndentedByFourWithOneFinalNewline) {
    StatsRun run;
    const auto stats = smallRun(run);
    TempDir out;
    const auto path = RunStatsJson::GetFilename(out.path());
    EXPECT_EQ(path, out.path() / "RunStats.json");
    LineLogCapture log;
    RunStatsJson(stats->runStats, run.runParameters, "qln.0123").Export(path);
    EXPECT_THAT(log.lines(), ElementsAre("[info] Exporting run stats to " + path.string()));

    const std::string text = readFile(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text[text.size() - 2], '\n');
    const std::string opening = "{\n    \"AnalysisID\": \"qln.0123\",\n    \"AnalysisVersion\"";
    EXPECT_EQ(text.substr(0, opening.size()), opening);
    const auto document = ordered_json::parse(text);
    EXPECT_THAT(keysOf(document), ElementsAre("AnalysisID", "AnalysisVersion", "FileVersion", "FlowCellID", "RunID",
                                              "RunName", "DemuxStats", "CytoStats", "TargetStats"));
    EXPECT_EQ(document["AnalysisVersion"], "1.3.0.1952915092");
    EXPECT_EQ(document["FileVersion"], "1.2.0");
    EXPECT_EQ(document["FlowCellID"], "FC9");
    EXPECT_EQ(document["RunName"], "StatsRun");

    // Placeholders: -999 under integer keys, -999.0 under float keys, NaN as null.
    EXPECT_THAT(text, HasSubstr("\"NumPolonies\": -999,"));
    EXPECT_THAT(text, HasSubstr("\"PercentAssignedReads\": -999.0,"));
    const auto& wells = document["CytoStats"]["Wells"];
    EXPECT_EQ(wells[0]["WellLocation"], "A1");
    EXPECT_EQ(wells[0]["MedianCellDiameter"], 2 * 2.0 * std::sqrt(30 / 3.141592653589793));
    EXPECT_TRUE(wells[1]["MedianCellDiameter"].is_null());
    EXPECT_THAT(text, HasSubstr("\"PercentConfluency\": 25.0,"));
}

TEST(RunStatsJsonTest, RunWithoutOpsBatchesStillWritesTargetStats) {
    StatsRun run;
    const auto stats = smallRun(run, {});
    const auto document = RunStatsJson(stats->runStats, run.runParameters, "id").ToJson();
    EXPECT_EQ(document["TargetStats"].dump(), R"({"Batches":[]})");
    RunStats withoutTree = *stats->runStats;
    withoutTree.spacerStats = nullptr;
    EXPECT_EQ(
        RunStatsJson(std::make_shared<RunStats>(withoutTree), run.runParameters, "id").ToJson()["TargetStats"].dump(),
        R"({"Batches":[]})");
}

TEST(RunStatsJsonTest, ReadsBackWhatItWrote) {
    StatsRun run;
    const auto stats = smallRun(run);
    TempDir out;
    const RunStatsJson written(stats->runStats, run.runParameters, "qln.abc");
    written.Export(RunStatsJson::GetFilename(out.path()));
    const RunStatsJson read(RunStatsJson::GetFilename(out.path()));
    EXPECT_EQ(read.analysisId, "qln.abc");
    EXPECT_EQ(read.runId, "R1");
    EXPECT_EQ(read.demuxStats.numPolonies, -999);
    EXPECT_EQ(read.cytoStats.cellCount, 4u);
    ASSERT_EQ(read.cytoStats.wells.size(), 2u);
    EXPECT_TRUE(std::isnan(read.cytoStats.wells[1].medianCellDiameter));
    EXPECT_EQ(read.targetStats.batches.size(), 2u);
    EXPECT_EQ(read.targetStats.batches[0].ToJson(), written.targetStats.batches[0].ToJson());
    EXPECT_EQ(read.demuxStats.ToJson(), written.demuxStats.ToJson());
}

TEST(RunStatsJsonTest, FailuresLeaveNoFileBehind) {
    StatsRun run;
    const auto stats = smallRun(run);
    TempDir out;
    LineLogCapture log;
    const auto missing = out / "missing" / "RunStats.json";
    try {
        RunStatsJson(stats->runStats, run.runParameters, "id").Export(missing);
        ADD_FAILURE() << "exported into a missing directory";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "Insufficient disk space to write " + missing.string());
    }

    // A name that is not UTF-8 fails the serialisation before the file is touched.
    stats->runStats->cytoStats->wells.at("A1")->name = "A\xff";
    const auto path = RunStatsJson::GetFilename(out.path());
    EXPECT_THROW(RunStatsJson(stats->runStats, run.runParameters, "id").Export(path), nlohmann::json::type_error);
    EXPECT_FALSE(std::filesystem::exists(path));
}
