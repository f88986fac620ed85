/*
 * Runs a CellProfiler job on one generated tile and checks what reaches the statistics aggregator
 * and the log. The fixture generates a run, builds settings and an aggregator from it, and
 * supplies runners for either the installed program or a given executable. Two tests use the
 * installed program and compare its records with the generator's truth. The other two put a small
 * shell script in its place, so that a nonzero exit and a missing spreadsheet can be produced at
 * will. Each job is called directly with the run's stop flag, and its records are read as soon as
 * the call returns.
 */
#include "jobs/CellProfilerJob.h"

#include "app/OptionsParser.h"
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/utils/RunStop.h"
#include "jobs/CellProfiler.h"
#include "results/CellProfilerStats.h"
#include "run/RunSettings.h"
#include "stats/AsyncStatsAggregator.h"
#include "tests/jobs/cellprofiler_fixtures.h"
#include "tests/run/workspace_fixtures.h"
#include "tests/support/scoped_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* TILE = "L1R02C02S1"; // the tiny preset's one tile, in well A1
// Zero-based position within one row of the record; the values are stored flat, row after row.
constexpr uint32_t EQUIVALENT_DIAMETER_COLUMN = 3;

// The generator's tiny run, its run records, and a runner that uses the
// installed CellProfiler (tests that need it are skipped where it is absent).
class CellProfilerJobTest : public ::testing::Test {
protected:
    TempDir root;
    // Initialised from root, so it has to be declared after it: members are initialised in
    // declaration order.
    fs::path run = root / "run";
    ScopedEnvironment environment;
    LogCapture log;
    std::shared_ptr<RunSettings> settings;
    std::shared_ptr<AsyncStatsAggregator> aggregator;

    // TMPDIR is redirected before the run and its settings are built, so that whatever consults it
    // works below the test's own directory.
    void SetUp() override {
        environment.set("TMPDIR", root.path().string());
        makeSampleRun(run);
        auto runParameters = std::make_shared<const lumora::SpatialRunParameters>(run);
        auto panel = std::make_shared<const lumora::Panel>(run, runParameters);
        auto options = parseOptions({"-o", (root / "out").string(), run.string()});
        settings = std::make_shared<RunSettings>(panel, runParameters, options, nullptr);
        aggregator = std::make_shared<AsyncStatsAggregator>(settings);
        // The tests inspect records after the job has drained its queues, so the aggregator has to
        // keep them.
        aggregator->keepDrainedRecords = true;
    }

    lumora::RunStop stop;

    std::shared_ptr<CellProfiler> runner(const fs::path& executable) {
        return std::make_shared<CellProfiler>(executable, run, root / "tmp");
    }

    std::shared_ptr<CellProfiler> installed() { return runner(INSTALLED_CELLPROFILER); }

    // Cell areas of the tile from the generator's truth, by label.
    std::vector<float> truthAreas() const {
        std::ifstream in(run / "truth/cells" / (std::string(TILE) + ".csv"));
        std::vector<float> areas;
        std::string line;
        std::getline(in, line); // Cell,X,Y,Area,NuclearArea
        while (std::getline(in, line)) {
            std::stringstream fields(line);
            std::string cell, x, y, area;
            std::getline(fields, cell, ',');
            std::getline(fields, x, ',');
            std::getline(fields, y, ',');
            std::getline(fields, area, ',');
            // Labels must run 1, 2, 3 and so on without gaps, because callers take areas[r] as the
            // area of label r + 1. An EXPECT is used since ASSERT macros cannot return from a
            // function with a result.
            EXPECT_EQ(std::stoul(cell), areas.size() + 1);
            areas.push_back(std::stof(area));
        }
        return areas;
    }
};

TEST_F(CellProfilerJobTest, SizeShapeJobHandsOverOneRowPerCellInLabelOrder) {
    if (!cellProfilerInstalled()) {
        GTEST_SKIP() << "CellProfiler is not installed (scripts/setup.sh)";
    }
    CellProfilerJob job(installed(), TILE, settings, aggregator);
    job(stop);
    ASSERT_FALSE(stop.failed()) << log.text();

    ASSERT_EQ(aggregator->aggregatedCellProfilerStats.size(), 1U);
    const CellProfilerStats& stats = *aggregator->aggregatedCellProfilerStats[0];
    EXPECT_EQ(stats.mode, CellProfilerStats::Mode::SizeShape);
    const std::vector<float> areas = truthAreas();
    ASSERT_FALSE(areas.empty());
    ASSERT_EQ(stats.numRows, areas.size());
    for (uint32_t r = 0; r < stats.numRows; ++r) {
        // The diameter of a circle with the cell's area: an area of 100 pixels gives sqrt(400 /
        // pi), about 11.28.
        EXPECT_NEAR(stats.values[r * stats.numColumns + EQUIVALENT_DIAMETER_COLUMN],
                    std::sqrt(4.0F * areas[r] / 3.14159265F), 1e-3F)
            << "row " << r;
    }
}

TEST_F(CellProfilerJobTest, MorphologyJobHandsOverBothRecords) {
    if (!cellProfilerInstalled()) {
        GTEST_SKIP() << "CellProfiler is not installed (scripts/setup.sh)";
    }
    // Passing a batch and a target as well selects the morphology run, which yields two records
    // instead of one.
    CellProfilerJob job(installed(), TILE, "I01", "PROT_01", settings, aggregator);
    job(stop);
    ASSERT_FALSE(stop.failed()) << log.text();

    const auto& records = aggregator->aggregatedCellProfilerStats;
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0]->mode, CellProfilerStats::Mode::Morphology);
    EXPECT_EQ(records[1]->mode, CellProfilerStats::Mode::MorphologyMinRes);
    EXPECT_EQ(records[0]->numRows, truthAreas().size());
    EXPECT_EQ(records[1]->numRows, truthAreas().size());
    // The generated column names put the target before the batch, the reverse of the constructor's
    // argument order.
    EXPECT_EQ(records[0]->getColumns()[14], "Texture_Contrast_PROT_01.I01_3_02_256");
    EXPECT_EQ(records[1]->getColumns()[8], "Intensity_MeanIntensity_PROT_01.I01");
}

TEST_F(CellProfilerJobTest, FailedRunStillDrainsTheQueues) {
    const fs::path failing = root / "bin/cellprofiler";
    writeFile(failing, "#!/bin/sh\nexit 2\n");
    fs::permissions(failing, fs::perms::owner_all);
    // A record another worker queued while the lock was taken.
    std::string header;
    for (const auto& column : CellProfilerStats::SizeShape::COLUMNS) {
        header += (header.empty() ? "" : ",") + std::string(column);
    }
    // A header without data rows is enough for a valid record, so nothing but the column names has
    // to match.
    writeFile(root / "queued.csv", header + "\n");
    auto earlier =
        std::make_shared<CellProfilerStats>(root / "queued.csv", CellProfilerStats::Mode::SizeShape, "OTHER", "", "");
    aggregator->enqueue(earlier);

    CellProfilerJob job(runner(failing), TILE, settings, aggregator);
    job(stop);

    // A nonzero exit costs only this tile's record: it is logged as a warning and the run goes on.
    EXPECT_FALSE(stop.failed());
    EXPECT_TRUE(logged(log, "[warning]: cellprofiler exited with nonzero return code 2"));
    ASSERT_EQ(aggregator->aggregatedCellProfilerStats.size(), 1U);
    // Compares pointers, so the surviving record must be the very object queued above, drained by
    // a job that had none of its own.
    EXPECT_EQ(aggregator->aggregatedCellProfilerStats[0], earlier);
}

TEST_F(CellProfilerJobTest, UnreadableSizeShapeOutputStopsTheRun) {
    // Exits 0 without writing any spreadsheet.
    const fs::path silent = root / "bin/cellprofiler";
    writeFile(silent, "#!/bin/sh\nexit 0\n");
    fs::permissions(silent, fs::perms::owner_all);

    CellProfilerJob job(runner(silent), TILE, settings, aggregator);
    job(stop);
    // Unlike a nonzero exit, a run that reports success but leaves no spreadsheet is fatal.
    EXPECT_TRUE(stop.failed());
    EXPECT_TRUE(logged(log, "[error]: cellprofiler stats file does not exist ")) << log.text();
}

} // namespace
