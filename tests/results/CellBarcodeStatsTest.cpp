/*
 * Exercises a table of counts by target and cell, from its layout in memory to its binary file.
 * Targets count from 0 and cells from 1, and a second table of the same shape holds the nuclear
 * counts, with INVALID standing for values that were not measured. The file tests write through
 * toBinary and read back through the constructor that takes a path; the failure cases start from a
 * good file and cut or patch its bytes.
 */
#include "results/CellBarcodeStats.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using quillon::test::TempDir;

// The constructor takes the number of cells first, then of targets. No cells is a legal size and
// gives an empty table.
TEST(CellBarcodeStatsTest, NuclearValuesAreUnmeasuredWithoutANuclearMask) {
    const CellBarcodeStats stats(3, 2, false);
    EXPECT_EQ(stats.cellCounts, std::vector<int32_t>(6, 0));
    EXPECT_EQ(stats.nuclearCounts, std::vector<int32_t>(6, CellBarcodeStats::INVALID));
    EXPECT_EQ(CellBarcodeStats(3, 2, true).nuclearCounts, std::vector<int32_t>(6, 0));
    EXPECT_TRUE(CellBarcodeStats(0, 5, true).cellCounts.empty());
}

// The index is target * cells + cell - 1, so target 1 on cell 3 gives 1 * 3 + 3 - 1 = 5.
TEST(CellBarcodeStatsTest, LayoutIsTargetMajor) {
    const CellBarcodeStats stats(3, 2, true);
    EXPECT_EQ(stats.index(0, 1), 0U);
    EXPECT_EQ(stats.index(1, 1), 3U);
    EXPECT_EQ(stats.index(1, 3), 5U);
    EXPECT_TRUE(stats.contains(1, 3));
    // Target and cell have to be checked separately: (0, 4) would give index 3, which is inside
    // the table but belongs to target 1 on cell 1.
    for (const auto& [target, cell] : std::vector<std::pair<int, int>>{{2, 1}, {-1, 1}, {0, 0}, {0, 4}}) {
        EXPECT_FALSE(stats.contains(target, cell)) << target << "," << cell;
    }
}

// One call must mark the target's row in both tables, here the indices 3 to 5.
TEST(CellBarcodeStatsTest, InvalidTargetRowLeavesTheOthers) {
    CellBarcodeStats stats(3, 2, true);
    stats.cellCounts = {1, 2, 3, 4, 5, 6};
    stats.setTargetInvalid(1);
    const int32_t bad = CellBarcodeStats::INVALID;
    EXPECT_EQ(stats.cellCounts, (std::vector<int32_t>{1, 2, 3, bad, bad, bad}));
    EXPECT_EQ(stats.nuclearCounts, (std::vector<int32_t>{0, 0, 0, bad, bad, bad}));
}

TEST(CellBarcodeStatsTest, SerialisedFormRoundTrips) {
    TempDir dir;
    const auto path = CellBarcodeStats::getFilename(dir.path(), "T1", "B01");
    EXPECT_EQ(path, dir.path() / "CellAssignment/Serialization/T1_B01.cellbarcodestats");
    // The directory has to exist before toBinary is called, which fails on a missing one, as
    // WriterFailures shows.
    std::filesystem::create_directories(path.parent_path());
    CellBarcodeStats stats(2, 2, true);
    stats.cellCounts = {1, 2, 3, 4};
    stats.nuclearCounts = {0, 1, 2, CellBarcodeStats::INVALID};
    stats.toBinary(path, {"Unassigned", "CD3"}); // names of 10 and 3 bytes
    // A 16-byte header, 2 length bytes, 13 bytes of names and two tables of four 4-byte counts: 16
    // + 2 + 13 + 32 = 63.
    EXPECT_EQ(std::filesystem::file_size(path), 63U);
    EXPECT_EQ(quillon::test::readFile(path).substr(0, 4), "CLBC");

    const CellBarcodeStats back(path);
    EXPECT_EQ(back.numCells, 2);
    EXPECT_EQ(back.numTargets, 2);
    EXPECT_EQ(back.cellCounts, stats.cellCounts);
    EXPECT_EQ(back.nuclearCounts, stats.nuclearCounts);

    // Three names and 2 cells give six invalid counts, which replace the earlier file at this
    // path.
    CellBarcodeStats::writeInvalidCountsToBinary(path, {"A", "B", "C"}, 2);
    EXPECT_EQ(CellBarcodeStats(path).cellCounts, std::vector<int32_t>(6, CellBarcodeStats::INVALID));
}

// A name's length is stored in one byte, so 255 is the longest that fits and 256 must be refused.
TEST(CellBarcodeStatsTest, WriterFailures) {
    TempDir dir;
    const auto path = dir / "x.cellbarcodestats";
    const CellBarcodeStats stats(2, 2, true);
    try {
        stats.toBinary(path, {"only one"});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Mismatch between expected num targets, 2 and number of target names 1 in "
                                         "cell barcode stats file " +
                                             path.string());
    }
    // A name whose length does not fit its length byte would make the file unreadable.
    EXPECT_THROW(stats.toBinary(path, {"a", std::string(256, 'x')}), std::runtime_error);
    // A file that cannot be written: its name and the system's reason.
    const std::vector<std::pair<std::filesystem::path, std::string>> unwritable = {
        {dir / "no/such/dir/x.cellbarcodestats", "No such file or directory"},
        {"/dev/full", "No space left on device"},
    };
    // The two paths fail at different moments: the missing directory when the file is opened,
    // /dev/full when bytes are written to it. A writer that checked the open alone would miss the
    // second.
    for (const auto& [target, reason] : unwritable) {
        try {
            stats.toBinary(target, {"a", "b"});
            ADD_FAILURE() << "wrote " << target;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Failed to write cell barcode stats file " + target.string() + ": " + reason);
        }
    }
}

TEST(CellBarcodeStatsTest, ReaderFailures) {
    TempDir dir;
    const auto path = dir / "x.cellbarcodestats";
    const std::string name = path.string();
    CellBarcodeStats(1, 1, true).toBinary(path, {"A"});
    // The good bytes are held in memory because the loop below overwrites the file.
    const std::string good = quillon::test::readFile(path); // 16 + 1 + 1 + 8 bytes
    std::string versionOne = good;
    // Byte 4 is the low byte of the version, which follows the 4-byte magic number.
    versionOne[4] = 1;
    struct Case {
        std::string bytes;
        std::string message;
    };
    // The cuts follow the field order: targets at bytes 8 to 11, cells at 12 to 15, the name
    // length at 16, the name at 17, cell counts at 18 to 21, nuclear counts at 22 to 25. A cut at
    // 20 thus leaves half of the cell count, and one at 24 half of the nuclear count.
    const std::vector<Case> cases = {
        {"CL", "Failed to read magic number from cell barcode stats file " + name},
        {"CELL" + good.substr(4), "Invalid magic number in cell barcode stats file " + name},
        {versionOne, "Version (1) did not match expectedVersion (2) when reading cell barcode stats file " + name},
        {good.substr(0, 10), "Failed to number of targets from cell barcode stats file " + name},
        {good.substr(0, 14), "Failed to number of cells from cell barcode stats file " + name},
        {good.substr(0, 16), "Failed to read target name lengths from cell barcode stats file " + name},
        {good.substr(0, 20), "Failed to read cell barcode counts from cell barcode stats file " + name},
        {good.substr(0, 24), "Failed to read nuclear barcode counts from cell barcode stats file " + name},
    };
    for (const Case& c : cases) {
        quillon::test::writeFile(path, c.bytes);
        try {
            CellBarcodeStats stats(path);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}
