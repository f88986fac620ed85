// Background estimation and per-cell sums of the intensity quantification, on
// images built in memory.

#include "jobs/IntensityQuant.h"

#include "results/CellBarcodeStats.h"
#include "results/CellMorphologyStats.h"
#include "results/CellPixelRuns.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using lumora::CellMask;
using lumora::NuclearMask;
using Image = lumora::SegmentationMask<uint16_t>;

namespace {

// The expected values below are worked out by hand for 0.05 held as a float, which is slightly
// above 0.05 once widened to double. Another percentile constant would need new expected numbers
// in the tables that use P, and in the Python script, which spells the value out again.
constexpr float P = IntensityQuant::BACKGROUND_PERCENTILE;
constexpr int32_t INVALID = CellBarcodeStats::INVALID;

// `count` values: `smallest` first, then `rest` repeated, shuffled so that
// no ordering of the input helps.
std::vector<uint16_t> sample(std::vector<uint16_t> smallest, size_t count, uint16_t rest) {
    // resize pads only while `count` is at least the number of listed values; a smaller count
    // would cut listed values off instead. With {100, 110}, 20 and 500 the result is 100, 110 and
    // eighteen times 500.
    std::vector<uint16_t> values = std::move(smallest);
    values.resize(count, rest);
    // The fixed seed keeps the order the same from run to run, so a failure can be repeated.
    std::shuffle(values.begin(), values.end(), std::mt19937(7));
    return values;
}

// `name` becomes part of the generated test's name, so it must be unique within the list and free
// of spaces and punctuation. `p` stays a float because that is what percentile takes; the widening
// to double shows in some of the expected values.
struct PercentileCase {
    std::string name;
    std::vector<uint16_t> values;
    float p;
    double expected;
};

class PercentileTest : public testing::TestWithParam<PercentileCase> {};

// The ranks can be read off directly: the k-th smallest value is k - 1 for k up to 65,536. Rank
// 4,621 holds 4620 and rank 4,622 holds 4621, so a rank wrong by one shifts the result by a whole
// unit.
std::vector<uint16_t> fullBlock() {
    // 92,416 in-cell pixels: every value from 0 to 65535 once, then 65535 again.
    std::vector<uint16_t> values(IntensityQuant::BLOCK_SIZE * IntensityQuant::BLOCK_SIZE, 65535);
    // The block must have at least 65,536 pixels for this range to exist; 304 x 304 leaves 26,880
    // further pixels at 65535.
    std::iota(values.begin(), values.begin() + 65536, 0);
    std::shuffle(values.begin(), values.end(), std::mt19937(3));
    return values;
}

} // namespace

TEST_P(PercentileTest, IsHyndmanFanDefinition8) {
    const PercentileCase& c = GetParam();
    // The tolerance is tight on purpose. For thirteen values the float percentile gives
    // 300.0000099 while an exact 0.05 would give 300, a difference of about 1e-5 that 1e-6 still
    // tells apart.
    EXPECT_NEAR(IntensityQuant::percentile(c.values.data(), c.values.size(), c.p), c.expected, 1e-6);
}

// The rank is h = (n + 1/3) x p + 1/3, counted from 1. Twenty values give 20.333 x 0.05 + 0.333 =
// 1.35. The last three cases reach the ends and the middle: with n = 3, p = 0 gives h = 0.33,
// below the first rank, and p = 1 gives h = 3.67, past the last; with n = 4, p = 0.5 gives h =
// 2.5, halfway between 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, PercentileTest,
    testing::Values(
        // h = 1.35: x(1) + 0.35 x (x(2) - x(1)).
        PercentileCase{"Twenty", sample({100, 110}, 20, 500), P, 103.5},
        // h < 1 for 12 values or fewer: the smallest.
        PercentileCase{"Five", {50, 40, 30, 20, 60}, P, 20}, PercentileCase{"Twelve", sample({31}, 12, 90), P, 31},
        PercentileCase{"One", {4242}, P, 4242},
        // h = 1.00000001: x(1) plus a fraction too small to survive truncation.
        PercentileCase{"Thirteen", sample({300, 1300}, 13, 2000), P, 300.00000993410754},
        PercentileCase{"TieOfTheTwoSmallest", sample({100, 100}, 20, 500), P, 100},
        PercentileCase{"AllEqual", std::vector<uint16_t>(50, 777), P, 777},
        // The two order statistics in different high bytes.
        PercentileCase{"AcrossAByteBoundary", sample({255, 256}, 20, 9000), P, 255.35},
        // Bright pixels rank as the unsigned values they are.
        PercentileCase{"BrightPixelsRankHigh", sample({100, 40000}, 20, 65535), P, 14065.000604465598},
        PercentileCase{"SaturatedBlock", sample({}, 20, 65535), P, 65535},
        // h = 4,621.15: between the 4,621st and 4,622nd smallest values.
        PercentileCase{"FullBlock", fullBlock(), P, 4620.150068855533},
        PercentileCase{"ZeroIsTheMinimum", {9, 3, 7}, 0.0f, 3}, PercentileCase{"OneIsTheMaximum", {9, 3, 7}, 1.0f, 9},
        PercentileCase{"Median", {1, 2, 3, 4}, 0.5f, 2.5}),
    [](const testing::TestParamInfo<PercentileCase>& info) { return info.param.name; });

// Checks the formula against an independent implementation instead of hand-worked numbers. Both
// sides get the same generated arrays through a JSON file, so no expected value is stored here. It
// needs a Python interpreter that can import numpy.
TEST(IntensityQuantPercentile, AgreesWithNumpysMedianUnbiasedQuantile) {
    std::mt19937 random(11);
    nlohmann::json samples = nlohmann::json::array();
    std::vector<std::vector<uint16_t>> arrays;
    // Size 13 is the first whose rank reaches 1 at P, and 19 to 21 step the fraction between the
    // two smallest values. 92,416 is a full block.
    for (const size_t size : {1, 2, 13, 19, 20, 21, 57, 300, 1001, 5000, 92416}) {
        std::vector<uint16_t> values(size);
        // Narrow ranges give ties; wide ones cross byte boundaries.
        const uint16_t range = size % 2 == 0 ? 70 : 65535;
        std::uniform_int_distribution<int> draw(0, range);
        for (uint16_t& v : values) {
            v = static_cast<uint16_t>(draw(random));
        }
        samples.push_back(values);
        arrays.push_back(values);
    }
    const quillon::test::TempDir dir;
    quillon::test::writeFile(dir / "samples.json", samples.dump());
    // The script takes the percentile through float32 and back to double so that it ranks with the
    // same p as the C++ side; a plain 0.05 would move the results on widely spread values. The
    // samples become float64 before the quantile is taken, so the interpolation runs in double as
    // well.
    const auto result = quillon::test::runPython(R"(
import json, sys
import numpy as np
p = float(np.float32(0.05))
with open(sys.argv[1]) as f:
    samples = json.load(f)
print(json.dumps([float(np.quantile(np.array(a, dtype=np.float64), p, method="median_unbiased"))
                  for a in samples]))
)",
                                                 {(dir / "samples.json").string()});
    // Stops here when Python fails, because the output would then not be the JSON that the next
    // line parses; the output is shown with the failure.
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const nlohmann::json expected = nlohmann::json::parse(result.output);
    // The loop indexes both lists with the same i, so a length mismatch has to end the test first.
    ASSERT_EQ(expected.size(), arrays.size());
    for (size_t i = 0; i < arrays.size(); ++i) {
        EXPECT_NEAR(IntensityQuant::percentile(arrays[i].data(), arrays[i].size(), P), expected[i].get<double>(), 1e-6)
            << arrays[i].size() << " values";
    }
}

TEST(IntensityQuantPercentile, RejectsWhatHasNoDefinedResult) {
    const std::vector<uint16_t> values = {1, 2, 3};
    EXPECT_THROW(IntensityQuant::percentile(values.data(), 0, P), std::invalid_argument);
    // NaN is listed because it compares false with everything: a check written as p < 0 or p > 1
    // would let it through to the rank calculation.
    for (const float p : {-0.1f, 1.5f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_THROW(IntensityQuant::percentile(values.data(), values.size(), p), std::invalid_argument) << p;
    }
}

namespace {

// A 304 x 304 block whose in-cell pixels are the first `values`, in a cell
// with label 1; every other pixel is background with the value 1 (lower than
// any in-cell value, so that it would show if it counted).
struct Block {
    // Each value goes to its own pixel because 4099 shares no factor with 92,416 = 304 x 304, so i
    // * 4099 modulo the block size does not repeat within the block. Value 23, for example, lands
    // at 94,277 - 92,416 = 1,861. A list longer than the block would wrap and overwrite earlier
    // values.
    explicit Block(const std::vector<uint16_t>& values)
        : labels(IntensityQuant::BLOCK_SIZE * IntensityQuant::BLOCK_SIZE, 0),
          pixels(IntensityQuant::BLOCK_SIZE * IntensityQuant::BLOCK_SIZE, 1) {
        for (size_t i = 0; i < values.size(); ++i) {
            const size_t at = i * 4099 % labels.size(); // spread over the block
            labels[at] = 1;
            pixels[at] = values[i];
        }
    }
    std::vector<uint16_t> labels;
    std::vector<uint16_t> pixels;
};

} // namespace

// Background values are whole numbers, so the fraction is cut off and not rounded: twenty pixels
// give 103.5 and the block gets 103. Five and twelve pixels have a rank below 1 and give their
// smallest value. A block without cell pixels gets 0, although percentile itself throws for an
// empty list.
TEST(IntensityQuantBackground, BlockValueIsTheTruncatedPercentileOfItsInCellPixels) {
    struct Case {
        std::string name;
        std::vector<uint16_t> values;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"TwentyPixels", sample({100, 110}, 20, 500), 103}, {"FivePixels", {70, 60, 90, 80, 65}, 60},
        {"TwelvePixels", sample({44}, 12, 45), 44},         {"ThirteenPixels", sample({300, 1300}, 13, 2000), 300},
        {"Ties", sample({120, 120, 120}, 40, 800), 120},    {"NoCellPixels", {}, 0},
    };
    const uint32_t a = IntensityQuant::BLOCK_SIZE;
    for (const Case& c : cases) {
        const Block block(c.values);
        const IntensityQuant::BlockBackground table =
            IntensityQuant::calculateBlockBackground(Image(a, a, block.pixels), CellMask(a, a, block.labels), a, P);
        // Ends the test before values[0] is read from a table that may be empty.
        ASSERT_EQ(table.values.size(), 1U) << c.name;
        EXPECT_EQ(table.values[0], c.expected) << c.name;
    }
}

// Four values give the rank 4.333 x 0.05 + 0.333 = 0.55, so each block's result is its smallest
// value, 10 x (3i + j) + 1. A zero from the remainder counted into a block would turn that result
// into 0, and a wrong block order would show in the sequence.
TEST(IntensityQuantBackground, RemainderPixelsBelongToNoBlock) {
    // 5 x 7 pixels in blocks of 2: 2 x 3 whole blocks, the last row and
    // column left over. Every pixel is in a cell; block (i, j) holds the
    // values 10 x (3i + j) + 1..4 and the remainder holds 0s.
    const uint32_t rows = 5;
    const uint32_t cols = 7;
    std::vector<uint16_t> pixels(rows * cols, 0);
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 6; ++c) {
            // Pixel (3, 5) lies in block (1, 2) and gets 10 x 5 + 1 + 2 + 1 = 54, the largest of
            // that block.
            pixels[r * cols + c] = static_cast<uint16_t>(10 * (3 * (r / 2) + c / 2) + 1 + (r % 2) * 2 + c % 2);
        }
    }
    const IntensityQuant::BlockBackground table = IntensityQuant::calculateBlockBackground(
        Image(rows, cols, pixels), CellMask(rows, cols, std::vector<uint16_t>(rows * cols, 1)), 2, P);
    EXPECT_EQ(table.blocksAcross, 3U);
    EXPECT_EQ(table.blocksDown, 2U);
    EXPECT_EQ(table.values, (std::vector<int32_t>{1, 11, 21, 31, 41, 51}));
}

// The image is wide enough for one block across but has only 3 rows, so no whole block fits. A
// lookup then has no last block to clamp to and must answer 0 without reading the empty table.
TEST(IntensityQuantBackground, ImageSmallerThanABlockHasNoBlocks) {
    const IntensityQuant::BlockBackground table = IntensityQuant::calculateBlockBackground(
        Image(3, 400, std::vector<uint16_t>(1200, 9)), CellMask(3, 400, std::vector<uint16_t>(1200, 1)), 304, P);
    EXPECT_TRUE(table.values.empty());
    EXPECT_EQ(table.at(10.0f, 1.0f), 0);
}

// x is the column and y the row. (5.5, 3.0) gives column block 2 and row block 1, which is entry 1
// x 3 + 2 = 5, the value 51. The table is filled by hand so that the lookup is tested apart from
// the calculation that normally builds it.
TEST(IntensityQuantBackground, CellTakesTheBlockOfItsCentroidClampedToWholeBlocks) {
    // Blocks of 2 over 5 x 7 pixels, as above: values 1, 11, 21 / 31, 41, 51.
    IntensityQuant::BlockBackground table;
    table.blockSize = 2;
    table.blocksAcross = 3;
    table.blocksDown = 2;
    table.values = {1, 11, 21, 31, 41, 51};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x;
        float y;
        int32_t expected;
    };
    // 1e30 does not fit an integer type, and converting it or a NaN to one is undefined in C++.
    // Clamping and the NaN check therefore have to come before the conversion. One NaN coordinate
    // is enough for the result 0.
    for (const Case& c : std::vector<Case>{
             {0.0f, 0.0f, 1},
             {1.9f, 1.9f, 1}, // truncated: still block (0, 0)
             {2.0f, 0.0f, 11},
             {5.5f, 3.0f, 51},
             {6.0f, 1.0f, 21}, // remainder column: the last whole block of the row
             {0.5f, 4.0f, 31}, // remainder row
             {6.5f, 4.5f, 51}, // remainder corner
             {1e30f, 1e30f, 51},
             {nan, nan, 0}, // a label no pixel carries
             {nan, 1.0f, 0},
         }) {
        EXPECT_EQ(table.at(c.x, c.y), c.expected) << c.x << ", " << c.y;
    }
}

TEST(IntensityQuantBackground, OnePerMorphologyRecordInRecordOrder) {
    // Blocks of 2 over 4 x 4 pixels. Cell 1 in block (0, 0) over pixels of
    // 50, cell 3 in block (1, 1) over pixels of 70; label 2 has no pixel.
    const CellMask cells(4, 4, {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 3, 3, 0, 0, 3, 0});
    std::vector<uint16_t> pixels(16, 5);
    for (size_t i = 0; i < 16; ++i) {
        // Block (1, 1) also holds one background pixel of 5. Were it counted, it would be the
        // smallest of four values and cell 3 would get 5 instead of 70.
        pixels[i] = cells.pixels[i] == 1 ? 50 : cells.pixels[i] == 3 ? 70 : 5;
    }
    // Records run up to the largest label, so label 2 has one although no pixel carries it.
    // Leaving it out would move the result of cell 3 to the place of cell 2. The centroid of cell
    // 3 is (2.33, 2.33), which falls into block (1, 1).
    const CellMorphologyStats morphology(cells, nullptr);
    EXPECT_EQ(IntensityQuant::calculateCellBackground(Image(4, 4, pixels), cells, morphology, 2, P),
              (std::vector<int32_t>{50, 0, 70}));
}

TEST(IntensityQuantBackground, RefusesImagesOfDifferentSizes) {
    // 2 x 3 and 3 x 2 both have six pixels, so comparing pixel counts is not enough to refuse
    // them; rows and columns must each match.
    EXPECT_THROW(IntensityQuant::calculateBlockBackground(Image(2, 3, std::vector<uint16_t>(6, 0)),
                                                          CellMask(3, 2, std::vector<uint16_t>(6, 0)), 2, P),
                 std::invalid_argument);
}

namespace {

// Two cells in a 3 x 4 image: cell 1 the left two columns, cell 2 the
// right two columns of the top two rows; the bottom row is background.
// The nucleus covers column 0 and column 3.
const CellMask CELLS(3, 4, {1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 0, 0});
// The bottom row is marked as nucleus but belongs to no cell, so it must not add to a nuclear sum.
// The value 9 stands for any nonzero value, as the mask is not limited to 0 and 1.
const NuclearMask NUCLEI(3, 4, {9, 0, 0, 9, 9, 0, 0, 9, 9, 9, 9, 9});

} // namespace

// Differences keep their sign while they are summed, and only the finished sum is raised to 0. In
// MixedPixels, clamping pixel by pixel would give cell 1 the sum 1 + 3 = 4 instead of 0. Cell and
// nuclear sums are clamped separately, so the nuclear sum of 2 may exceed the cell sum of 0.
TEST(IntensityQuantSums, BackgroundIsSubtractedFromEveryCellPixel) {
    struct Case {
        std::string name;
        std::vector<uint16_t> pixels;
        std::vector<int32_t> background;
        std::vector<int32_t> cell;    // cells 1 and 2
        std::vector<int32_t> nuclear; // cells 1 and 2
    };
    const std::vector<Case> cases = {
        {"ConstantCellAtItsBackground", std::vector<uint16_t>(12, 500), {500, 500}, {0, 0}, {0, 0}},
        {"ConstantCellWithoutBackground", std::vector<uint16_t>(12, 500), {0, 0}, {2000, 2000}, {1000, 1000}},
        {"CellBelowBackgroundIsZero", std::vector<uint16_t>(12, 100), {101, 99}, {0, 4}, {0, 2}},
        // Cell 1 sums to -1 + 1 + 3 - 3 = 0; nucleus (column 0) -1 + 3 = 2.
        // Cell 2 sums to 10 + 20 + 30 + 40 - 4 x 20 = 20; nucleus (column 3) 20 + 40 - 40 = 20.
        {"MixedPixels", {9, 11, 10, 20, 13, 7, 30, 40, 60000, 60000, 60000, 60000}, {10, 20}, {0, 20}, {2, 20}},
    };
    for (const Case& c : cases) {
        // Counts are stored target by target, with one entry per cell. Writing target 1 of two
        // therefore fills entries 2 and 3, and entries 0 and 1 must keep their starting value 0.
        CellBarcodeStats record(2, 2, true);
        IntensityQuant::quantifyTargetIntensity(Image(3, 4, c.pixels), CELLS, &NUCLEI, record, c.background, 1);
        EXPECT_EQ(record.cellCounts, (std::vector<int32_t>{0, 0, c.cell[0], c.cell[1]})) << c.name;
        EXPECT_EQ(record.nuclearCounts, (std::vector<int32_t>{0, 0, c.nuclear[0], c.nuclear[1]})) << c.name;
    }
}

// The nuclear entries must read INVALID, since a 0 could be taken for a measured nucleus without
// signal. The cell sums are 4 x (3 - 1) = 8 and 4 x 3 = 12.
TEST(IntensityQuantSums, WithoutNuclearMaskTheNuclearRowsStayNotMeasured) {
    CellBarcodeStats record(2, 1, false);
    IntensityQuant::quantifyTargetIntensity(Image(3, 4, std::vector<uint16_t>(12, 3)), CELLS, nullptr, record, {1, 0},
                                            0);
    EXPECT_EQ(record.cellCounts, (std::vector<int32_t>{8, 12}));
    EXPECT_EQ(record.nuclearCounts, (std::vector<int32_t>{INVALID, INVALID}));
}

TEST(IntensityQuantSums, LabelWithoutPixelsKeepsZeroAndOtherTargetsAreUntouched) {
    // Cells 1, 2 and a label 3 that no pixel carries; target row 0 was set before.
    CellBarcodeStats record(3, 2, true);
    // Marks row 0 in both the cell and the nuclear counts, so that a write to the wrong row, or a
    // reset of the whole record, would be visible.
    record.setTargetInvalid(0);
    IntensityQuant::quantifyTargetIntensity(Image(3, 4, std::vector<uint16_t>(12, 3)), CELLS, &NUCLEI, record,
                                            {0, 0, 0}, 1);
    EXPECT_EQ(record.cellCounts, (std::vector<int32_t>{INVALID, INVALID, INVALID, 12, 12, 0}));
    EXPECT_EQ(record.nuclearCounts, (std::vector<int32_t>{INVALID, INVALID, INVALID, 6, 6, 0}));
}

// The largest int32 value is 2,147,483,647. A sum kept or narrowed without a limit would wrap to a
// negative number, so it has to be accumulated in a wider type and capped when it is stored.
TEST(IntensityQuantSums, SumsBeyondThirtyTwoBitsSaturate) {
    // 40,000 saturated pixels of one cell sum to 2,621,400,000.
    const uint32_t side = 200;
    const CellMask cell(side, side, std::vector<uint16_t>(side * side, 1));
    const NuclearMask nucleus(side, side, std::vector<uint8_t>(side * side, 1));
    CellBarcodeStats record(1, 1, true);
    IntensityQuant::quantifyTargetIntensity(Image(side, side, std::vector<uint16_t>(side * side, 65535)), cell,
                                            &nucleus, record, {0}, 0);
    EXPECT_EQ(record.cellCounts[0], std::numeric_limits<int32_t>::max());
    EXPECT_EQ(record.nuclearCounts[0], std::numeric_limits<int32_t>::max());
}

// The masks hold labels 1 and 2 in 3 x 4 pixels, and the listed cases each break one condition on
// the arguments. Besides throwing, the call must leave the cell counts as they were, so the checks
// have to come before the first write to them.
TEST(IntensityQuantSums, RefusesInputsThatDoNotFitTheRecord) {
    const Image image(3, 4, std::vector<uint16_t>(12, 3));
    struct Case {
        std::string name;
        int32_t numCells;
        int32_t numTargets;
        std::vector<int32_t> background;
        uint32_t target;
        const NuclearMask* nuclei;
    };
    // The cases keep pointers to this mask, so it has to be declared outside the loop and outlive
    // them.
    const NuclearMask smallNuclei(2, 4, std::vector<uint8_t>(8, 1));
    for (const Case& c : std::vector<Case>{
             {"LabelBeyondTheCells", 1, 1, {0}, 0, &NUCLEI},
             {"TargetBeyondTheRows", 2, 1, {0, 0}, 1, &NUCLEI},
             {"TooFewBackgrounds", 2, 1, {0}, 0, &NUCLEI},
             {"NuclearMaskOfAnotherSize", 2, 1, {0, 0}, 0, &smallNuclei},
         }) {
        CellBarcodeStats record(c.numCells, c.numTargets, true);
        const std::vector<int32_t> before = record.cellCounts;
        EXPECT_ANY_THROW(
            IntensityQuant::quantifyTargetIntensity(image, CELLS, c.nuclei, record, c.background, c.target))
            << c.name;
        EXPECT_EQ(record.cellCounts, before) << c.name;
    }
    CellBarcodeStats record(2, 1, true);
    // 4 x 3 has the same twelve pixels as the 3 x 4 masks, so only a comparison of rows and
    // columns catches it.
    EXPECT_THROW(IntensityQuant::quantifyTargetIntensity(Image(4, 3, std::vector<uint16_t>(12, 3)), CELLS, &NUCLEI,
                                                         record, {0, 0}, 0),
                 std::invalid_argument);
}

TEST(IntensityQuantSums, RowOrderGivesTheSumsOfTheColumnByColumnWalk) {
    // Random tiles of short label runs, gaps and touching cells; the sums
    // must be those of the plain walk, column by column, pixel by pixel.
    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round) {
        const uint32_t rows = 1 + random() % 40;
        const uint32_t cols = 1 + random() % 40;
        const int32_t numCells = 1 + static_cast<int32_t>(random() % 12);
        std::vector<uint16_t> labels(rows * cols);
        std::vector<uint16_t> pixels(rows * cols);
        std::vector<uint8_t> nuclei(rows * cols);
        uint16_t label = 0;
        for (size_t i = 0; i < labels.size(); ++i) {
            // A new label is drawn for about one pixel in five, which gives short runs. The label
            // carries over from the end of one row to the start of the next, and two labels can
            // follow each other without a gap.
            if (random() % 5 == 0) {
                label = random() % 3 == 0 ? 0 : static_cast<uint16_t>(1 + random() % numCells);
            }
            labels[i] = label;
            // Two thirds of the pixels stay below 300 while backgrounds go up to 399, so negative
            // differences are common and both signs enter the sums.
            pixels[i] = static_cast<uint16_t>(random() % 3 == 0 ? random() % 65536 : random() % 300);
            nuclei[i] = static_cast<uint8_t>(random() % 2 == 0 ? 0 : 1 + random() % 255);
        }
        std::vector<int32_t> background(numCells);
        for (int32_t& b : background) {
            b = static_cast<int32_t>(random() % 400);
        }
        // At most 40 x 40 pixels of 65535 sum to 104,856,000, which fits 32 bits. The comparison
        // below therefore needs the lower limit of 0 but no upper one.
        std::vector<int64_t> cell(numCells, 0);
        std::vector<int64_t> nuclear(numCells, 0);
        for (uint32_t c = 0; c < cols; ++c) {
            for (uint32_t r = 0; r < rows; ++r) {
                const size_t i = size_t{r} * cols + c;
                if (labels[i] != 0) {
                    const int64_t d = int64_t{pixels[i]} - background[labels[i] - 1];
                    cell[labels[i] - 1] += d;
                    nuclear[labels[i] - 1] += nuclei[i] != 0 ? d : 0;
                }
            }
        }
        CellBarcodeStats record(numCells, 1, true);
        const NuclearMask nucleusMask(rows, cols, nuclei);
        IntensityQuant::quantifyTargetIntensity(Image(rows, cols, pixels), CellMask(rows, cols, labels), &nucleusMask,
                                                record, background, 0);
        for (int32_t k = 0; k < numCells; ++k) {
            ASSERT_EQ(record.cellCounts[k], std::max<int64_t>(cell[k], 0)) << "round " << round << " cell " << k + 1;
            ASSERT_EQ(record.nuclearCounts[k], std::max<int64_t>(nuclear[k], 0))
                << "round " << round << " cell " << k + 1;
        }
    }
}

namespace {

// Definition 8 of Hyndman and Fan on a sorted copy, the plain way.
double sortedPercentile(std::vector<uint16_t> values, float p) {
    std::sort(values.begin(), values.end());
    // The rank is calculated in double from the widened float, and the counting test compares with
    // exact equality. A rearranged expression or a float intermediate here could change the last
    // digit and fail that test.
    const double h = (static_cast<double>(values.size()) + 1.0 / 3.0) * static_cast<double>(p) + 1.0 / 3.0;
    const auto m = static_cast<size_t>(h);
    // A rank below 1 has no value before it, and values[m - 1] would read in front of the list.
    // The list must not be empty, since front() would then be undefined.
    if (m == 0) {
        return values.front();
    }
    // From the last rank on there is no values[m] to interpolate towards, so the largest value is
    // the result.
    if (m >= values.size()) {
        return values.back();
    }
    return values[m - 1] +
           (h - static_cast<double>(m)) * (static_cast<double>(values[m]) - static_cast<double>(values[m - 1]));
}

} // namespace

TEST(IntensityQuantSums, OneWalkPerTargetGivesThePixelByPixelResults) {
    // Full-size blocks with remainders, a block without cell pixels, ties,
    // the largest 16-bit values: backgrounds from the sorted in-cell values
    // of each block, sums from the plain walk over every pixel.
    const uint32_t a = IntensityQuant::BLOCK_SIZE;
    std::mt19937 random(3);
    for (int round = 0; round < 2; ++round) {
        // The first round has exactly two blocks of rows, the second has 7 rows left over. Both
        // have 5 columns left over.
        const uint32_t rows = 2 * a + 7 * static_cast<uint32_t>(round);
        const uint32_t cols = 3 * a + 5;
        const int32_t numCells = 40;
        std::vector<uint16_t> labels(size_t{rows} * cols);
        std::vector<uint16_t> pixels(labels.size());
        std::vector<uint8_t> nuclei(labels.size());
        uint16_t label = 0;
        for (size_t i = 0; i < labels.size(); ++i) {
            if (random() % 23 == 0) {
                label = random() % 3 == 0 ? 0 : static_cast<uint16_t>(1 + random() % numCells);
            }
            const uint32_t r = static_cast<uint32_t>(i / cols);
            const uint32_t c = static_cast<uint32_t>(i % cols);
            labels[i] = r < a && c >= a && c < 2 * a ? 0 : label; // block (0, 1) has no cell pixel
            const uint32_t kind = random() % 10;
            // About a tenth of the pixels hold the largest value and three tenths tie at 150. The
            // others spread over 100 to 159 in the first round and 100 to 5,099 in the second,
            // giving a narrow and a wide range of values.
            pixels[i] = static_cast<uint16_t>(kind == 0  ? 65535
                                              : kind < 4 ? 150
                                                         : 100 + random() % (round == 0 ? 60 : 5000));
            nuclei[i] = static_cast<uint8_t>(random() % 3 == 0 ? 1 + random() % 255 : 0);
        }
        const CellMask cells(rows, cols, labels);
        const NuclearMask nucleusMask(rows, cols, nuclei);
        const Image image(rows, cols, pixels);
        const CellMorphologyStats morphology(cells, &nucleusMask);
        // The number of records follows the largest label present, so this also confirms that
        // label 40 was drawn. The record and the expected sums are sized with the same number.
        ASSERT_EQ(morphology.size(), static_cast<size_t>(numCells));

        // The expected table is built with plain loops over whole blocks only, row of blocks by
        // row of blocks, in the order calculateBlockBackground must return.
        IntensityQuant::BlockBackground table;
        table.blockSize = a;
        table.blocksAcross = cols / a;
        table.blocksDown = rows / a;
        for (uint32_t i = 0; i < table.blocksDown; ++i) {
            for (uint32_t j = 0; j < table.blocksAcross; ++j) {
                std::vector<uint16_t> inCell;
                for (uint32_t r = i * a; r < (i + 1) * a; ++r) {
                    for (uint32_t c = j * a; c < (j + 1) * a; ++c) {
                        if (labels[size_t{r} * cols + c] != 0) {
                            inCell.push_back(pixels[size_t{r} * cols + c]);
                        }
                    }
                }
                table.values.push_back(inCell.empty() ? 0 : static_cast<int32_t>(sortedPercentile(inCell, P)));
            }
        }
        EXPECT_EQ(table.values[1], 0);
        EXPECT_EQ(IntensityQuant::calculateBlockBackground(image, cells, a, P).values, table.values) << round;
        std::vector<int64_t> cell(numCells, 0);
        std::vector<int64_t> nuclear(numCells, 0);
        for (size_t i = 0; i < labels.size(); ++i) {
            if (labels[i] != 0) {
                const CellMorphologyStats::CellStats& stats = morphology.cells[labels[i] - 1];
                // One background applies to the whole cell, taken from the block of its centroid,
                // even for pixels that lie in another block. The labels are scattered over the
                // image, so using each pixel's own block would give different sums.
                const int64_t d = int64_t{pixels[i]} - table.at(stats.x, stats.y);
                cell[labels[i] - 1] += d;
                nuclear[labels[i] - 1] += nuclei[i] != 0 ? d : 0;
            }
        }

        CellBarcodeStats record(numCells, 2, true);
        // The runs are built with the block size as their split length, so that a run lies within
        // one block and its pixels can count towards that block alone. They must come from the
        // same two masks as the call.
        IntensityQuant::quantifyTarget(image, cells, &nucleusMask, CellPixelRuns(cells, &nucleusMask, a), morphology,
                                       record, 1);
        for (int32_t k = 0; k < numCells; ++k) {
            ASSERT_EQ(record.cellCounts[numCells + k], std::max<int64_t>(cell[k], 0)) << round << " " << k + 1;
            ASSERT_EQ(record.nuclearCounts[numCells + k], std::max<int64_t>(nuclear[k], 0)) << round << " " << k + 1;
            ASSERT_EQ(record.cellCounts[k], 0);
        }
        // Runs that cross the blocks' edges, or lack the nuclear flags, are not the masks' runs for this.
        EXPECT_THROW(IntensityQuant::quantifyTarget(image, cells, &nucleusMask,
                                                    CellPixelRuns(cells, &nucleusMask, CellPixelRuns::NO_SPLIT),
                                                    morphology, record, 1),
                     std::logic_error);
        EXPECT_THROW(IntensityQuant::quantifyTarget(image, cells, &nucleusMask, CellPixelRuns(cells, nullptr, a),
                                                    morphology, record, 1),
                     std::logic_error);
    }
}

TEST(IntensityQuantSums, TargetsWalkedTogetherGiveTheResultsOfOneAtATime) {
    // Images narrower and wider than a group of pixels and a block, with
    // remainders; up to five targets, so that pairs and a last one alone are
    // walked. Each target's rows must be those it gets walked by itself.
    const uint32_t a = IntensityQuant::BLOCK_SIZE;
    struct Shape {
        uint32_t rows;
        uint32_t cols;
    };
    // Widths of 15, 16 and 17 lie on either side of a multiple of 16. The first five shapes are
    // smaller than a block, so their backgrounds are 0; the last has one block down and two
    // across, with 3 rows and 17 columns left over.
    const std::vector<Shape> shapes = {{1, 1}, {3, 15}, {5, 16}, {4, 17}, {33, 31}, {a, a}, {a + 3, 2 * a + 17}};
    std::mt19937 random(11);
    for (const Shape& shape : shapes) {
        const size_t numPixels = size_t{shape.rows} * shape.cols;
        std::vector<uint16_t> labels(numPixels);
        std::vector<uint8_t> nuclei(numPixels);
        // Starting with a label instead of 0 puts the one-pixel image inside a cell unless its
        // only draw changes that.
        uint16_t label = 1;
        for (size_t i = 0; i < numPixels; ++i) {
            if (random() % 11 == 0) {
                label = random() % 4 == 0 ? 0 : static_cast<uint16_t>(1 + random() % 9);
            }
            labels[i] = label;
            nuclei[i] = static_cast<uint8_t>(random() % 3 == 0 ? 1 : 0);
        }
        const CellMask cells(shape.rows, shape.cols, labels);
        const NuclearMask nucleusMask(shape.rows, shape.cols, nuclei);
        const CellMorphologyStats morphology(cells, &nucleusMask);
        const CellPixelRuns runs(cells, &nucleusMask, a);
        // Up to the largest label the masks hold.
        const auto numCells = static_cast<int32_t>(morphology.size());
        // One target runs alone, two form a pair, and five make two pairs and a single one.
        for (const uint32_t numTargets : {1U, 2U, 5U}) {
            SCOPED_TRACE(testing::Message() << shape.rows << " x " << shape.cols << ", " << numTargets << " targets");
            std::vector<std::vector<uint16_t>> images(numTargets, std::vector<uint16_t>(numPixels));
            std::vector<const uint16_t*> pixels;
            std::vector<uint32_t> indices;
            for (uint32_t t = 0; t < numTargets; ++t) {
                for (uint16_t& v : images[t]) {
                    // Neighbouring targets differ in spread, 100 to 139 against 100 to 3,099. Two
                    // targets walked as a pair thus need separate value ranges, and pixels mixed
                    // up between them would change the results.
                    v = static_cast<uint16_t>(random() % 8 == 0 ? 65535 : 100 + random() % (t % 2 == 0 ? 40 : 3000));
                }
                // These pointers stay valid because `images` has its final size and its vectors
                // are not resized afterwards.
                pixels.push_back(images[t].data());
                // With five targets, image 0 goes to row 4 and image 4 to row 0. Code that used
                // the position in the list as the row would fill the wrong rows.
                indices.push_back(numTargets - 1 - t); // rows in another order than the images
            }
            CellBarcodeStats together(numCells, static_cast<int32_t>(numTargets), true);
            IntensityQuant::quantifyTargets(pixels, shape.rows, shape.cols, cells, &nucleusMask, runs, morphology,
                                            together, indices);
            CellBarcodeStats alone(numCells, static_cast<int32_t>(numTargets), true);
            for (uint32_t t = 0; t < numTargets; ++t) {
                IntensityQuant::quantifyTarget(Image(shape.rows, shape.cols, images[t]), cells, &nucleusMask, runs,
                                               morphology, alone, indices[t]);
            }
            EXPECT_EQ(together.cellCounts, alone.cellCounts);
            EXPECT_EQ(together.nuclearCounts, alone.nuclearCounts);
        }
    }
}

TEST(IntensityQuantPercentile, CountedOrderStatisticsMatchASortedCopy) {
    // The values are counted between their smallest and largest; the
    // percentile must be that of the sorted list whatever their spread.
    std::mt19937 random(17);
    const auto spread = [&random](size_t count, uint16_t lowest, uint32_t width) {
        std::vector<uint16_t> values(count);
        for (uint16_t& v : values) {
            // The values run from `lowest` to lowest + width - 1, so the two together must not
            // exceed 65,536 or the cast would wrap around to small values.
            v = static_cast<uint16_t>(lowest + random() % width);
        }
        return values;
    };
    // `atFloor` of 100 values at the smallest value, 120, the rest above it.
    const auto withFloor = [&spread](size_t atFloor) {
        // The other values start at 121, so exactly `atFloor` values equal 120. For P the rank is
        // 100.333 x 0.05 + 0.333 = 5.35: with five at the floor the result lies 0.35 of the way
        // from 120 to the next larger value, and with six it is 120.
        std::vector<uint16_t> values = spread(100 - atFloor, 121, 200);
        values.insert(values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), atFloor, 120);
        return values;
    };
    struct Case {
        std::string name;
        std::vector<uint16_t> values;
    };
    // Several cases place the two ranks on purpose. TiesAroundTheRank has 9 at both ranks 5 and 6.
    // RankValueLargestBelowAGap has h = 5.4 and interpolates over empty counts from 100 to 40000,
    // giving about 16,060. ZeroAndLargest has h = 6.35 and spans the full range from 0 to 65535.
    const std::vector<Case> cases = {
        {"SingleValue", {65535}},
        {"TwoValues", {7, 3}},
        {"AllEqual", std::vector<uint16_t>(1000, 120)},
        {"AllEqualLargest", std::vector<uint16_t>(77, 65535)},
        {"TiesAroundTheRank", sample({5, 5, 5, 5, 9, 9, 9}, 100, 12)},
        {"RankValueLargestBelowAGap", sample({100, 100, 100, 100, 100, 40000}, 101, 50000)},
        {"ZeroAndLargest", sample({0, 0, 0, 0, 0, 0}, 120, 65535)},
        {"NarrowSpread", spread(5000, 120, 30)},
        {"WideSpreadOneTable", spread(7000, 0, 65536)},
        {"SpreadAtTheLaneLimit", spread(3000, 1000, 16384)},
        {"SpreadJustPastTheLaneLimit", spread(3000, 1000, 16385)},
        {"ManyValues", spread(30000, 100, 2000)},
        // 100 values put the 5th percentile between ranks 5 and 6: the
        // smallest value may fill neither, the first only, or both.
        {"FloorBelowTheRank", withFloor(4)},
        {"FloorAtTheRankOnly", withFloor(5)},
        {"FloorThroughTheNextRank", withFloor(6)},
        {"FloorOfMostValues", withFloor(60)},
    };
    for (const Case& c : cases) {
        for (const float p : {0.0f, 0.01f, P, 0.5f, 0.95f, 1.0f}) {
            // Exact equality holds only while both sides use the same double arithmetic on the
            // same two order statistics, so a value one rank off shows even where neighbouring
            // values lie close together.
            EXPECT_EQ(IntensityQuant::percentile(c.values.data(), c.values.size(), p), sortedPercentile(c.values, p))
                << c.name << " p " << p;
        }
    }
}
