#include "common/haldenfiles/affine_xform.h"

#include "common/utils/errors.h"
#include "tests/common/haldenfiles/run_file_builder.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
using lumora::AffineXform;
using lumora::InvalidFileError;
using lumora::MissingFileError;
using testing::StrEq;
using testing::ThrowsMessage;

AffineXform readXform(const TempDir& dir, const std::string& bytes) {
    writeFile(dir / "t.xform", bytes);
    return AffineXform(dir / "t.xform", 0, 0, 0);
}

TEST(AffineXformTest, MatrixIsStoredColumnByColumn) {
    TempDir dir;
    const AffineXform xform = readXform(dir, xformFile({1, 2, 90, 3, 4, 91, 5, 6, 92, 0.75f}, 0.5f));
    EXPECT_EQ(xform.mat, (std::array<float, 6>{1, 3, 5, 2, 4, 6}));
    EXPECT_EQ(xform.score, 0.75f);
    EXPECT_EQ(xform.thresh, 0.5f);
    float x = 10;
    float y = 100;
    xform.transformInPlace(x, y);
    EXPECT_EQ(x, 1 * 10 + 3 * 100 + 5);
    EXPECT_EQ(y, 2 * 10 + 4 * 100 + 6);
}

TEST(AffineXformTest, IdentityLeavesPointsAndTranslationMovesThem) {
    TempDir dir;
    float x = 12.25f;
    float y = -3.5f;
    readXform(dir, xformFile(translation(0, 0))).transformInPlace(x, y);
    EXPECT_EQ(x, 12.25f);
    EXPECT_EQ(y, -3.5f);
    readXform(dir, xformFile(translation(7.5f, -2))).transformInPlace(x, y);
    EXPECT_EQ(x, 19.75f);
    EXPECT_EQ(y, -5.5f);
}

TEST(AffineXformTest, ScoreAgainstThreshold) {
    TempDir dir;
    struct Case {
        float score;
        std::optional<float> thresh;
        bool valid;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : std::vector<Case>{{0.33332f, std::nullopt, true},
                                           {0.3333f, std::nullopt, false},
                                           {0.2f, 0.1f, true},
                                           {0.2f, 0.3f, false},
                                           {nan, std::nullopt, false}}) {
        SCOPED_TRACE(c.score);
        EXPECT_EQ(readXform(dir, xformFile(translation(0, 0, c.score), c.thresh)).valid(), c.valid);
    }
    EXPECT_EQ(AffineXform::DEFAULT_SCORE_THRESH, 0.33332f);
}

TEST(AffineXformTest, FaultsGiveTheirMessages) {
    TempDir dir;
    const fs::path file = dir / "t.xform";
    EXPECT_THAT([&] { AffineXform x(file, 0, 0, 0); },
                ThrowsMessage<MissingFileError>(StrEq("Xform file doesn't exist: " + file.string())));
    const std::string name = file.string();
    std::string values;
    for (int i = 0; i < 10; ++i) {
        appendFloat(values, 1.0f);
    }
    const std::vector<std::pair<std::string, std::string>> cases = {
        {xformFile({1, 0, 0, 0, 1, 0, 0, 0, 1}), "Unexpected number of elements in xform file " + name + ": 9"},
        {buildContainer(XFRM_MAGIC, 1, {{32, 1, 1, {10}, "", values}, {8, 1, 1, {1}, "", "z"}}),
         "Unexpected number of sections in xform file " + name + ": 2"},
        {buildContainer(XFRM_MAGIC, 1, {}), "Section index 0 too large for vector of size 0"},
        {xformFile(translation(0, 0)).substr(0, 60), "Failed to read data from binary file " + name},
        {buildContainer(LOCA_MAGIC, 1, {{32, 1, 1, {10}, "", values}}), "Invalid magic number in binary file " + name},
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        writeFile(file, bytes);
        EXPECT_THAT([&] { AffineXform x(file, 0, 0, 0); }, ThrowsMessage<InvalidFileError>(StrEq(message)));
    }
}

TEST(AffineXformTest, FileNames) {
    EXPECT_EQ(AffineXform::getProjectionFilename("/run", "L1R01C01S1", "B2"),
              fs::path("/run/BaseCalling/CellXform/B2/L1R01C01S1.xform"));
    EXPECT_EQ(AffineXform::getFilename("/run", "L1T1", "B2", "3"), fs::path("/run/XForms/B2_L1T1Z3.xform"));
}

} // namespace
} // namespace quillon::test
