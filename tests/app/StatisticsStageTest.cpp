/*
 * Runs the statistics stage on small generated runs and checks which files, log lines and errors
 * come out. A test first generates a run and makes any damage it needs, then calls stage(), which
 * brings options, workspace and settings to the state the stage expects. After that it either runs
 * the stage directly or calls failure() to get the message of the exception that must come. The
 * cases cover ordinary runs, a run without barcoding batches, CellProfiler records, a damaged
 * input, an interruption and an empty thread pool.
 */
#include "app/StatisticsStage.h"

#include "app/OptionsParser.h"
#include "common/demultiplexing/demultiplexer.h"
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/utils/RunStop.h"
#include "common/utils/StagedOutputFile.h"
#include "run/FilesystemManager.h"
#include "run/RunSettings.h"
#include "run/TileJob.h"
#include "tests/jobs/cellprofiler_fixtures.h"
#include "tests/run/workspace_fixtures.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

// Linux lists one entry per thread of the process in this directory, the calling thread included,
// so the distance between the iterators is the thread count. Only the difference between two calls
// matters to the test.
size_t threadCount() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// A generated run staged as the driver stages it, up to the statistics stage.
class StatisticsStageTest : public ::testing::Test {
protected:
    // Declared first because run and output are built from it and members are initialised in
    // declaration order. It is also destroyed last, after the workspace and settings that work
    // inside it.
    TempDir root;
    fs::path run = root / "run";
    fs::path output = root / "out";
    ScopedEnvironment environment;
    LogCapture log;
    std::shared_ptr<OptionsParser> options;
    std::shared_ptr<FilesystemManager> workspace;
    std::shared_ptr<RunSettings> settings;
    // Handed to the stage by each test, which may trip it before the run or read its state
    // afterwards.
    lumora::RunStop stop;

    void SetUp() override { environment.set("TMPDIR", root.path().string()); }
    void stage(std::vector<std::string> words) {
        // The output option goes in front and the run folder at the end, so a test names only the
        // words it cares about: stage({"-j", "2"}) parses as -o, the output path, -j, 2 and the
        // run path.
        words.insert(words.begin(), {"-o", output.string()});
        words.push_back(run.string());
        options = parseOptions(words);
        workspace = std::make_shared<FilesystemManager>(options);
        workspace->initOutputDirectory();
        workspace->copyConfigFilesToOutputDir();
        // Run parameters and panel are read from the output directory and not from the run, so the
        // config files must have been copied there first.
        auto runParameters = std::make_shared<const lumora::SpatialRunParameters>(output);
        auto panel = std::make_shared<const lumora::Panel>(output, runParameters);
        settings = std::make_shared<RunSettings>(panel, runParameters, options, workspace);
        settings->loadRunManifest();
        settings->loadTCAManifest();
        // Comes last because it needs both the run parameters and the tile list held by the
        // settings.
        workspace->copySegmentationToOutputDir(settings->tiles, runParameters);
    }

    std::string failure() {
        try {
            // The stage is a temporary, so unwinding destroys it before the handler runs. Whatever
            // it owned is already gone when a test counts threads or looks for files after this
            // call.
            StatisticsStage(options, workspace, settings, stop).run();
        } catch (const std::exception& error) {
            return error.what();
        }
        ADD_FAILURE() << "expected a failure";
        return "";
    }
};

TEST_F(StatisticsStageTest, BuildsOneDemultiplexerPerBarcodingBatchByName) {
    makeSampleRun(run, {"--barcoding-batches", "2"});
    stage({});
    const auto demultiplexers = StatisticsStage::buildDemultiplexers(settings);
    ASSERT_EQ(demultiplexers.size(), 2u);
    EXPECT_TRUE(demultiplexers.at("B01"));
    EXPECT_TRUE(demultiplexers.at("B02"));
    // Each batch must get an object of its own and not a second reference to a shared one.
    EXPECT_NE(demultiplexers.at("B01"), demultiplexers.at("B02"));
}

TEST_F(StatisticsStageTest, RunWithoutBarcodingBatchNeverLooksForBaseCalls) {
    makeSampleRun(run);
    // The folder is deleted so that any step that still relied on base calls would have nothing to
    // read. Selecting only I01 below leaves no barcoding batch in the run.
    fs::remove_all(run / "BaseCalling");
    stage({"-b", "I01", "-s"});
    EXPECT_TRUE(StatisticsStage::buildDemultiplexers(settings).empty());
    StatisticsStage(options, workspace, settings, stop).run();
    EXPECT_FALSE(workspace->basesArchiveManager);
    // The iterator throws if Wells does not exist, so the folder itself is required here even
    // though it may contain directories only.
    for (const auto& entry : fs::recursive_directory_iterator(output / "Wells")) {
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    }
    EXPECT_TRUE(fs::exists(output / "Versions.json"));
}

TEST_F(StatisticsStageTest, RunWritesTheTablesReportsAndVersionRecord) {
    makeSampleRun(run, {"--tiles-per-well", "2"});
    stage({"-j", "2", "-s"});
    StatisticsStage(options, workspace, settings, stop).run();
    for (const auto& tile : settings->tiles) {
        EXPECT_TRUE(fs::exists(output / "Wells/WellA1/B01" / (tile + "_barcodes.parquet"))) << tile;
    }
    for (const char* name :
         {"RunStats.json", "RawCellStats.csv", "RawCellStats.parquet", "AverageNormWellStats.csv", "Versions.json"}) {
        EXPECT_TRUE(fs::exists(output / name)) << name;
    }
    // No OPS batch in the panel; the tile file belongs to internal builds only.
    EXPECT_FALSE(fs::exists(output / "TargetCounts.json"));
    EXPECT_FALSE(fs::exists(output / "AverageNormTileStats.csv"));
    EXPECT_FALSE(stop.failed());
    // Without CellProfiler the cell table's columns are known before the
    // jobs run, and its tiles are written as they become final: the first
    // tile's records are all in while the second tile's jobs run.
    EXPECT_TRUE(logged(log, "[debug]: Per-cell table: columns planned before the jobs ran, "));
    // The exact number depends on how the two workers are scheduled, so only the end of the
    // message is matched. That alone would also accept "0 of 2", which the next check rules out.
    EXPECT_TRUE(logged(log, " of 2 tiles written while the jobs ran"));
    EXPECT_FALSE(logged(log, ", 0 of 2 tiles written while the jobs ran"));
}

// CellProfiler records add columns: the cell table is written by the same
// writer, once the last record is in.
TEST_F(StatisticsStageTest, RunWithCellProfilerWritesTheCellTableOnceItsColumnsAreKnown) {
    makeSampleRun(run, {"--tiles-per-well", "2"});
    const fs::path executable = root / "bin/cellprofiler";
    writeFile(executable, RECORDING_CELLPROFILER);
    // The stage starts this file as a program, so writing its text is not enough; it also needs
    // the execute permission.
    fs::permissions(executable, fs::perms::owner_all);
    const fs::path canned = root / "canned";
    writeFile(canned / "sizeshape/CellMaskObjects.csv", cannedSpreadsheet<CellProfilerStats::SizeShape>(3));
    writeFile(canned / "morphology/CellMaskObjects.csv", cannedSpreadsheet<CellProfilerStats::Morphology>(3));
    writeFile(canned / "morphology/CellMaskObjectsReducedResolution.csv",
              cannedSpreadsheet<CellProfilerStats::MorphologyMinRes>(3));
    environment.set("CELLPROFILER_RECORD", (root / "record").string());
    environment.set("CELLPROFILER_CANNED", canned.string());
    environment.set("CELLPROFILER_BEHAVIOUR", "canned");
    // Unlike the other runs, this one leaves out -s and names an executable, so runCellProfiler
    // keeps its default of true.
    stage({"-j", "2", "--cellprofiler", executable.string()});
    StatisticsStage(options, workspace, settings, stop).run();
    EXPECT_TRUE(logged(log, "[debug]: Per-cell table: columns planned after the last record, 0 of 2 tiles written"));
    const std::string table = readFile(output / "RawCellStats.csv");
    // Only the first line is searched, so the text has to occur in a column name and not in a
    // value further down.
    const std::string header = table.substr(0, table.find('\n'));
    EXPECT_NE(header.find(",AreaShape_"), std::string::npos);
    EXPECT_TRUE(fs::exists(output / "RawCellStats.parquet"));
    EXPECT_TRUE(fs::exists(output / "AverageNormWellStats.csv"));
}

TEST_F(StatisticsStageTest, FailedJobStopsTheRunAfterTheWorkersAreJoined) {
    makeSampleRun(run, {"--tiles-per-well", "3"});
    // Spoils the first base-call file the iteration happens to reach and leaves the others intact,
    // so the failure comes from a single bad input among good ones.
    for (const auto& entry : fs::recursive_directory_iterator(run / "BaseCalling/BaseCalls")) {
        if (entry.is_regular_file()) {
            writeFile(entry.path(), "not a gzip member");
            break;
        }
    }
    stage({"-j", "2", "-s"});
    // Counted after staging, so only threads started by the stage can change the number. An equal
    // count after the failure shows that no worker was still running when the exception reached
    // the caller.
    const size_t before = threadCount();
    EXPECT_EQ(failure(), "Terminating execution in main thread");
    EXPECT_EQ(threadCount(), before);
    // The exception carries only a general message; the job that went wrong can be told from the
    // log.
    EXPECT_TRUE(logged(log, "[error]: Barcoding job failed"));
    EXPECT_FALSE(fs::exists(output / "Versions.json"));
}

// A signal during the jobs: the jobs not yet started are skipped, and the
// stage ends with the interruption before any statistics file is written.
TEST_F(StatisticsStageTest, InterruptedRunStartsNoJobAndWritesNoStatistics) {
    makeSampleRun(run, {"--tiles-per-well", "2"});
    stage({"-j", "2", "-s"});
    // Set before the stage starts, so no worker can have taken a job yet and the outcome does not
    // depend on timing.
    stop.interrupt(SIGINT);
    EXPECT_EQ(failure(), "Run interrupted by SIGINT");
    EXPECT_FALSE(logged(log, " job complete "));
    for (const char* name : {"RunStats.json", "RawCellStats.csv", "RawCellStats.parquet", "Versions.json"}) {
        EXPECT_FALSE(fs::exists(output / name)) << name;
    }
    // Besides the finished files, no half-written file under a staging name may stay behind
    // anywhere in the output tree.
    for (const auto& entry : fs::recursive_directory_iterator(output)) {
        EXPECT_FALSE(lumora::StagedOutputFile::isTemporaryName(entry.path().filename().string())) << entry.path();
    }
}

TEST_F(StatisticsStageTest, EmptyPoolFailsAtTheFirstJob) {
    makeSampleRun(run);
    // The parser accepts 0 threads, so staging succeeds and the error appears only when the stage
    // queues its first job.
    stage({"-j", "0", "-s"});
    EXPECT_EQ(failure(), "Cannot enqueue jobs to an empty thread pool.");
    EXPECT_FALSE(fs::exists(output / "Versions.json"));
}

} // namespace
