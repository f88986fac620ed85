/*
 * Checks the per-tile mask cache with small hand-written TIFF files, whose cell labels and areas
 * can be counted by eye. The fixture writes the masks into a temporary folder, loads them through
 * a cache made by the test, and drains an aggregator to see how many cyto records were handed
 * over. The tests rest on one rule: a cache attempts its load once, and later calls get that
 * result, even if it was a failure. The masks are then held until the number of jobs given to the
 * constructor has been counted.
 */
#include "jobs/CellMaskManager.h"

#include "common/utils/errors.h"
#include "stats/AsyncStatsAggregator.h"
#include "tests/results/mask_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <thread>

using Layout = lumora::SpatialRunParameters;
using lumora::SegmentationMaskFile;
using quillon::test::LogCapture;
using quillon::test::TempDir;
using quillon::test::writeTiff;

namespace {

const std::string TILE = "L1R02C02S1";
const std::string WELL = "A1";

class CellMaskManagerTest : public testing::Test {
protected:
    std::filesystem::path maskPath(SegmentationMaskFile::MaskType type) const {
        return SegmentationMaskFile::getFilenameFromSegmentationDir(dir.path(), TILE, WELL, type);
    }
    // A 4 x 4 tile with cells 1 (top-left 2 x 2) and 3, a nucleus in cell 1.
    void writeMasks() const {
        // Values run row by row. Cell 3 covers column 3 of rows 1 and 2, so the cells have 4 + 2 =
        // 6 pixels. Label 2 is left out on purpose of the count: numCells is 3, the highest label,
        // not the number of cells present.
        writeTiff(maskPath(SegmentationMaskFile::Cell), 4, 4,
                  std::vector<uint16_t>{1, 1, 0, 0, 1, 1, 0, 3, 0, 0, 0, 3, 0, 0, 0, 0});
        // The nucleus has two pixels, at row 0 column 0 and row 1 column 1, both inside cell 1.
        // That gives the nuclear area of 2 expected for cells[0].
        writeTiff(maskPath(SegmentationMaskFile::Nuclear), 4, 4,
                  std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    CellMaskManager::CellMaskPair load(CellMaskManager& cache, bool errorOnMissing = false, bool errorOnInvalid = true,
                                       MaskSize size = {4, 4}) const {
        return cache.tryLoadSegmentationMasks(dir.path(), TILE, WELL, errorOnMissing, errorOnInvalid, aggregator,
                                              Layout::UNKNOWN, size);
    }
    // Drains the aggregator before counting. Records are kept across calls, so the result is the
    // total since the fixture was made.
    size_t recordsHandedOver() const {
        aggregator->aggregate();
        return aggregator->aggregatedTileCytoStats.size();
    }

    TempDir dir;
    // Made by a helper because keepDrainedRecords has to be set before a test drains the first
    // record.
    std::shared_ptr<AsyncStatsAggregator> aggregator = keepingAggregator();

private:
    static std::shared_ptr<AsyncStatsAggregator> keepingAggregator() {
        auto made = std::make_shared<AsyncStatsAggregator>(nullptr);
        made->keepDrainedRecords = true;
        return made;
    }
};

} // namespace

TEST_F(CellMaskManagerTest, LoadsOnceForConcurrentJobsAndHandsOverOneRecord) {
    writeMasks();
    CellMaskManager cache(4);
    std::vector<CellMaskManager::CellMaskPair> results(4);
    std::vector<std::thread> jobs;
    for (size_t i = 0; i < results.size(); ++i) {
        // `i` is captured by value because the loop goes on changing it while threads start. Each
        // thread writes its own element of a vector that is already at full size, so they need no
        // lock.
        jobs.emplace_back([&, i] { results[i] = load(cache); });
    }
    for (std::thread& job : jobs) {
        job.join();
    }
    ASSERT_NE(results[0].cellMask, nullptr);
    ASSERT_NE(results[0].nuclearMask, nullptr);
    for (const auto& result : results) {
        // Equal pointers show that the four jobs share one loaded mask; equal contents would not
        // rule out four loads.
        EXPECT_EQ(result.cellMask, results[0].cellMask);
        EXPECT_EQ(result.nuclearMask, results[0].nuclearMask);
    }
    EXPECT_EQ(cache.numCells, 3U);
    EXPECT_EQ(cache.morphology->cells[0].nuclearArea, 2U);
    ASSERT_EQ(recordsHandedOver(), 1U);
    const auto& record = aggregator->aggregatedTileCytoStats[0];
    EXPECT_EQ(record, cache.tileCytoStats);
    EXPECT_EQ(record->tile, TILE);
    EXPECT_EQ(record->cellAreaInWell, 6U);
}

TEST_F(CellMaskManagerTest, MissingCellMaskIsSkippedWithWarningsAndNeverRetried) {
    LogCapture log;
    CellMaskManager cache(2);
    const CellMaskManager::CellMaskPair first = load(cache);
    EXPECT_EQ(first.cellMask, nullptr);
    EXPECT_EQ(first.nuclearMask, nullptr);
    const std::string text = log.text();
    EXPECT_NE(text.find("[warning]: Tiff file does not exist: " + maskPath(SegmentationMaskFile::Cell).string()),
              std::string::npos);
    EXPECT_NE(text.find("[warning]: Skipping analysis of " + TILE + " due to missing cell segmentation mask."),
              std::string::npos);

    writeMasks(); // too late: the tile's load was attempted
    EXPECT_EQ(load(cache).cellMask, nullptr);
    EXPECT_EQ(cache.numCells, 0U);
    EXPECT_EQ(recordsHandedOver(), 0U);
}

TEST_F(CellMaskManagerTest, MissingCellMaskFailsTheJobUnderErrorOnMissing) {
    CellMaskManager cache(2);
    EXPECT_THROW(load(cache, true), lumora::MissingFileError);
    writeMasks();
    // The failed attempt counts as the tile's load. A second job gets a null mask and no
    // exception, although errorOnMissing is set and the files now exist.
    EXPECT_EQ(load(cache, true).cellMask, nullptr);
}

TEST_F(CellMaskManagerTest, NuclearMaskWithoutNucleiIsAbsent) {
    writeMasks();
    // Overwrites the nuclear mask with a valid one of the right size that has no labels. The cell
    // mask stays usable, and the nuclear one is reported as null.
    writeTiff(maskPath(SegmentationMaskFile::Nuclear), 4, 4, std::vector<uint8_t>(16, 0));
    LogCapture log;
    CellMaskManager cache(1);
    const CellMaskManager::CellMaskPair masks = load(cache);
    EXPECT_NE(masks.cellMask, nullptr);
    EXPECT_EQ(masks.nuclearMask, nullptr);
    EXPECT_EQ(cache.morphology->cells[0].nuclearArea, 0U);
    EXPECT_NE(log.text().find("[warning]: Nuclear segmentation file identifies 0 nuclei for " + TILE + ": " +
                              maskPath(SegmentationMaskFile::Nuclear).string()),
              std::string::npos);
}

TEST_F(CellMaskManagerTest, InvalidMasksFollowTheInvalidFilePolicy) {
    struct Case {
        std::string name;
        std::function<void()> write;
        bool cellUsable;
        bool nuclearUsable;
    };
    // The flags tell which mask must survive the tolerant load. A bad cell mask does not take the
    // nuclear mask with it, nor the other way round.
    const std::vector<Case> cases = {
        {"8-bit cell mask", [&] { writeTiff(maskPath(SegmentationMaskFile::Cell), 4, 4, std::vector<uint8_t>(16, 1)); },
         false, true},
        {"cell mask of another size than the image",
         [&] { writeTiff(maskPath(SegmentationMaskFile::Cell), 4, 5, std::vector<uint16_t>(20, 1)); }, false, true},
        {"nuclear mask smaller than the cell mask",
         [&] { writeTiff(maskPath(SegmentationMaskFile::Nuclear), 2, 2, std::vector<uint8_t>(4, 1)); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the good pair first, so that each case has exactly one bad file and nothing
        // left over from the case before.
        writeMasks();
        c.write();
        CellMaskManager strict(1);
        EXPECT_THROW(load(strict, false, true), lumora::InvalidFileError);

        LogCapture log;
        // A second cache is needed, since the strict one has used up its single load attempt.
        CellMaskManager lenient(1);
        const CellMaskManager::CellMaskPair masks = load(lenient, false, false);
        EXPECT_EQ(masks.cellMask != nullptr, c.cellUsable);
        EXPECT_EQ(masks.nuclearMask != nullptr, c.nuclearUsable);
        EXPECT_NE(log.text().find("[warning]: "), std::string::npos);
    }
}

TEST_F(CellMaskManagerTest, MasksAreReleasedByTheLastCountedJob) {
    writeMasks();
    CellMaskManager cache(3);
    // Loading does not count as a finished job. Only incrementBatchCounter() does, so the masks
    // are still held after two of the three counts.
    const CellMaskManager::CellMaskPair kept = load(cache);
    cache.incrementBatchCounter();
    cache.incrementBatchCounter();
    EXPECT_NE(cache.cellMask, nullptr);
    EXPECT_NE(cache.morphology, nullptr);
    cache.incrementBatchCounter();
    EXPECT_EQ(cache.cellMask, nullptr);
    EXPECT_EQ(cache.nuclearMask, nullptr);
    EXPECT_EQ(cache.morphology, nullptr);
    EXPECT_NE(cache.tileCytoStats, nullptr);
    EXPECT_EQ(cache.numCells, 3U);
    EXPECT_EQ(kept.cellMask->rows, 4U); // a job's own copy outlives the release
    // The files are still on disk, but a released cache does not load them again. A job that asks
    // after the last count gets null.
    EXPECT_EQ(load(cache).cellMask, nullptr);
}
