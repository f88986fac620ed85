/*
 * Checks which jobs TilePlan derives from a run's settings and how many records it expects from
 * each tile. One generated run is planned without and with CellProfiler, and every job is
 * flattened to a line of text so that whole lists can be compared in order. The settings are
 * changed between the plans, so the order of the steps matters.
 */
#include "run/TilePlan.h"

#include "app/OptionsParser.h"
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_parameters.h"
#include "run/FilesystemManager.h"
#include "run/RunSettings.h"
#include "tests/run/workspace_fixtures.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

using Kind = TilePlan::JobKind;

// Gives "kind batch target records" for each job. An empty field keeps its space, so a job without
// a target has two spaces before the count, and one without batch and target has three.
std::vector<std::string> describe(const std::vector<TilePlan::Job>& jobs) {
    std::vector<std::string> lines;
    for (const auto& job : jobs) {
        lines.push_back(std::to_string(static_cast<int>(job.kind)) + " " + job.batch + " " + job.target + " " +
                        std::to_string(job.records));
    }
    return lines;
}

} // namespace

// One plan gives the queue its jobs, the mask cache the jobs that share the
// masks, and the cell table the records a tile waits for.
TEST(TilePlanTest, ListsEachTilesJobsAndCountsTheirRecords) {
    TempDir root;
    ScopedEnvironment environment;
    environment.set("TMPDIR", root.path().string());
    const fs::path run = root / "run";
    makeSampleRun(run, {"--barcoding-batches", "2", "--imaging-targets", "2"});
    auto runParameters = std::make_shared<const lumora::SpatialRunParameters>(run);
    auto panel = std::make_shared<const lumora::Panel>(run, runParameters);
    auto options = parseOptions({"-o", (root / "out").string(), run.string()});
    RunSettings settings(panel, runParameters, options, std::make_shared<FilesystemManager>(options));
    // Set after construction, so the generated run needs no OPS batch and the constructor has no
    // OPS tools to look for.
    settings.opsBatches = {"D01"};

    const TilePlan withoutCellProfiler(settings, false);
    const auto barcoding = std::to_string(static_cast<int>(Kind::Barcoding));
    const auto intensity = std::to_string(static_cast<int>(Kind::IntensityQuant));
    const auto ops = std::to_string(static_cast<int>(Kind::Ops));
    const std::vector<std::string> maskJobs{barcoding + " B01  1", barcoding + " B02  1", intensity + " I01  1",
                                            ops + " D01  1"};
    EXPECT_EQ(describe(withoutCellProfiler.maskJobs()), maskJobs);
    EXPECT_TRUE(withoutCellProfiler.cellProfilerJobs().empty());
    // The morphology record and one record per job.
    EXPECT_EQ(withoutCellProfiler.recordsPerTile(), 5u);

    const TilePlan withCellProfiler(settings, true);
    EXPECT_EQ(describe(withCellProfiler.maskJobs()), maskJobs);
    const auto sizeShape = std::to_string(static_cast<int>(Kind::CellProfilerSizeShape));
    const auto morphology = std::to_string(static_cast<int>(Kind::CellProfilerMorphology));
    EXPECT_EQ(
        describe(withCellProfiler.cellProfilerJobs()),
        (std::vector<std::string>{sizeShape + "   1", morphology + " I01 PROT_01 2", morphology + " I01 PROT_02 2"}));
    // A morphology job hands over its full- and reduced-resolution records.
    EXPECT_EQ(withCellProfiler.recordsPerTile(), 5u + 1u + 2u * 2u);

    // The panel has no imaging targets for I09. The plan with CellProfiler needs them and throws;
    // the plan without it merely gains an intensity job, 5 in place of 4.
    settings.imagingBatches.push_back("I09");
    try {
        TilePlan(settings, true);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "No imaging targets in the panel for batch I09");
    }
    EXPECT_EQ(TilePlan(settings, false).maskJobs().size(), 5u);
}
