/*
 * Checks the helpers shared by the JSON reports: reading numbers, turning pairs into percentages,
 * ratios and densities, taking a median, converting an area to a diameter, and writing a text
 * file. The value helpers answer -999 where there is no basis for a result, and later steps must
 * not mistake that for a measurement. The file tests provoke one failure after another and pin the
 * message for each.
 */
#include "stats/JsonUtils.h"

#include "common/haldenfiles/run_parameters.h"
#include "stats/CytoStats.h"
#include "tests/stats/stats_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using nlohmann::json;
using nlohmann::ordered_json;
using quillon::test::StatsRun;

TEST(JsonUtilsTest, GetDoubleOrNaNReadsNumbersAndNull) {
    // Parentheses matter here: with braces, nlohmann json would build an array holding null.
    EXPECT_TRUE(std::isnan(JsonUtils::getDoubleOrNaN(json(nullptr))));
    EXPECT_TRUE(std::isnan(JsonUtils::getDoubleOrNaN(ordered_json(nullptr))));
    // The placeholder is read as an ordinary number; only null becomes NaN.
    EXPECT_EQ(JsonUtils::getDoubleOrNaN(json(-999)), -999.0);
    EXPECT_EQ(JsonUtils::getDoubleOrNaN(json(7u)), 7.0);
    EXPECT_EQ(JsonUtils::getDoubleOrNaN(ordered_json(2.5)), 2.5);
    try {
        // Text that looks like a number is not converted but raises the library's type error.
        JsonUtils::getDoubleOrNaN(json("1.0"));
        ADD_FAILURE() << "a string was read as a number";
    } catch (const json::type_error& error) {
        EXPECT_NE(std::string(error.what()).find("type must be number, but is string"), std::string::npos);
    }
}

TEST(JsonUtilsTest, ValueRulesUseThePlaceholderWithoutABasis) {
    EXPECT_EQ(JsonUtils::percentage({1, 3}), 100.0 / 3.0);
    EXPECT_EQ(JsonUtils::percentage({5, 0}), -999.0);
    EXPECT_EQ(JsonUtils::ratio({1, 4}), 0.25);
    EXPECT_EQ(JsonUtils::ratio({0, 0}), -999.0);
    EXPECT_EQ(JsonUtils::density(0.002, 250000.0), 500.0);
    EXPECT_EQ(JsonUtils::density(0.0, 250000.0), 0.0);
    // The placeholder passes through unscaled; multiplied, it would become a large negative
    // density that no reader could recognise.
    EXPECT_EQ(JsonUtils::density(-999.0, 250000.0), -999.0);
    // Off cells 1 per 10 pixels, on cells 1 per 2 pixels.
    EXPECT_EQ(JsonUtils::extraCellularRatio({1, 2}, {1, 10}), 0.2);
    // The three ways to lack a basis: no counts on cells, no area on cells, and no area off cells.
    EXPECT_EQ(JsonUtils::extraCellularRatio({0, 2}, {1, 10}), -999.0);
    EXPECT_EQ(JsonUtils::extraCellularRatio({1, 0}, {1, 10}), -999.0);
    EXPECT_EQ(JsonUtils::extraCellularRatio({1, 2}, {1, 0}), -999.0);
}

TEST(JsonUtilsTest, MedianIsTheUpperMedianAndOrdersOnce) {
    std::vector<uint32_t> areas{10, 40, 20, 30};
    bool sorted = false;
    // In order the areas are 10, 20, 30, 40, and index 4 / 2 picks 30; averaging the middle two
    // would give 25.
    EXPECT_EQ(JsonUtils::median(areas, sorted), 30.0);
    EXPECT_TRUE(sorted);
    EXPECT_EQ(JsonUtils::median(areas, sorted), 30.0);
    std::vector<uint32_t> odd{7, 2, 5};
    // The flag belongs to one vector. Left true, it would declare the new values already ordered.
    sorted = false;
    EXPECT_EQ(JsonUtils::median(odd, sorted), 5.0);
    std::vector<uint32_t> none;
    sorted = false;
    EXPECT_EQ(JsonUtils::median(none, sorted), -999.0);
    // An empty vector is not marked as sorted, so values added later are still put in order.
    EXPECT_FALSE(sorted);
}

TEST(JsonUtilsTest, CellDiameterFromArea) {
    StatsRun run;
    run.runParameters->umPerPixel = 0.5;
    // The diameter is 2 * 0.5 * sqrt(100 / pi) = 5.6419.
    EXPECT_NEAR(CytoStats::CellArea2DiameterMicrons(100.0, *run.runParameters), 5.6419, 1e-4);
    // The placeholder area is negative, and its square root gives NaN rather than a diameter that
    // looks real.
    EXPECT_TRUE(std::isnan(CytoStats::CellArea2DiameterMicrons(-999.0, *run.runParameters)));
}

TEST(JsonUtilsTest, WriteTextFileReportsEveryFailure) {
    quillon::test::TempDir dir;
    JsonUtils::writeTextFile(dir / "a.json", "{}");
    EXPECT_EQ(quillon::test::readFile(dir / "a.json"), "{}");
    quillon::test::LineLogCapture log;
    const auto missing = dir / "missing" / "a.json";
    try {
        JsonUtils::writeTextFile(missing, "{}");
        ADD_FAILURE() << "wrote into a missing directory";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "Insufficient disk space to write " + missing.string());
    }
    // The directory exists but the file cannot be created: a directory of that name is in the way.
    std::filesystem::create_directory(dir / "taken.json");
    try {
        JsonUtils::writeTextFile(dir / "taken.json", "{}");
        ADD_FAILURE() << "wrote over a directory";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(),
                  "Failed to open file '" + (dir / "taken.json").string() + "' for writing: Is a directory");
    }
    // A device that is always full: the write fails with the system's reason.
    try {
        // Opening /dev/full succeeds on Linux and only writing fails. Two buffered bytes may not
        // reach the device before the flush, so the error has to be looked for after that too.
        JsonUtils::writeTextFile("/dev/full", "{}");
        ADD_FAILURE() << "wrote to a full device";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Failed to write file '/dev/full': No space left on device");
    }
}

TEST(JsonUtilsTest, WriteTextFileOnAFullFileSystemNamesTheReasonAndLeavesNothing) {
    // With no inodes left a new file cannot be created, so the failure comes at opening and not at
    // writing as with the full device.
    quillon::test::FullFilesystem full(quillon::test::FullFilesystem::Exhausted::Inodes);
    if (!full.mounted()) {
        GTEST_SKIP() << "cannot mount a file system here";
    }
    // Listed before the attempt, so that the last check shows no partial or temporary file was
    // left behind.
    const auto before = quillon::test::filesUnder(full.path());
    const auto path = full / "RunStats.json";
    try {
        JsonUtils::writeTextFile(path, "{}");
        ADD_FAILURE() << "wrote into a full file system";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "Failed to open file '" + path.string() + "' for writing: No space left on device");
    }
    EXPECT_EQ(quillon::test::filesUnder(full.path()), before);
}
