// The intensity job on runs made by the project's generator: the per-cell
// sums must be the generator's truth, and missing or unusable inputs must be
// handled under the run's file policies.

#include "jobs/IntensityQuantJob.h"

#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_parameters.h"
#include "jobs/CellMaskManager.h"
#include "jobs/ProjectionImage.h"
#include "results/CellBarcodeStats.h"
#include "results/IntensityQuantStats.h"
#include "run/FilesystemManager.h"
#include "run/RunOptions.h"
#include "run/RunSettings.h"
#include "stats/AsyncStatsAggregator.h"
#include "tests/common/haldenfiles/generated_run_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

using quillon::test::LogCapture;
using quillon::test::TempDir;

namespace {

const std::string TILE = "L1R02C02S1";
const std::string WELL = "A1";
const std::string BATCH = "I01";
constexpr int32_t INVALID = CellBarcodeStats::INVALID;

// Names count from one while indexes count from zero: target(1) is "PROT_02".
std::string target(size_t t) {
    return fmt::format("PROT_{:02d}", t + 1);
}

// One generated run and the objects an intensity job is made of.
class GeneratedRun {
public:
    explicit GeneratedRun(const std::vector<std::string>& generatorOptions = {}) {
        quillon::test::generateTinyRun(run(), generatorOptions);
    }

    std::filesystem::path run() const { return dir / "run"; }
    std::filesystem::path projection(size_t t) const {
        return ProjectionImage::getFilename(run(), WELL, TILE, BATCH, target(t));
    }
    std::filesystem::path mask(const std::string& kind) const {
        // The kind is the last part of the file name, "Cell" or "Nuclear", and selects which mask
        // a test removes.
        return run() / "CellSegmentation" / ("Well" + WELL) / (TILE + "_" + kind + ".tif");
    }

    // Runs one job of `batch` with a cache expecting `expectedUses` jobs;
    // `editPanel` may change the panel before it is shared.
    void runJob(bool errorOnMissing = false, const std::string& batch = BATCH,
                const std::function<void(lumora::Panel&)>& editPanel = {}, uint64_t expectedUses = 1) {
        auto options = std::make_shared<RunOptions>();
        options->runFolder = run();
        options->output = dir / "out";
        options->errorOnMissing = errorOnMissing;
        auto filesystem = std::make_shared<FilesystemManager>(options);
        auto params = std::make_shared<lumora::SpatialRunParameters>(run());
        auto panel = std::make_shared<lumora::Panel>(run(), params);
        // The edit has to come before the settings are built, since the job reaches the panel
        // through them.
        if (editPanel) {
            editPanel(*panel);
        }
        auto settings = std::make_shared<RunSettings>(panel, params, options, filesystem);
        // Stored in the member before the job runs, so a test can still inspect the aggregator
        // when execute throws.
        aggregator = std::make_shared<AsyncStatsAggregator>(settings);
        aggregator->keepDrainedRecords = true;
        // The cache counts finished jobs and releases the masks after this many, so a number above
        // one keeps them loaded after a single job.
        cache = std::make_shared<CellMaskManager>(expectedUses);
        IntensityQuantJob job(TILE, batch, settings, aggregator, cache);
        job.execute();
        // Collects what the job queued; record() depends on it. It is not reached when the job
        // throws.
        aggregator->aggregate();
    }

    // Null unless exactly one record was collected, so a test's null check also catches
    // duplicates. It needs a preceding runJob, because the aggregator does not exist before that.
    std::shared_ptr<IntensityQuantStats> record() const {
        return aggregator->aggregatedIntensityStats.size() == 1 ? aggregator->aggregatedIntensityStats[0] : nullptr;
    }

    TempDir dir;
    std::shared_ptr<AsyncStatsAggregator> aggregator;
    std::shared_ptr<CellMaskManager> cache;
};

// Compares the record's rows with truth/intensity/<batch>/<tile>.csv; the
// targets in `notMeasured` must be not measured instead.
void expectSumsMatchTruth(const GeneratedRun& run, const CellBarcodeStats& sums, bool withNuclei,
                          const std::set<std::string>& notMeasured = {}) {
    const auto table = quillon::test::readCsv(run.run() / "truth/intensity" / BATCH / (TILE + ".csv"));
    // The first row is the header, and the rest hold one row for each pair of target and cell. A
    // failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(table.size() - 1, sums.cellCounts.size());
    size_t quantified = 0;
    for (size_t r = 1; r < table.size(); ++r) {
        const int32_t cell = std::stoi(table[r][0]);
        const std::string& name = table[r][1];
        // The number after "PROT_" counts from one: "PROT_02" gives "02", then 2, then index 1.
        const int32_t t = std::stoi(name.substr(5)) - 1;
        const size_t index = sums.index(t, cell);
        if (notMeasured.count(name) != 0) {
            // A skipped target must be marked in both arrays; a zero would look like a measured
            // sum.
            ASSERT_EQ(sums.cellCounts[index], INVALID) << name << " cell " << cell;
            ASSERT_EQ(sums.nuclearCounts[index], INVALID) << name << " cell " << cell;
            continue;
        }
        ++quantified;
        ASSERT_EQ(sums.cellCounts[index], std::stoll(table[r][3])) << name << " cell " << cell;
        // Without a nuclear mask the truth file still has nuclear sums, but the job cannot measure
        // them, so the marker is expected instead.
        ASSERT_EQ(sums.nuclearCounts[index], withNuclei ? std::stoll(table[r][4]) : INVALID)
            << name << " cell " << cell;
    }
    // Guards against a comparison that passes only because no row was compared.
    EXPECT_GT(quantified, 0U);
}

} // namespace

// The parameter is the list of extra options for the generator, so one test body covers runs of
// different size and image format.
class IntensityQuantJobTruth : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(IntensityQuantJobTruth, SumsAreTheGeneratorsTruth) {
    GeneratedRun run(GetParam());
    LogCapture log;
    run.runJob();
    const std::shared_ptr<IntensityQuantStats> record = run.record();
    ASSERT_NE(record, nullptr) << log.text();
    EXPECT_EQ(record->tile, TILE);
    EXPECT_EQ(record->batch, BATCH);
    const CellBarcodeStats& sums = *record->cellBarcodeStats;
    EXPECT_EQ(sums.numTargets, 3);
    // The record must have as many cells as the cache counted for the tile.
    EXPECT_EQ(static_cast<uint64_t>(sums.numCells), run.cache->numCells);
    expectSumsMatchTruth(run, sums, true);
    // Besides the intensity record, the tile yields one record of its own.
    EXPECT_EQ(run.aggregator->aggregatedTileCytoStats.size(), 1U);
    // Comparing the full log also proves that no warning was raised.
    EXPECT_EQ(log.text(), "[info]: Intensity quant job start " + TILE + " " + BATCH +
                              "\n[info]: Intensity quant job complete " + TILE + " " + BATCH + "\n");
    // The only counted job has released the tile's masks.
    EXPECT_EQ(run.cache->cellMask, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Runs, IntensityQuantJobTruth,
                         testing::Values(
                             // 2 x 2 background blocks, uncompressed images.
                             std::vector<std::string>{"--imaging-targets", "3"},
                             // 8 x 6 blocks, deflate-compressed images, no barcoding batch.
                             std::vector<std::string>{"--imaging-targets", "3", "--width", "2432", "--height", "1824",
                                                      "--tiff-compression", "deflate", "--barcoding-batches", "0"}));

TEST(IntensityQuantJobTest, MissingProjectionLeavesItsTargetNotMeasured) {
    GeneratedRun run({"--imaging-targets", "3"});
    // The middle of the three targets is removed, so there are measured ones both before and after
    // the gap.
    std::filesystem::remove(run.projection(1));
    LogCapture log;
    run.runJob();
    ASSERT_NE(run.record(), nullptr) << log.text();
    expectSumsMatchTruth(run, *run.record()->cellBarcodeStats, true, {target(1)});
    const std::string warning = "[warning]: Skipping intensity quant for " + target(1) + " " + TILE + " " + BATCH +
                                ". Tiff file does not exist: " + run.projection(1).string() + "\n";
    EXPECT_NE(log.text().find(warning), std::string::npos) << log.text();
    // Searches again from just past the first warning, so exactly one is allowed.
    EXPECT_EQ(log.text().find("[warning]", log.text().find(warning) + 1), std::string::npos) << log.text();
}

TEST(IntensityQuantJobTest, MissingProjectionFailsTheJobUnderErrorOnMissing) {
    GeneratedRun run({"--imaging-targets", "3"});
    std::filesystem::remove(run.projection(1));
    try {
        run.runJob(true);
        FAIL() << "expected the job to fail";
    } catch (const std::runtime_error& e) {
        // The job wraps the reader's message and adds the tile and batch, so the original cause
        // must survive inside the new text.
        EXPECT_EQ(std::string(e.what()), "Intensity quant job failed " + TILE + " " + BATCH +
                                             " because Tiff file does not exist: " + run.projection(1).string());
    }
    EXPECT_TRUE(run.aggregator->aggregatedIntensityStats.empty());
}

TEST(IntensityQuantJobTest, WithoutNuclearMaskOnlyCellSumsAreMeasured) {
    GeneratedRun run;
    std::filesystem::remove(run.mask("Nuclear"));
    LogCapture log;
    run.runJob();
    ASSERT_NE(run.record(), nullptr) << log.text();
    // The false makes the helper expect the marker in every nuclear sum, while the cell sums must
    // still equal the truth.
    expectSumsMatchTruth(run, *run.record()->cellBarcodeStats, false);
}

TEST(IntensityQuantJobTest, TileWithoutCellMaskIsSkippedAndCountedOut) {
    GeneratedRun run;
    std::filesystem::remove(run.mask("Cell"));
    LogCapture log;
    // Two expected uses, so that one skipped job does not yet release the tile's cache.
    run.runJob(false, BATCH, {}, 2);
    EXPECT_TRUE(run.aggregator->aggregatedIntensityStats.empty());
    EXPECT_NE(log.text().find("[info]: Intensity quant job start"), std::string::npos);
    EXPECT_NE(log.text().find("Skipping analysis of " + TILE + " due to missing cell segmentation mask."),
              std::string::npos);
    EXPECT_EQ(log.text().find("complete"), std::string::npos) << log.text();
    // The cache still holds the tile's nuclear mask for its second job: the
    // skipped job counted out once, the second one releases it.
    ASSERT_NE(run.cache->nuclearMask, nullptr);
    // Stands in for the second job. The count reaches two and the mask is dropped, which could not
    // happen if the skipped job had failed to count itself.
    run.cache->incrementBatchCounter();
    EXPECT_EQ(run.cache->nuclearMask, nullptr);
}

TEST(IntensityQuantJobTest, BatchWithoutTargetsHandsOverAnEmptyRecord) {
    GeneratedRun run;
    // The batch stays known to the panel and only its target list is emptied, unlike the unknown
    // batch below, which fails the job.
    run.runJob(false, BATCH, [](lumora::Panel& panel) { panel.imagingBatch2TargetNames[BATCH].clear(); });
    ASSERT_NE(run.record(), nullptr);
    EXPECT_EQ(run.record()->cellBarcodeStats->numTargets, 0);
    EXPECT_TRUE(run.record()->cellBarcodeStats->cellCounts.empty());
}

TEST(IntensityQuantJobTest, UnknownBatchFailsTheJob) {
    GeneratedRun run;
    try {
        run.runJob(false, "I09");
        FAIL() << "expected the job to fail";
    } catch (const std::runtime_error& e) {
        // Only the prefix is checked; the reason after "because" may be worded freely.
        EXPECT_EQ(std::string(e.what()).rfind("Intensity quant job failed " + TILE + " I09 because ", 0), 0U)
            << e.what();
    }
    EXPECT_TRUE(run.aggregator->aggregatedIntensityStats.empty());
}

TEST(IntensityQuantJobTest, JobsOfOneTileShareTheCacheFromConcurrentWorkers) {
    GeneratedRun run;
    // Built by hand because runJob makes a new cache and aggregator on every call, and here two
    // jobs have to share one of each.
    auto options = std::make_shared<RunOptions>();
    options->runFolder = run.run();
    options->output = run.dir / "out";
    auto filesystem = std::make_shared<FilesystemManager>(options);
    auto params = std::make_shared<lumora::SpatialRunParameters>(run.run());
    auto panel = std::make_shared<lumora::Panel>(run.run(), params);
    auto settings = std::make_shared<RunSettings>(panel, params, options, filesystem);
    auto aggregator = std::make_shared<AsyncStatsAggregator>(settings);
    aggregator->keepDrainedRecords = true;
    auto cache = std::make_shared<CellMaskManager>(2);
    IntensityQuantJob first(TILE, BATCH, settings, aggregator, cache);
    IntensityQuantJob second(TILE, BATCH, settings, aggregator, cache);
    std::string workerFailure;
    // An exception leaving a thread's function would end the whole process, so it is turned into
    // text and checked after the join.
    std::thread worker([&first, &workerFailure] {
        try {
            first.execute();
        } catch (const std::exception& e) {
            workerFailure = e.what();
        }
    });
    second.execute();
    worker.join();
    // Aggregation waits until both jobs are finished, so neither record can be missed.
    aggregator->aggregate();
    ASSERT_EQ(workerFailure, "");
    ASSERT_EQ(aggregator->aggregatedIntensityStats.size(), 2U);
    // Two jobs give two intensity records, but the record that belongs to the tile must be handed
    // over only once.
    EXPECT_EQ(aggregator->aggregatedTileCytoStats.size(), 1U);
    for (const auto& record : aggregator->aggregatedIntensityStats) {
        expectSumsMatchTruth(run, *record->cellBarcodeStats, true);
    }
    // Both expected uses are counted by now, whichever job finished last, so the masks must have
    // been released.
    EXPECT_EQ(cache->cellMask, nullptr);
}
