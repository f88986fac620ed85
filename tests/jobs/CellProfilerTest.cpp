/*
 * Drives the CellProfiler runner directly and checks its command line, input lists, parsed
 * records, warnings and cleanup. The fixture supplies a run directory, a temporary directory and a
 * controllable executable, whose launches are written to a record file that the tests read back. A
 * runner looks for its executable and sets up its scratch space when constructed, so PATH has to
 * be arranged before that point. Each run then works in its own directory below the scratch space,
 * which is gone when the run returns, while the scratch space itself lasts until the runner is
 * destroyed.
 */
#include "jobs/CellProfiler.h"

#include "common/utils/errors.h"
#include "tests/jobs/cellprofiler_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <thread>

using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

constexpr float PI = 3.14159265F;
// Kept size-shape column 3 is AreaShape_EquivalentDiameter; reduced-resolution
// column 9 is the median intensity.
constexpr uint32_t EQUIVALENT_DIAMETER_COLUMN = 3;
constexpr uint32_t MEDIAN_INTENSITY_COLUMN = 9;

using CellProfilerTest = CellProfilerFixture;

TEST_F(CellProfilerTest, SizeShapeRunCommandLineInputListAndRecord) {
    if (!cellProfilerInstalled()) {
        GTEST_SKIP() << "CellProfiler is not installed (scripts/setup.sh)";
    }
    // An empty executable name makes the runner look for "cellprofiler" on PATH.
    CellProfiler runner("", runDirectory, temporaryDirectory);
    ASSERT_TRUE(runner.enabled);
    EXPECT_TRUE(runner.timeoutAvailable);
    const fs::path scratch = temporaryDirectory / "cellprofiler";
    // The project files must already be in the scratch space before the first run, as exact copies
    // of the source resources.
    EXPECT_EQ(readFile(scratch / "sizeshape.cpproj"),
              readFile(sourceDir() / "resources/cellprofiler/sizeshape.cpproj"));
    EXPECT_EQ(readFile(scratch / "morphology.cpproj"),
              readFile(sourceDir() / "resources/cellprofiler/morphology.cpproj"));

    const auto stats = runner.runCellProfilerSizeShape("A1", "T1");

    const fs::path job = scratch / "sizeshape/T1";
    const std::vector<std::string> expectedArgs = {"-L", "ERROR",
                                                   "-r", "-c",
                                                   "-i", job.string(),
                                                   "-o", (job / "output").string(),
                                                   "-p", (scratch / "sizeshape.cpproj").string()};
    EXPECT_EQ(recorded("arg:"), expectedArgs);
    ASSERT_EQ(recorded("parent:").size(), 1U);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(recorded("parent:")[0].rfind("timeout 30m cellprofiler -L ERROR -r -c -i ", 0), 0U)
        << recorded("parent:")[0];
    // The list is a header and one absolute path, with no newline at the end. It is read from the
    // recorded copy because the job directory is removed after the run.
    EXPECT_EQ(readFile(record.string() + ".input.csv"),
              "Image_FileName_CellularMask\n" + fs::absolute(maskPath).string());

    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->mode, CellProfilerStats::Mode::SizeShape);
    EXPECT_EQ(stats->tile, "T1");
    ASSERT_EQ(stats->numRows, static_cast<uint32_t>(FIXTURE_CELLS));
    // Row r is the cell labelled r + 1, whose side is 2 * (r + 2) pixels.
    for (uint32_t r = 0; r < stats->numRows; ++r) {
        // Row 0 is a square with side 4 and area 16, so its expected diameter is sqrt(64 / pi),
        // about 4.51.
        const float area = static_cast<float>((2 * (r + 2)) * (2 * (r + 2)));
        EXPECT_NEAR(stats->values[r * stats->numColumns + EQUIVALENT_DIAMETER_COLUMN], std::sqrt(4 * area / PI), 1e-3);
    }
    EXPECT_FALSE(fs::exists(job));
    EXPECT_TRUE(logged("[info]: Cell profiler size-shape job start T1"));
    EXPECT_TRUE(logged("[info]: Cell profiler size-shape process returned after "));
}

TEST_F(CellProfilerTest, MorphologyRunGivesBothRecords) {
    if (!cellProfilerInstalled()) {
        GTEST_SKIP() << "CellProfiler is not installed (scripts/setup.sh)";
    }
    CellProfiler runner("cellprofiler", runDirectory, temporaryDirectory);
    const auto [full, reduced] = runner.runCellProfilerMorphology("A1", "T1", "I01", "CD3");

    const fs::path job = temporaryDirectory / "cellprofiler/morphology/T1_I01_CD3";
    const auto args = recorded("arg:");
    // The count is asserted first because the lines below index the list: 5 is the value of -i and
    // 9 the value of -p.
    ASSERT_EQ(args.size(), 10U);
    EXPECT_EQ(args[5], job.string());
    EXPECT_EQ(args[9], (temporaryDirectory / "cellprofiler/morphology.cpproj").string());
    EXPECT_EQ(readFile(record.string() + ".input.csv"),
              "Image_FileName_CellularMask,Image_FileName_MorphologyTarget\n" + fs::absolute(maskPath).string() + "," +
                  fs::absolute(projectionPath).string());

    ASSERT_NE(full, nullptr);
    ASSERT_NE(reduced, nullptr);
    EXPECT_EQ(full->mode, CellProfilerStats::Mode::Morphology);
    EXPECT_EQ(full->numRows, static_cast<uint32_t>(FIXTURE_CELLS));
    // Values are stored flat with 60 columns per cell.
    EXPECT_EQ(full->values.size(), static_cast<size_t>(FIXTURE_CELLS) * 60);
    const auto columns = full->getColumns();
    EXPECT_EQ(columns[14], "Texture_Contrast_CD3.I01_3_02_256");
    EXPECT_EQ(reduced->mode, CellProfilerStats::Mode::MorphologyMinRes);
    ASSERT_EQ(reduced->numRows, static_cast<uint32_t>(FIXTURE_CELLS));
    // Cell r + 1 has the 8-bit grey value 40 * (r + 1), so row 0 expects 40 / 255, about 0.157.
    for (uint32_t r = 0; r < reduced->numRows; ++r) {
        // CellProfiler reports intensities as fractions of the image type's range.
        EXPECT_NEAR(reduced->values[r * reduced->numColumns + MEDIAN_INTENSITY_COLUMN], 40.0F * (r + 1) / 255.0F,
                    1e-4F);
    }
    EXPECT_FALSE(fs::exists(job));
}

// Whatever the way of failing, both kinds of run must give null records, log a warning and clean
// up. The cases differ in exit status and in whether the timeout utility can be found.
TEST_F(CellProfilerTest, FailedRunsWarnAndGiveNoRecord) {
    struct Case {
        const char* behaviour;
        bool withTimeout;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"exit:3", true, "[warning]: cellprofiler exited with nonzero return code 3"},
        {"exit:124", true, "[warning]: cellprofiler timeout (30m)"},
        // Without the wrapper CellProfiler's own 124 still reads as the limit.
        {"exit:124", false, "[warning]: cellprofiler timeout (30m)"},
        {"kill", false, "[warning]: cellprofiler child process did not exit normally"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.behaviour) + (c.withTimeout ? " with timeout" : " without timeout"));
        // With the system directories on PATH the timeout utility is found; with the fixture's
        // directory alone it is not. The runner is built afterwards because it decides this in its
        // constructor.
        usePath(c.withTimeout ? bin.string() + ":/usr/bin:/bin" : bin.string());
        behave(c.behaviour);
        // Starting each case with an empty launch record makes the count of two below mean one
        // size-shape and one morphology launch of this case.
        fs::remove(record);
        CellProfiler runner("", runDirectory, temporaryDirectory);
        ASSERT_TRUE(runner.enabled);
        EXPECT_EQ(runner.timeoutAvailable, c.withTimeout);
        EXPECT_EQ(runner.runCellProfilerSizeShape("A1", "T1"), nullptr);
        const auto [full, reduced] = runner.runCellProfilerMorphology("A1", "T1", "I01", "CD3");
        EXPECT_EQ(full, nullptr);
        EXPECT_EQ(reduced, nullptr);
        EXPECT_TRUE(logged(c.warning)) << log.text();
        ASSERT_EQ(recorded("parent:").size(), 2U);
        // The wrapper must appear exactly when the utility was found, so the prefix test is
        // compared with the flag instead of being expected true.
        EXPECT_EQ(recorded("parent:")[0].rfind("timeout 30m ", 0) == 0, c.withTimeout);
        EXPECT_FALSE(fs::exists(temporaryDirectory / "cellprofiler/sizeshape/T1"));
    }
    EXPECT_TRUE(logged("[warning]: timeout utility does not exist, hanging cellprofiler jobs will not be terminated"));
}

TEST_F(CellProfilerTest, ConcurrentRunsKeepToTheirOwnJobDirectories) {
    const std::vector<std::string> tiles = {"T1", "T2", "T3", "T4"};
    for (const auto& tile : tiles) {
        if (tile != "T1") {
            // Each tile needs a mask of its own or its run would be skipped; the fixture already
            // provides the one for T1.
            fs::copy_file(maskPath, maskPath.parent_path() / (tile + "_Cell.tif"));
        }
    }
    // Canned output is used, so this test needs no installed CellProfiler.
    behave("canned");
    const CellProfiler runner("", runDirectory, temporaryDirectory);
    // Sized before the threads start, so that each worker writes its own element and the vector
    // never reallocates under them.
    std::vector<std::shared_ptr<CellProfilerStats>> results(tiles.size());
    std::vector<std::thread> workers;
    for (size_t i = 0; i < tiles.size(); ++i) {
        // The index is captured by value because the loop variable changes while the workers run.
        workers.emplace_back([&, i] { results[i] = runner.runCellProfilerSizeShape("A1", tiles[i]); });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    for (size_t i = 0; i < tiles.size(); ++i) {
        ASSERT_NE(results[i], nullptr) << tiles[i];
        EXPECT_EQ(results[i]->tile, tiles[i]);
        EXPECT_EQ(results[i]->numRows, static_cast<uint32_t>(FIXTURE_CELLS));
    }
    // The shared parent directory stays while the runner lives; only the four job directories
    // below it must be gone.
    EXPECT_TRUE(fs::is_empty(temporaryDirectory / "cellprofiler/sizeshape"));
}

TEST_F(CellProfilerTest, RunThatCannotStartCountsAsFailed) {
    // Without the timeout wrapper the runner starts CellProfiler itself. With it, the wrapper
    // would start normally and report the missing program through an exit status instead.
    usePath(bin.string());
    CellProfiler runner("", runDirectory, temporaryDirectory);
    ASSERT_TRUE(runner.enabled);
    // Removed only after construction, so the runner is enabled and the failure shows up when the
    // process is launched.
    fs::remove(bin / "cellprofiler");
    EXPECT_EQ(runner.runCellProfilerSizeShape("A1", "T1"), nullptr);
    EXPECT_TRUE(logged("[warning]: cellprofiler failed for input " +
                       (temporaryDirectory / "cellprofiler/sizeshape/T1").string() + ". "))
        << log.text();
}

TEST_F(CellProfilerTest, AbsentExecutableDisablesTheRunner) {
    // A PATH without any cellprofiler covers the default name, and the absolute path below covers
    // an explicitly configured one.
    usePath((root / "empty").string());
    for (const std::string executable : {"", "/nonexistent/cellprofiler"}) {
        const CellProfiler runner(executable, runDirectory, temporaryDirectory);
        EXPECT_FALSE(runner.enabled);
        const std::string shown = executable.empty() ? "cellprofiler" : executable;
        EXPECT_TRUE(logged("[warning]: cellprofiler binary does not exist: " + shown)) << log.text();
        EXPECT_FALSE(fs::exists(temporaryDirectory / "cellprofiler"));
    }
    // A disabled runner made no scratch space, so it removes none.
    writeFile(temporaryDirectory / "cellprofiler/not-ours", "");
    { const CellProfiler runner("", runDirectory, temporaryDirectory); }
    // The runner in the block above is destroyed at once, so this checks that its destructor left
    // the directory alone.
    EXPECT_TRUE(fs::exists(temporaryDirectory / "cellprofiler/not-ours"));
}

TEST_F(CellProfilerTest, MissingImagesSkipTheRun) {
    CellProfiler runner("", runDirectory, temporaryDirectory);
    // The mask is still present here, so the missing projection alone causes the skip.
    fs::remove(projectionPath);
    const auto [full, reduced] = runner.runCellProfilerMorphology("A1", "T1", "I01", "CD3");
    EXPECT_EQ(full, nullptr);
    EXPECT_EQ(reduced, nullptr);
    EXPECT_TRUE(logged("[warning]: Skipping cellprofiler morphology job T1 I01 CD3 due to missing projection image " +
                       fs::absolute(projectionPath).string()));

    fs::remove(maskPath);
    EXPECT_EQ(runner.runCellProfilerSizeShape("A1", "T1"), nullptr);
    EXPECT_TRUE(logged("[warning]: Skipping cellprofiler size-shape job T1 due to missing segmentation mask " +
                       fs::absolute(maskPath).string()));
    // Both images are missing by now, and the warning names the mask.
    runner.runCellProfilerMorphology("A1", "T1", "I01", "CD3");
    EXPECT_TRUE(logged("[warning]: Skipping cellprofiler morphology job T1 I01 CD3 due to missing segmentation mask "));
    // The record file appears with the first launch, so its absence shows that all three calls
    // stopped before starting a process.
    EXPECT_FALSE(fs::exists(record)) << "CellProfiler must not run";
}

TEST_F(CellProfilerTest, MissingReducedResolutionSheetKeepsTheFullResolutionRecord) {
    behave("drop:CellMaskObjectsReducedResolution.csv");
    CellProfiler runner("", runDirectory, temporaryDirectory);
    // The two morphology sheets are not all or nothing: losing the reduced-resolution one leaves
    // the other record usable and costs only a warning.
    const auto [full, reduced] = runner.runCellProfilerMorphology("A1", "T1", "I01", "CD3");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(reduced, nullptr);
    const fs::path missing =
        temporaryDirectory / "cellprofiler/morphology/T1_I01_CD3/output/CellMaskObjectsReducedResolution.csv";
    EXPECT_TRUE(logged("[warning]: Unable to parse cellprofiler morphology outputs. "
                       "cellprofiler stats file does not exist " +
                       missing.string()))
        << log.text();
}

TEST_F(CellProfilerTest, MorphologySheetWithAWrongHeaderWarnsAndGivesNoRecord) {
    // Granularity_1 missing: the third name is Granularity_2.
    std::string sheet = cannedSpreadsheet<CellProfilerStats::Morphology>(FIXTURE_CELLS);
    // The trailing comma goes too, so every later name moves one place left. If the name were
    // absent, find would give npos and erase would throw, so the test cannot go on with an
    // unchanged sheet.
    sheet.erase(sheet.find("Granularity_1_MorphologyTarget,"), std::string("Granularity_1_MorphologyTarget,").size());
    writeFile(canned / "morphology/CellMaskObjects.csv", sheet);
    behave("canned");
    CellProfiler runner("", runDirectory, temporaryDirectory);
    const auto [full, reduced] = runner.runCellProfilerMorphology("A1", "T1", "I01", "CD3");
    // A bad full-resolution sheet costs both records, whereas a missing reduced-resolution sheet
    // costs only its own.
    EXPECT_EQ(full, nullptr);
    EXPECT_EQ(reduced, nullptr);
    const fs::path sheetPath = temporaryDirectory / "cellprofiler/morphology/T1_I01_CD3/output/CellMaskObjects.csv";
    EXPECT_TRUE(logged("[warning]: Unable to parse cellprofiler morphology outputs. "
                       "Column idx 2 does not match expected for cellprofiler CSV " +
                       sheetPath.string()))
        << log.text();
}

TEST_F(CellProfilerTest, UnreadableSizeShapeSheetFailsTheJob) {
    behave("drop:CellMaskObjects.csv");
    CellProfiler runner("", runDirectory, temporaryDirectory);
    // Morphology turns unreadable sheets into warnings, but a size-shape run lets the error reach
    // its caller.
    EXPECT_THROW(runner.runCellProfilerSizeShape("A1", "T1"), lumora::MissingFileError);
}

TEST_F(CellProfilerTest, DestructorRemovesTheScratchSpace) {
    {
        CellProfiler runner("", runDirectory, temporaryDirectory);
        // Something left in the scratch space forces the destructor to delete recursively.
        fs::create_directories(temporaryDirectory / "cellprofiler/sizeshape/left-behind");
    }
    EXPECT_FALSE(fs::exists(temporaryDirectory / "cellprofiler"));
    // Only the runner's own subdirectory may go; the temporary directory belongs to the caller.
    EXPECT_TRUE(fs::exists(temporaryDirectory));
}

TEST_F(CellProfilerTest, JobDirectoryMustStayInsideTheScratchSpace) {
    CellProfiler runner("", runDirectory, temporaryDirectory);
    // From cellprofiler/sizeshape two steps up lead to the temporary directory, so this name would
    // resolve to its "escape" entry.
    EXPECT_THROW(runner.runCellProfilerSizeShape("A1", "../../escape"), std::runtime_error);
    // The job name becomes "T1_I01_/../../../escape". Its first part counts as a directory, so one
    // more step up is needed to reach the same place.
    EXPECT_THROW(runner.runCellProfilerMorphology("A1", "T1", "I01", "/../../../escape"), std::runtime_error);
    EXPECT_FALSE(fs::exists(temporaryDirectory / "escape"));
    EXPECT_FALSE(fs::exists(record));
}

} // namespace
