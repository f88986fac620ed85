#include "jobs/ProjectionImage.h"

#include "common/utils/errors.h"
#include "tests/results/mask_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quillon::test::TempDir;

TEST(ProjectionImageTest, PathNamesWellBatchTileAndTarget) {
    EXPECT_EQ(ProjectionImage::getFilename("/runs/r1", "W", "T", "B", "X"), "/runs/r1/Projection/WellW/B_T_X.tif");
    EXPECT_EQ(ProjectionImage::getFilename("run", "A1", "L1R02C02S1", "I01", "PROT_01"),
              "run/Projection/WellA1/I01_L1R02C02S1_PROT_01.tif");
}

TEST(ProjectionImageTest, NamesThatWouldLeaveTheRunDirectoryAreRefused) {
    const std::string nul("C\0D", 3);
    struct Case {
        std::string well, tile, batch, target;
    };
    for (const Case& c : std::vector<Case>{{"A1", "T", "B", "../../../etc/x"},
                                           {"A1/..", "T", "B", "X"},
                                           {"A1", "T/x", "B", "X"},
                                           {"A1", "T", "/B", "X"},
                                           {"A1", "T", "B", nul}}) {
        EXPECT_THROW(ProjectionImage::getFilename("run", c.well, c.tile, c.batch, c.target), std::invalid_argument)
            << c.well << " " << c.tile << " " << c.batch << " " << c.target;
    }
}

TEST(ProjectionImageTest, ReadsA16BitImageRowMajor) {
    TempDir dir;
    const std::vector<uint16_t> pixels = {0, 1, 2, 300, 40000, 65535};
    quillon::test::writeTiff<uint16_t>(dir / "p.tif", 2, 3, pixels, {1, COMPRESSION_ADOBE_DEFLATE});
    const ProjectionImage image(dir / "p.tif");
    EXPECT_EQ(image.rows, 2U);
    EXPECT_EQ(image.cols, 3U);
    EXPECT_EQ(image.pixels, pixels);
}

TEST(ProjectionImageTest, FailsAsTheMaskReaderDoes) {
    TempDir dir;
    try {
        ProjectionImage image(dir / "absent.tif");
        FAIL();
    } catch (const lumora::MissingFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Tiff file does not exist: " + (dir / "absent.tif").string());
    }
    quillon::test::writeTiff<uint8_t>(dir / "byte.tif", 1, 2, {1, 2});
    try {
        ProjectionImage image(dir / "byte.tif");
        FAIL();
    } catch (const lumora::InvalidFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Mismatch between expected bits per sample (16) and tiff file (8): " + (dir / "byte.tif").string());
    }
}
