#include "common/haldenfiles/segmentation_mask_file.h"

#include "tests/common/haldenfiles/run_record_fixtures.h"

#include <gtest/gtest.h>

using namespace lumora;

TEST(SegmentationMaskFileTest, PathsOfBothMasks) {
    struct Case {
        std::filesystem::path directory;
        std::string tile, well;
        SegmentationMaskFile::MaskType type;
        std::filesystem::path expected;
    };
    const std::vector<Case> cases = {
        {"/d", "T1", "A1", SegmentationMaskFile::Nuclear, "/d/WellA1/T1_Nuclear.tif"},
        {"/d", "T1", "A1", SegmentationMaskFile::Cell, "/d/WellA1/T1_Cell.tif"},
        {"seg/", "L1R01C01S1", "B2", SegmentationMaskFile::Cell, "seg/WellB2/L1R01C01S1_Cell.tif"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SegmentationMaskFile::getFilenameFromSegmentationDir(c.directory, c.tile, c.well, c.type),
                  c.expected);
    }
    EXPECT_EQ(SegmentationMaskFile::getFilename("/out", "T1", "A1", SegmentationMaskFile::Nuclear),
              std::filesystem::path("/out/CellSegmentation/WellA1/T1_Nuclear.tif"));
}

TEST(SegmentationMaskFileTest, RejectsUnknownMaskType) {
    quillon::test::expectFailure(
        [] {
            SegmentationMaskFile::getFilenameFromSegmentationDir("/d", "T1", "A1",
                                                                 static_cast<SegmentationMaskFile::MaskType>(2));
        },
        quillon::test::Failure::Runtime, "Invalid segmentation mask type");
}
