#include "jobs/OpsJob.h"

#include "common/utils/RunStop.h"
#include "jobs/CellMaskManager.h"
#include "results/OpsTileBatchStats.h"
#include "run/FilesystemManager.h"
#include "run/RunSettings.h"
#include "stats/AsyncStatsAggregator.h"
#include "tests/jobs/ops_run_fixture.h"
#include "tests/run/workspace_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quillon::test::GeneratedOpsRun;
using quillon::test::LogCapture;
using quillon::test::TempDir;

// The OPS job over a generated run, with the workspace, run settings, mask
// cache and aggregator that the driver would give it.
class OpsJobTest : public ::testing::Test {
protected:
    void SetUp() override { environment.set("TMPDIR", root.path().string()); }

    std::shared_ptr<RunSettings> settings(std::vector<std::string> words) {
        words.insert(words.begin(), {"-o", output.string()});
        words.push_back(opsRun.run.string());
        auto options = quillon::test::parseOptions(words);
        auto workspace = std::make_shared<FilesystemManager>(options);
        auto runSettings = std::make_shared<RunSettings>(opsRun.panel, opsRun.runParameters, options, workspace);
        workspace->removeExistingOutput();
        workspace->initOutputDirectory();
        workspace->downloadConfigFiles();
        workspace->copyConfigFilesToOutputDir();
        workspace->createOpsLogDirectories();
        runSettings->loadRunManifest();
        runSettings->loadTCAManifest();
        return runSettings;
    }

    // Runs one job the way the pool does, then drains the aggregator.
    std::vector<std::shared_ptr<OpsTileBatchStats>> runJob(const std::shared_ptr<RunSettings>& runSettings) {
        auto aggregator = std::make_shared<AsyncStatsAggregator>(runSettings);
        aggregator->keepDrainedRecords = true;
        auto cache = std::make_shared<CellMaskManager>(1);
        OpsJob job(opsRun.tile, opsRun.batch, runSettings, aggregator, cache);
        job(stop);
        aggregator->aggregate();
        return aggregator->aggregatedOpsStats;
    }

    std::string plinth = GeneratedOpsRun::plinthStandIn().string();
    lumora::RunStop stop;
    TempDir root;
    quillon::test::ScopedEnvironment environment;
    GeneratedOpsRun opsRun{root / "run", 23};
    fs::path output = root / "out";
};

TEST_F(OpsJobTest, HandsTheAggregationARecordWhoseCellsMatchTheTruth) {
    const auto runSettings = settings({"--plinth", plinth});
    const LogCapture log;
    const auto records = runJob(runSettings);

    ASSERT_EQ(records.size(), 1u);
    const OpsTileBatchStats& stats = *records.front();
    EXPECT_EQ(stats.tile, opsRun.tile);
    EXPECT_EQ(stats.batch, opsRun.batch);
    EXPECT_EQ(stats.numCells, opsRun.morphology->size());
    const auto& site = stats.spacerGroups.at(opsRun.site);
    for (const nlohmann::json& expected : opsRun.truth["Cells"]) {
        const auto& cell = site.cells.at(expected["Cell"].get<uint32_t>());
        EXPECT_EQ(cell.spacerAssignment, expected["SpacerAssignment"].get<std::string>());
        EXPECT_EQ(cell.countSum, expected["CountSum"].get<uint32_t>());
    }
    const std::map<std::string, uint32_t> counters{{"TotalNumReads", site.totalNumReads},
                                                   {"AlignedReads", site.alignedReads},
                                                   {"PerfectReads", site.perfectReads},
                                                   {"AssignedPureCells", site.assignedPureCells},
                                                   {"AssignedMixedCells", site.assignedMixedCells},
                                                   {"UnassignedMixedCells", site.unassignedMixedCells},
                                                   {"UnassignedLowCountCells", site.unassignedLowCountCells}};
    for (const auto& [name, value] : counters) {
        EXPECT_EQ(value, opsRun.truth["Counters"][name].get<uint32_t>()) << name;
    }

    EXPECT_TRUE(quillon::test::logged(log, "[info]: OPS job start " + opsRun.tile + " " + opsRun.batch));
    EXPECT_TRUE(quillon::test::logged(log, "[info]: OPS job complete " + opsRun.tile + " " + opsRun.batch));
    EXPECT_FALSE(stop.failed());

    // The tool logs are kept under the output's Logs; no scratch file is left.
    const std::string stem = opsRun.batch + "_" + opsRun.tile + "_" + opsRun.site;
    EXPECT_TRUE(fs::is_regular_file(output / "Logs/plinth" / (stem + ".plinth.log")));
    EXPECT_TRUE(fs::is_regular_file(output / "Logs/bowtie" / (stem + ".bowtie.log")));
    EXPECT_TRUE(fs::is_regular_file(output / "Logs/bowtie-build" / (stem + ".bowtie-build.log")));
    const fs::path tmp = runSettings->filesystem->tmpDirectory;
    for (const char* scratch : {"plinth", "ops-reference", "ops-align"}) {
        EXPECT_TRUE(!fs::exists(tmp / scratch) || fs::is_empty(tmp / scratch)) << scratch;
    }
}

TEST_F(OpsJobTest, AFailingReadConversionToolIsAWarningAndTheRunGoesOn) {
    const auto runSettings = settings({"--plinth", "/bin/false"});
    const LogCapture log;
    const auto records = runJob(runSettings);

    EXPECT_TRUE(quillon::test::logged(log, "[warning]: Skipping OPS analysis for " + opsRun.tile + " " + opsRun.batch +
                                               " " + opsRun.site +
                                               " because plinth failed with nonzero return code 256"));
    // The site is skipped, the job completes and its record still reaches the aggregation.
    EXPECT_TRUE(quillon::test::logged(log, "[info]: OPS job complete"));
    EXPECT_FALSE(stop.failed());
    ASSERT_EQ(records.size(), 1u);
    const auto& cells = records.front()->spacerGroups.at(opsRun.site).cells;
    EXPECT_EQ(cells.begin()->second.spacerAssignment, "Undetermined");
}

TEST_F(OpsJobTest, AMissingReadConversionToolFailsTheRunBeforeAnyJob) {
    try {
        settings({"--plinth", (root / "no-plinth").string()});
        FAIL() << "expected a failure";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(),
                     "For run with OPS batch(es) plinth must exist in the PATH or be specified with --plinth");
    }
}

TEST_F(OpsJobTest, ATileWithoutCellMaskMakesNoRecord) {
    const auto runSettings = settings({"--plinth", plinth});
    fs::remove(output / "CellSegmentation" / ("Well" + opsRun.well) / (opsRun.tile + "_Cell.tif"));
    fs::remove(runSettings->filesystem->segmentationDirectory / ("Well" + opsRun.well) / (opsRun.tile + "_Cell.tif"));
    const LogCapture log;
    const auto records = runJob(runSettings);
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(quillon::test::logged(log, "OPS job complete"));
    EXPECT_FALSE(stop.failed());
}

TEST_F(OpsJobTest, AFailureOutsideTheProcessingStepFailsTheJob) {
    const auto runSettings = settings({"--plinth", plinth, "--error-on-missing"});
    fs::remove(runSettings->filesystem->segmentationDirectory / ("Well" + opsRun.well) / (opsRun.tile + "_Cell.tif"));
    const LogCapture log;
    const auto records = runJob(runSettings);
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(
        quillon::test::logged(log, "[error]: OPS job failed " + opsRun.tile + " " + opsRun.batch + " because "));
    EXPECT_TRUE(stop.failed());
}

} // namespace
