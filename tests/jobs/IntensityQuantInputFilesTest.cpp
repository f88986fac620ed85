// Loading projection images under the run's missing/invalid-file policies,
// and the quantification of a batch's targets from real TIFF files.

#include "jobs/IntensityQuantInputFiles.h"

#include "common/utils/errors.h"
#include "jobs/CellMaskManager.h"
#include "jobs/IntensityQuant.h"
#include "results/CellBarcodeStats.h"
#include "results/CellMorphologyStats.h"
#include "tests/results/mask_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

using lumora::CellMask;
using lumora::NuclearMask;
using quillon::test::LogCapture;
using quillon::test::TempDir;
using quillon::test::TiffOptions;
using quillon::test::writeTiff;

namespace {

const std::string TILE = "L1R02C02S1";
const std::string WELL = "A1";
const std::string BATCH = "I01";
// A target's position here is its index in the record, and it also sets its pixel value in
// writeProjection.
const std::vector<std::string> TARGETS = {"CD3", "CD4", "CD8"};
// The count of a cell whose target was not measured, which keeps it apart from a true sum of zero.
constexpr int32_t INVALID = CellBarcodeStats::INVALID;

// Two cells in a 3 x 4 tile (cell 1 the left, cell 2 the right half of the
// top two rows); the nucleus covers columns 0 and 3. The tile is smaller
// than a background block, so the sums are the plain pixel sums.
class ProjectionFiles : public testing::Test {
protected:
    // The bottom row has label 0 and belongs to no cell. Nuclear pixels hold 9, so the tests also
    // show that a nonzero value other than 1 counts as nucleus.
    ProjectionFiles()
        : cells(std::make_shared<const CellMask>(3, 4, std::vector<uint16_t>{1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 0, 0})),
          nuclei(std::make_shared<const NuclearMask>(3, 4, std::vector<uint8_t>{9, 0, 0, 9, 9, 0, 0, 9, 0, 0, 0, 0})),
          morphology(*cells, nuclei.get()) {}

    std::filesystem::path projectionPath(const std::string& target) const {
        return ProjectionImage::getFilename(dir.path(), WELL, TILE, BATCH, target);
    }
    // Target t's image holds the value t + 1 everywhere.
    void writeProjection(size_t t) const {
        // Twelve equal pixels make the sums easy to predict: CD4 holds 2 everywhere, so a cell of
        // 4 pixels sums to 8 and its 2 nuclear pixels to 4.
        writeTiff<uint16_t>(projectionPath(TARGETS[t]), 3, 4, std::vector<uint16_t>(12, static_cast<uint16_t>(t + 1)));
    }

    IntensityQuantInputFiles inputFiles(bool errorOnMissing, bool errorOnInvalid) const {
        // The constructor takes the invalid-file flag before the missing-file flag, the reverse of
        // this helper's parameters.
        IntensityQuantInputFiles files(dir.path(), TILE, WELL, BATCH, nullptr, errorOnInvalid, errorOnMissing);
        // The masks are set in memory, so only the projection images are read from disk.
        files.cellMask = cells;
        files.nuclearMask = nuclei;
        return files;
    }

    TempDir dir;
    std::shared_ptr<const CellMask> cells;
    std::shared_ptr<const NuclearMask> nuclei;
    // Built from the two masks above, so it has to stay declared after them.
    CellMorphologyStats morphology;
};

} // namespace

TEST_F(ProjectionFiles, MissingImageOfTheSecondTargetLeavesItNotMeasured) {
    writeProjection(0);
    writeProjection(2);
    IntensityQuantInputFiles files = inputFiles(false, true);
    // Two cells, three targets, with nuclear sums. The counts are grouped by target with the cells
    // in label order, so CD8 takes the last two places: 3 * 4 = 12 per cell and 3 * 2 = 6 per
    // nucleus.
    CellBarcodeStats record(2, 3, true);
    LogCapture log;
    IntensityQuant::processAllTargets(files, record, morphology, TARGETS);
    // Each cell has 4 pixels, 2 of them in the nucleus.
    EXPECT_EQ(record.cellCounts, (std::vector<int32_t>{4, 4, INVALID, INVALID, 12, 12}));
    EXPECT_EQ(record.nuclearCounts, (std::vector<int32_t>{2, 2, INVALID, INVALID, 6, 6}));
    const std::string expected = "[warning]: Skipping intensity quant for CD4 " + TILE + " " + BATCH +
                                 ". Tiff file does not exist: " + projectionPath("CD4").string() + "\n";
    // The whole log is compared, so the missing image must give this one warning and nothing else.
    EXPECT_EQ(log.text(), expected);
}

TEST_F(ProjectionFiles, MissingImageIsFatalUnderErrorOnMissing) {
    writeProjection(0);
    writeProjection(2);
    IntensityQuantInputFiles files = inputFiles(true, true);
    CellBarcodeStats record(2, 3, true);
    // Caught by hand rather than with EXPECT_THROW because the message has to name the missing
    // file as well.
    try {
        IntensityQuant::processAllTargets(files, record, morphology, TARGETS);
        FAIL() << "expected a missing-file error";
    } catch (const lumora::MissingFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Tiff file does not exist: " + projectionPath("CD4").string());
    }
}

TEST_F(ProjectionFiles, InvalidImagesFollowTheInvalidFilePolicy) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> write;
        std::string message; // the reader's message before ": <path>" (or the whole message)
    };
    // Each entry breaks a different check: sample width, file format and dimensions. The last
    // image also has 12 pixels, so only its shape is wrong. Its message gives columns before rows,
    // so the 4 x 3 arguments appear as 3 x 4.
    const std::vector<Case> cases = {
        {"EightBits", [](const std::filesystem::path& p) { writeTiff<uint8_t>(p, 3, 4, std::vector<uint8_t>(12, 1)); },
         "Mismatch between expected bits per sample (16) and tiff file (8)"},
        {"NotATiff", [](const std::filesystem::path& p) { quillon::test::writeFile(p, "not a tiff"); },
         "Unable to read"},
        {"OtherSizeThanTheCellMask",
         [](const std::filesystem::path& p) { writeTiff<uint16_t>(p, 4, 3, std::vector<uint16_t>(12, 1)); },
         "Projection image of 3 x 4 pixels, expected 4 x 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All images are rewritten for every case, and then only CD8 is spoiled, so the other two
        // targets have known sums.
        for (size_t t = 0; t < TARGETS.size(); ++t) {
            writeProjection(t);
        }
        c.write(projectionPath("CD8"));
        {
            // The strict policy comes first, in a scope of its own, so that the lenient pass below
            // starts with fresh input files and a fresh record.
            IntensityQuantInputFiles files = inputFiles(false, true);
            CellBarcodeStats record(2, 3, true);
            try {
                IntensityQuant::processAllTargets(files, record, morphology, TARGETS);
                FAIL() << "expected an invalid-file error";
            } catch (const lumora::InvalidFileError& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
        }
        IntensityQuantInputFiles files = inputFiles(false, false);
        CellBarcodeStats record(2, 3, true);
        LogCapture log;
        IntensityQuant::processAllTargets(files, record, morphology, TARGETS);
        // CD3 and CD4 keep their sums of 1 * 4 and 2 * 4; only the spoiled target is left
        // unmeasured.
        EXPECT_EQ(record.cellCounts, (std::vector<int32_t>{4, 4, 8, 8, INVALID, INVALID}));
        EXPECT_EQ(
            log.text().rfind("[warning]: Skipping intensity quant for CD8 " + TILE + " " + BATCH + ". " + c.message, 0),
            0U)
            << log.text();
        // CD8 is the last target, so a rejected image must not stay behind as the current
        // projection.
        EXPECT_EQ(files.projection, nullptr);
    }
}

TEST_F(ProjectionFiles, OtherFailuresLeaveOnlyTheirTargetNotMeasured) {
    // A target name that would lead the read out of the run directory.
    const std::vector<std::string> targets = {"CD3", "../../CD4"};
    writeProjection(0);
    // Both policies are strict, yet the unsafe name is only a warning: they cover missing and
    // invalid files, not other errors.
    IntensityQuantInputFiles files = inputFiles(true, true);
    CellBarcodeStats record(2, 2, true);
    LogCapture log;
    IntensityQuant::processAllTargets(files, record, morphology, targets);
    EXPECT_EQ(record.cellCounts, (std::vector<int32_t>{4, 4, INVALID, INVALID}));
    EXPECT_EQ(log.text(), "[warning]: Failed to quantify intensities for target ../../CD4 in " + TILE + " " + BATCH +
                              " because Unsafe name in projection image path: '../../CD4'\n");
}

TEST_F(ProjectionFiles, ImagesMappedInPlaceOrReadGiveTheSameSums) {
    // Uncompressed in the machine's byte order (walked where it lies in the
    // file), compressed, and in the other byte order (both read as before).
    const std::vector<TiffOptions> layouts = {
        {1, COMPRESSION_NONE, 0}, {2, COMPRESSION_ADOBE_DEFLATE, 0}, {3, COMPRESSION_NONE, 0, true}};
    // Each target gets its own layout, so a single call has to handle all three side by side.
    for (size_t t = 0; t < TARGETS.size(); ++t) {
        writeTiff<uint16_t>(projectionPath(TARGETS[t]), 3, 4, std::vector<uint16_t>(12, static_cast<uint16_t>(t + 1)),
                            layouts[t]);
    }
    IntensityQuantInputFiles files = inputFiles(true, true);
    CellBarcodeStats record(2, 3, true);
    IntensityQuant::processAllTargets(files, record, morphology, TARGETS);
    // The layout must not show in the result: pixel values 1, 2 and 3 over 4 pixels give 4, 8 and
    // 12.
    EXPECT_EQ(record.cellCounts, (std::vector<int32_t>{4, 4, 8, 8, 12, 12}));
    EXPECT_EQ(record.nuclearCounts, (std::vector<int32_t>{2, 2, 4, 4, 6, 6}));
}

TEST_F(ProjectionFiles, AWalkThatFailsFailsEachOfItsTargetsInTurn) {
    // The first two images are walked together, the third (compressed) alone;
    // the masks hold a label the record has no cell for.
    const std::vector<TiffOptions> layouts = {
        {1, COMPRESSION_NONE, 0}, {1, COMPRESSION_NONE, 0}, {2, COMPRESSION_ADOBE_DEFLATE, 0}};
    for (size_t t = 0; t < TARGETS.size(); ++t) {
        writeTiff<uint16_t>(projectionPath(TARGETS[t]), 3, 4, std::vector<uint16_t>(12, 1), layouts[t]);
    }
    IntensityQuantInputFiles files = inputFiles(true, true);
    // Room for one cell only, while the masks contain labels 1 and 2.
    CellBarcodeStats record(1, 3, true);
    LogCapture log;
    IntensityQuant::processAllTargets(files, record, morphology, TARGETS);
    // Cell 1 has a valid label, but it stays unmeasured as well: a failed walk leaves no partial
    // sums.
    EXPECT_EQ(record.cellCounts, (std::vector<int32_t>{INVALID, INVALID, INVALID}));
    std::string expected;
    // Two targets share a walk, yet each gets its own warning, in target order.
    for (const std::string& target : TARGETS) {
        expected += "[warning]: Failed to quantify intensities for target " + target + " in " + TILE + " " + BATCH +
                    " because Cell label 2 is beyond the 1 cells of the intensity record\n";
    }
    EXPECT_EQ(log.text(), expected);
}

TEST_F(ProjectionFiles, WithoutNuclearMaskOnlyCellSumsAreFilled) {
    writeProjection(0);
    IntensityQuantInputFiles files = inputFiles(false, true);
    files.nuclearMask = nullptr;
    CellBarcodeStats record(2, 1, false);
    IntensityQuant::processAllTargets(files, record, morphology, {"CD3"});
    EXPECT_EQ(record.cellCounts, (std::vector<int32_t>{4, 4}));
    // The nuclear counts still have one entry per cell, all marked as not measured.
    EXPECT_EQ(record.nuclearCounts, (std::vector<int32_t>{INVALID, INVALID}));
}

// The masks reach an intensity job through its tile's cache, loaded from the
// run's segmentation directory as the job loads them.
TEST_F(ProjectionFiles, MasksAreReadFromTheRunDirectoryThroughTheTileCache) {
    const std::filesystem::path segmentation = dir.path() / "CellSegmentation";
    writeTiff<uint16_t>(segmentation / ("Well" + WELL) / (TILE + "_Cell.tif"), 3, 4, cells->pixels);
    writeTiff<uint8_t>(segmentation / ("Well" + WELL) / (TILE + "_Nuclear.tif"), 3, 4, nuclei->pixels);
    // Every call uses a new cache, so the second load has to go back to the files. The cache is
    // gone when the lambda returns, so the returned pair has to keep the masks alive.
    const auto load = [&] {
        CellMaskManager cache(1);
        return cache.tryLoadSegmentationMasks(segmentation, TILE, WELL, false, true, nullptr,
                                              lumora::SpatialRunParameters::UNKNOWN,
                                              MaskSize{cells->cols, cells->rows});
    };
    const CellMaskManager::CellMaskPair masks = load();
    // data() may point to const pixels; decay_t drops the const so that the copy has the same
    // vector type as the pixels it is compared with.
    const auto pixelsOf = [](const auto& mask) {
        return std::vector<std::decay_t<decltype(*mask.data())>>(mask.data(), mask.data() + mask.size());
    };
    ASSERT_NE(masks.cellMask, nullptr);
    EXPECT_EQ(pixelsOf(*masks.cellMask), cells->pixels);
    ASSERT_NE(masks.nuclearMask, nullptr);
    EXPECT_EQ(pixelsOf(*masks.nuclearMask), nuclei->pixels);

    // With its file gone, the cell mask comes back null and the log says so; no exception is
    // expected.
    std::filesystem::remove(segmentation / ("Well" + WELL) / (TILE + "_Cell.tif"));
    LogCapture log;
    EXPECT_EQ(load().cellMask, nullptr);
    EXPECT_NE(log.text().find("Tiff file does not exist: "), std::string::npos);
}
