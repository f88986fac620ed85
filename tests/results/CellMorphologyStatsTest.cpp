/*
 * Checks the per-cell records of position, area and nuclear area, which are either computed from a
 * label mask or read from a binary file. The record at index k belongs to label k + 1, so the list
 * is as long as the largest label and can hold records without pixels. The first tests give small
 * masks whose results can be worked out by hand, and one large mask for the range of the sums. The
 * later ones build file contents byte by byte and pass them to the constructor that takes a path.
 */
#include "results/CellMorphologyStats.h"

#include "common/utils/errors.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using lumora::CellMask;
using lumora::NuclearMask;
using quillon::test::TempDir;

// The position is the mean of the pixel indices: columns 0, 1, 0, 1 give 2 / 4 = 0.5. Without a
// nuclear mask the nuclear area is 0, with no marker for "not measured".
TEST(CellMorphologyStatsTest, SquareCellAtTheOriginHasItsCentreBetweenThePixels) {
    // A 2 x 2 cell at the origin in a 3 x 3 mask.
    const CellMask cells(3, 3, {1, 1, 0, 1, 1, 0, 0, 0, 0});
    const CellMorphologyStats stats(cells, nullptr);
    ASSERT_EQ(stats.size(), 1U);
    EXPECT_EQ(stats.cells[0].id, 1U);
    EXPECT_FLOAT_EQ(stats.cells[0].x, 0.5f);
    EXPECT_FLOAT_EQ(stats.cells[0].y, 0.5f);
    EXPECT_EQ(stats.cells[0].area, 4U);
    EXPECT_EQ(stats.cells[0].nuclearArea, 0U);
}

// Label 2 covers columns 2 and 3, so its x is 2.5. A label without pixels has no mean, so its
// position is NaN while its id and area remain valid.
TEST(CellMorphologyStatsTest, LabelsWithoutPixelsKeepEmptyRecords) {
    // Labels 1, 2 and 5: five records, 3 and 4 without pixels.
    const CellMask cells(2, 4, {1, 0, 2, 2, 0, 5, 0, 0});
    const CellMorphologyStats stats(cells, nullptr);
    ASSERT_EQ(stats.size(), 5U);
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(stats.cells[k].id, k + 1);
    }
    EXPECT_EQ(stats.cells[1].area, 2U);
    EXPECT_FLOAT_EQ(stats.cells[1].x, 2.5f);
    EXPECT_FLOAT_EQ(stats.cells[4].y, 1.0f);
    for (const size_t empty : {2, 3}) {
        EXPECT_EQ(stats.cells[empty].area, 0U);
        EXPECT_TRUE(std::isnan(stats.cells[empty].x));
        EXPECT_TRUE(std::isnan(stats.cells[empty].y));
    }
}

// An image of background and an image without pixels both have a largest label of 0.
TEST(CellMorphologyStatsTest, MaskWithoutLabelsHasNoRecords) {
    EXPECT_EQ(CellMorphologyStats(CellMask(2, 2, {0, 0, 0, 0}), nullptr).size(), 0U);
    EXPECT_EQ(CellMorphologyStats(CellMask(0, 0, {}), nullptr).size(), 0U);
}

// Nonzero nuclear values count as one pixel whatever their size: the 9 at (0, 0) adds 1 to cell 1,
// not 9.
TEST(CellMorphologyStatsTest, NuclearAreaCountsCellPixelsOnANucleus) {
    const CellMask cells(2, 3, {1, 1, 2, 1, 0, 2});
    const NuclearMask nuclei(2, 3, {9, 0, 1, 1, 1, 0});
    const CellMorphologyStats stats(cells, &nuclei);
    EXPECT_EQ(stats.cells[0].nuclearArea, 2U); // (0,0) and (1,0); (1,1) is background
    EXPECT_EQ(stats.cells[1].nuclearArea, 1U);
}

// Pixels outside the nuclear mask count as outside a nucleus. Row 2 would start at index 2 * 2 = 4
// of a mask with four values, so the bounds have to be checked before the lookup.
TEST(CellMorphologyStatsTest, SmallerNuclearMaskIsReadByPositionNotPastItsEnd) {
    const CellMask cells(3, 3, {1, 1, 1, 1, 1, 1, 2, 2, 2});
    const NuclearMask nuclei(2, 2, {1, 0, 0, 1}); // covers the top-left 2 x 2 only
    const CellMorphologyStats stats(cells, &nuclei);
    EXPECT_EQ(stats.cells[0].nuclearArea, 2U); // (0,0) and (1,1)
    EXPECT_EQ(stats.cells[1].nuclearArea, 0U); // row 2 lies outside the nuclear mask
}

TEST(CellMorphologyStatsTest, CentroidOfACellSpanningAFullImageNeedsWideSums) {
    // One cell over a whole instrument image: its column sum passes 2^32.
    const uint32_t rows = 3648;
    // The column sum is 3648 * (5472 * 5471 / 2) = 54,605,657,088, far above 2^32, and dividing by
    // the area gives 5471 / 2 = 2735.5. The area itself, 19,961,856, still fits in 32 bits.
    const uint32_t cols = 5472;
    const CellMask cells(rows, cols, std::vector<uint16_t>(static_cast<size_t>(rows) * cols, 1));
    const CellMorphologyStats stats(cells, nullptr);
    ASSERT_EQ(stats.size(), 1U);
    EXPECT_FLOAT_EQ(stats.cells[0].x, 2735.5f);
    EXPECT_FLOAT_EQ(stats.cells[0].y, 1823.5f);
    EXPECT_EQ(stats.cells[0].area, rows * cols);
}

namespace {

// Builds a file as magic number, version, record count and the raw records, so a change to the
// fields of CellStats changes these bytes too. declaredCount lets the header disagree with the
// records that follow; it is 64 bits wide so that -1 can mean "use the real count" without taking
// away a 32-bit value.
std::string cellStatsFile(uint32_t version, const std::vector<CellMorphologyStats::CellStats>& cells,
                          int64_t declaredCount = -1) {
    std::string bytes = "CELL";
    const auto count = static_cast<uint32_t>(declaredCount < 0 ? cells.size() : declaredCount);
    bytes.append(reinterpret_cast<const char*>(&version), 4);
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    bytes.append(reinterpret_cast<const char*>(cells.data()), cells.size() * sizeof(CellMorphologyStats::CellStats));
    return bytes;
}

} // namespace

TEST(CellMorphologyStatsTest, ReadsTheSerialisedForm) {
    TempDir dir;
    const auto path = CellMorphologyStats::getFilename(dir.path(), "T1");
    EXPECT_EQ(path, dir.path() / "CellAssignment/Serialization/T1.cellstats");
    std::filesystem::create_directories(path.parent_path());
    const std::vector<CellMorphologyStats::CellStats> cells = {{1, 2.5f, 3.0f, 10, 4}, {2, 7.0f, 1.5f, 3, 0}};
    quillon::test::writeFile(path, cellStatsFile(2, cells));
    const CellMorphologyStats stats(path);
    ASSERT_EQ(stats.size(), 2U);
    // A byte comparison covers the fields of both records and demands identical floats. The size
    // assertion above must come first, as this reads two records.
    EXPECT_EQ(std::memcmp(stats.cells.data(), cells.data(), sizeof(CellMorphologyStats::CellStats) * 2), 0);
}

TEST(CellMorphologyStatsTest, SerialisedFormFailures) {
    TempDir dir;
    const auto path = dir / "t.cellstats";
    const std::string name = path.string();
    struct Case {
        std::string bytes;
        std::string message;
    };
    // The inputs fail one field after another. A header is 12 bytes, so cutting it to 10 leaves
    // half of the record count. The last case declares 4,000,000,000 records but holds one: the
    // reader must report a failed read, since an allocation failure is not a runtime_error and
    // would escape the catch below.
    const std::vector<Case> cases = {
        {"CE", "Failed to read magic number from cell stats file " + name},
        {"CLBC" + std::string(8, '\0'), "Invalid magic number in cell stats file " + name},
        {"CELL\x02", "Failed to read version number from cell stats file " + name},
        {cellStatsFile(1, {}), "Version (1) did not match expectedVersion (2) when reading cell stats file " + name},
        {cellStatsFile(2, {}).substr(0, 10), "Failed to read num cells from cell stats file " + name},
        {cellStatsFile(2, {{1, 0, 0, 1, 0}}, 4000000000), "Failed to read data buffer from cell stats file " + name},
    };
    for (const Case& c : cases) {
        quillon::test::writeFile(path, c.bytes);
        try {
            CellMorphologyStats stats(path);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // A missing file has an exception type of its own, so callers can tell it from a damaged one.
    try {
        CellMorphologyStats stats(dir / "absent.cellstats");
        ADD_FAILURE();
    } catch (const lumora::MissingFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Missing cell stats binary file " + (dir / "absent.cellstats").string());
    }
}
