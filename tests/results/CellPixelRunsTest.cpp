/*
 * Checks the splitting of a label mask into horizontal runs of pixels that share a label and a
 * nucleus flag. Hand-written cases fix the rules for where a run ends. Random masks are then
 * checked in two ways: by painting the runs back and testing that none ends early, and by
 * comparing them with a plain pixel-by-pixel scan for both instruction choices. Background gives
 * no runs, and largestLabel is compared with the mask's own maximum along the way.
 */
#include "results/CellPixelRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using lumora::CellMask;
using lumora::NuclearMask;

namespace {

// A run as (row, column, length, label, inNucleus).
using RunTuple = std::tuple<uint32_t, uint32_t, uint32_t, uint16_t, bool>;

// Flattens the runs row by row, so comparing the result also checks their order. A row's runs lie
// between rowBegin and rowEnd, the end excluded; a row of background has the two equal and adds
// nothing.
std::vector<RunTuple> tuples(const CellPixelRuns& runs) {
    std::vector<RunTuple> out;
    for (uint32_t r = 0; r < runs.rows; ++r) {
        for (const CellPixelRuns::Run* run = runs.rowBegin(r); run != runs.rowEnd(r); ++run) {
            out.emplace_back(r, run->column, run->length, run->label, run->inNucleus);
        }
    }
    return out;
}

} // namespace

TEST(CellPixelRunsTest, RunsEndAtLabelsRowsSplitsAndNucleusEdges) {
    struct Case {
        std::string name;
        uint32_t rows;
        uint32_t cols;
        std::vector<uint16_t> labels;
        std::vector<uint8_t> nuclei; // empty: no nuclear mask
        uint32_t splitWidth;
        std::vector<RunTuple> expected;
        uint16_t largestLabel;
    };
    // Split edges are columns of the image, not distances from the start of a run: with width 3, a
    // run starting at column 1 ends at column 3 after 2 pixels. For the nucleus flag, zero or
    // nonzero is what matters, so the values 9 and 255 share one run. The last pixel of that case
    // is in a nucleus but on background, so it gives no run.
    const std::vector<Case> cases = {
        {"AllBackground", 2, 3, {0, 0, 0, 0, 0, 0}, {}, CellPixelRuns::NO_SPLIT, {}, 0},
        {"EmptyImage", 0, 0, {}, {}, CellPixelRuns::NO_SPLIT, {}, 0},
        {"SinglePixel", 1, 1, {7}, {}, CellPixelRuns::NO_SPLIT, {{0, 0, 1, 7, false}}, 7},
        {"LabelChangesAndGaps",
         1,
         8,
         {1, 1, 2, 0, 0, 2, 2, 2},
         {},
         CellPixelRuns::NO_SPLIT,
         {{0, 0, 2, 1, false}, {0, 2, 1, 2, false}, {0, 5, 3, 2, false}},
         2},
        {"RowEndsEndRuns",
         2,
         2,
         {3, 3, 3, 3},
         {},
         CellPixelRuns::NO_SPLIT,
         {{0, 0, 2, 3, false}, {1, 0, 2, 3, false}},
         3},
        {"SplitAtMultiplesOfTheWidth",
         1,
         7,
         {5, 5, 5, 5, 5, 5, 5},
         {},
         3,
         {{0, 0, 3, 5, false}, {0, 3, 3, 5, false}, {0, 6, 1, 5, false}},
         5},
        {"RunStartingInsideASplitEndsAtTheNextEdge",
         1,
         6,
         {0, 4, 4, 4, 4, 0},
         {},
         3,
         {{0, 1, 2, 4, false}, {0, 3, 2, 4, false}},
         4},
        {"NucleusEdgesSplitACell",
         1,
         6,
         {1, 1, 1, 1, 1, 0},
         {0, 9, 255, 0, 1, 1},
         CellPixelRuns::NO_SPLIT,
         {{0, 0, 1, 1, false}, {0, 1, 2, 1, true}, {0, 3, 1, 1, false}, {0, 4, 1, 1, true}},
         1},
        {"MaximumLabel", 1, 2, {65535, 65535}, {}, CellPixelRuns::NO_SPLIT, {{0, 0, 2, 65535, false}}, 65535},
    };
    for (const Case& c : cases) {
        const CellMask cells(c.rows, c.cols, c.labels);
        // A case without nuclei still needs a mask object of the right size here, but the
        // constructor below gets a null pointer. That is what withNuclei reports, as opposed to a
        // mask full of zeros.
        const NuclearMask nuclei(c.rows, c.cols, c.nuclei.empty() ? std::vector<uint8_t>(c.labels.size()) : c.nuclei);
        const CellPixelRuns runs(cells, c.nuclei.empty() ? nullptr : &nuclei, c.splitWidth);
        EXPECT_EQ(tuples(runs), c.expected) << c.name;
        EXPECT_EQ(runs.largestLabel, c.largestLabel) << c.name;
        EXPECT_EQ(runs.largestLabel, cells.maxValue()) << c.name;
        EXPECT_EQ(runs.withNuclei, !c.nuclei.empty()) << c.name;
    }
}

// Row 0 is split at column 2, where the nuclear mask ends. Row 1 lies below that mask and stays
// one run outside the nucleus.
TEST(CellPixelRunsTest, SmallerNuclearMaskIsReadByPosition) {
    const CellMask cells(2, 3, {1, 1, 1, 1, 1, 1});
    const NuclearMask nuclei(1, 2, {1, 1}); // covers (0, 0) and (0, 1) only
    const CellPixelRuns runs(cells, &nuclei, CellPixelRuns::NO_SPLIT);
    EXPECT_EQ(tuples(runs), (std::vector<RunTuple>{{0, 0, 2, 1, true}, {0, 2, 1, 1, false}, {1, 0, 3, 1, false}}));
}

// Zero does not mean "no split", which has its own constant; as a width it would lead to a
// division by zero.
TEST(CellPixelRunsTest, RefusesAZeroSplitWidth) {
    EXPECT_THROW(CellPixelRuns(CellMask(1, 1, {1}), nullptr, 0), std::invalid_argument);
}

TEST(CellPixelRunsTest, RandomMasksAreCoveredExactlyByMaximalRuns) {
    // Long runs and gaps (the mask is compared several pixels at a time) and
    // nuclear values of every bit pattern: the runs must give back each
    // pixel's label and nucleus flag, and each must end only where it has to.
    std::mt19937 random(11);
    // The fixed seed and the plain remainders, in place of library distributions, give the same
    // masks on every platform. The remainders by 3 and 4 bring together the four combinations of
    // split and nuclei within twelve rounds.
    for (int round = 0; round < 40; ++round) {
        const uint32_t rows = 1 + random() % 12;
        const uint32_t cols = 1 + random() % 90;
        const uint32_t splitWidth = round % 3 == 0 ? CellPixelRuns::NO_SPLIT : 1 + random() % 20;
        const bool withNuclei = round % 4 != 0;
        std::vector<uint16_t> labels(size_t{rows} * cols);
        std::vector<uint8_t> nuclei(labels.size());
        uint16_t label = 0;
        uint8_t nucleus = 0;
        for (size_t i = 0; i < labels.size(); ++i) {
            // A label lasts nine pixels on average and carries on into the next row, so some runs
            // have to end at the edge of the image with no change of label.
            if (random() % 9 == 0) {
                label = random() % 3 == 0 ? 0 : static_cast<uint16_t>(1 + random() % 65535);
            }
            if (random() % 7 == 0) {
                nucleus = random() % 2 == 0 ? 0 : static_cast<uint8_t>(1 + random() % 255);
            }
            labels[i] = label;
            // One nuclear pixel in five gets another nonzero value. The flag stays the same, so a
            // scan that compared the raw bytes would end its runs too early.
            nuclei[i] = random() % 5 == 0 && nucleus != 0 ? static_cast<uint8_t>(1 + random() % 255) : nucleus;
        }
        const CellMask cells(rows, cols, labels);
        const NuclearMask nucleusMask(rows, cols, nuclei);
        const CellPixelRuns runs(cells, withNuclei ? &nucleusMask : nullptr, splitWidth);
        // Pixels that no run covers keep label 0, which is what the mask must hold there.
        std::vector<uint16_t> seenLabels(labels.size(), 0);
        std::vector<int> seenFlags(labels.size(), 0);
        for (uint32_t r = 0; r < rows; ++r) {
            uint32_t previousEnd = 0;
            for (const CellPixelRuns::Run* run = runs.rowBegin(r); run != runs.rowEnd(r); ++run) {
                // Runs may touch but not overlap, hence "at least" the previous end.
                ASSERT_GE(run->column, previousEnd) << "round " << round;
                ASSERT_GE(run->length, 1U);
                // This has to hold before the loop below, which uses the columns as indices into
                // the arrays.
                ASSERT_LE(run->column + run->length, cols);
                // A run over background would write zeros and go unnoticed in the label comparison
                // at the end, so it is refused here.
                ASSERT_NE(run->label, 0);
                for (uint32_t c = run->column; c < run->column + run->length; ++c) {
                    const size_t i = size_t{r} * cols + c;
                    seenLabels[i] = run->label;
                    seenFlags[i] = run->inNucleus ? 1 : 0;
                    // The first pixel of a run may lie on a split edge, the later ones may not.
                    if (c > run->column && splitWidth != CellPixelRuns::NO_SPLIT) {
                        ASSERT_NE(c % splitWidth, 0U) << "round " << round << ": a run crosses a split";
                    }
                }
                const uint32_t end = run->column + run->length;
                // A run that reaches the last column needs no other reason to end. Otherwise the
                // next pixel must differ in label or flag, or start a new split.
                if (end < cols) {
                    const size_t next = size_t{r} * cols + end;
                    const bool flagChanges = withNuclei && (nuclei[next] != 0) != run->inNucleus;
                    const bool splits = splitWidth != CellPixelRuns::NO_SPLIT && end % splitWidth == 0;
                    ASSERT_TRUE(labels[next] != run->label || flagChanges || splits)
                        << "round " << round << ": run at " << r << ", " << run->column << " ends early";
                }
                previousEnd = end;
            }
        }
        ASSERT_EQ(seenLabels, labels) << "round " << round;
        for (size_t i = 0; i < labels.size(); ++i) {
            // Background inside a nucleus is expected as 0, because it has no run to carry the
            // flag.
            const int expected = withNuclei && labels[i] != 0 && nuclei[i] != 0 ? 1 : 0;
            ASSERT_EQ(seenFlags[i], expected) << "round " << round << " pixel " << i;
        }
        ASSERT_EQ(runs.largestLabel, cells.maxValue());
    }
}

TEST(CellPixelRunsTest, WideRowsGiveTheRunsOfAPixelByPixelScan) {
    using Instructions = CellPixelRuns::Instructions;
    // Widths around the 16-pixel groups the mask is compared in and the
    // 304-pixel background blocks, split widths that fall anywhere in a
    // group (or on every pixel), and stretches of 1 to 6 pixels, so that a
    // group often holds more ends than the few always written.
    const std::vector<uint32_t> widths = {1, 2, 15, 16, 17, 18, 33, 303, 304, 305, 608, 611, 1000};
    const std::vector<uint32_t> splitWidths = {CellPixelRuns::NO_SPLIT, 304, 16, 7, 1};
    std::mt19937 random(5);
    for (const uint32_t cols : widths) {
        for (const uint32_t splitWidth : splitWidths) {
            const uint32_t rows = 3;
            std::vector<uint16_t> labels(size_t{rows} * cols);
            std::vector<uint8_t> nuclei(labels.size());
            // The loop moves on by whole stretches, which may cross the end of a row; the last one
            // is cut to the mask.
            for (size_t i = 0; i < labels.size();) {
                const size_t length = 1 + random() % 6;
                const auto label = static_cast<uint16_t>(random() % 4 == 0 ? 0 : 1 + random() % 500);
                const auto nucleus = static_cast<uint8_t>(random() % 2 == 0 ? 0 : 1 + random() % 255);
                for (size_t j = i; j < std::min(labels.size(), i + length); ++j) {
                    labels[j] = label;
                    // One pixel in four gets a random byte, zero included, so the flag can also
                    // flip for a single pixel inside a stretch.
                    nuclei[j] = random() % 4 == 0 ? static_cast<uint8_t>(random() % 256) : nucleus;
                }
                i += length;
            }
            const CellMask cells(rows, cols, labels);
            const NuclearMask nucleusMask(rows, cols, nuclei);
            // The scan: a run goes on while the label, the nucleus flag and
            // the split it is in stay the same.
            std::vector<RunTuple> expected;
            for (uint32_t r = 0; r < rows; ++r) {
                for (uint32_t c = 0; c < cols; ++c) {
                    const size_t i = size_t{r} * cols + c;
                    const bool inNucleus = nuclei[i] != 0;
                    // The test for c > 0 comes first, so the pixel before is not taken from the
                    // previous row or from before the array. NO_SPLIT has no special case: the
                    // remainder stays nonzero as long as that constant is larger than the columns
                    // tested.
                    const bool goesOn =
                        c > 0 && labels[i] == labels[i - 1] && inNucleus == (nuclei[i - 1] != 0) && c % splitWidth != 0;
                    if (labels[i] == 0) {
                        continue;
                    }
                    if (goesOn) {
                        // There is a run to extend here: the pixel before has the same nonzero
                        // label, so it has already added or extended one in this row.
                        ++std::get<2>(expected.back());
                    } else {
                        expected.emplace_back(r, c, 1, labels[i], inNucleus);
                    }
                }
            }
            // Both scans where the processor has the wide one's instructions.
            for (const Instructions instructions : {Instructions::Best, Instructions::Baseline}) {
                // Both choices are held against the same expected list, so they must agree with
                // each other as well as with the plain scan.
                const CellPixelRuns runs(cells, &nucleusMask, splitWidth, instructions);
                ASSERT_EQ(tuples(runs), expected) << cols << " columns, split width " << splitWidth
                                                  << (instructions == Instructions::Best ? ", best" : ", baseline");
                ASSERT_EQ(runs.largestLabel, cells.maxValue());
            }
        }
    }
}
