/*
 * Checks that fixed-point polony positions become global coordinates. Files are built in a
 * temporary directory, and Locations turns each stored value into an offset from its subtile's
 * origin, then, when a transform is given, divides by the super-resolution factor and applies the
 * transform. Expected points are compared exactly, so the order of the single-precision steps
 * matters. The remaining tests cover the two format versions, reuse of storage and the messages
 * for unusable files.
 */
#include "common/haldenfiles/locations.h"

#include "common/utils/errors.h"
#include "tests/common/haldenfiles/run_file_builder.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
using lumora::InvalidFileError;
using lumora::InvalidRegistrationError;
using lumora::Locations;
using lumora::MissingFileError;
using testing::StrEq;
using testing::ThrowsMessage;

// Three subtiles, the middle one empty.
const std::vector<SubtileGeometry> GEOMETRY = {
    {1, 2, 100, 200, 640, 480}, {3, 4, 700, 0, 640, 480}, {5, 6, 1000, 50, 640, 480}};
// Polonies are stored in subtile order, so with the middle count at 0 the third polony belongs to
// subtile 2, not subtile 1.
const std::vector<int32_t> COUNTS = {2, 0, 1};
// (x, y) per polony: with mantissa 5 and offset 128, 4096 is 0.0 and 4112 is 0.5.
const std::vector<uint16_t> LOCS = {4096, 4160, 4112, 4096, 65535, 4101};

// Each test gets its own directory, so the tests can all use the name t.loc without meeting each
// other's files.
class LocationsTest : public testing::Test {
protected:
    fs::path write(const std::string& name, const std::string& bytes) {
        writeFile(dir / name, bytes);
        return dir / name;
    }
    TempDir dir;
};

// A coordinate is (origin + u / 32 - 128) / 2 plus the shift. For polony 2 in x, 65535 / 32 - 128
// = 1919.96875, plus 1000 is 2919.96875, halved is 1459.984375, and 0.1 more gives about
// 1460.0844.
TEST_F(LocationsTest, TranslatedPointsFollowTheFixedPointArithmeticInSinglePrecision) {
    const fs::path locs = write("t.loc", locationsFile(2, GEOMETRY, COUNTS, LOCS, {5, 128, 2}));
    const fs::path xform = write("t.xform", xformFile(translation(0.1f, -0.3f)));
    const Locations locations(locs, xform, true, 4.0f); // the file's factor 2 wins

    EXPECT_EQ(locations.numPolonies, 3u);
    EXPECT_EQ(locations.numPoloniesPerSubtile, COUNTS);
    EXPECT_EQ(locations.SUPER_RESOLUTION_FACTOR, 2.0f);
    EXPECT_EQ(locations.data(), locations.locs.data());
    // The sums are written with float literals in the order of the conversion, since another order
    // could round differently and break the exact comparison.
    const std::vector<float> expected = {
        (100.0f + 0.0f) / 2 + 0.1f, (200.0f + 2.0f) / 2 - 0.3f, // polony 0
        (100.0f + 0.5f) / 2 + 0.1f, (200.0f + 0.0f) / 2 - 0.3f, // polony 1
        1460.0843505859375f,        24.778125762939453f,        // polony 2: subtile 2, u = 65535 and 4101
    };
    EXPECT_EQ(locations.locs, expected);
    EXPECT_EQ(locations.subtileLocations[2].left, 1000);
    EXPECT_EQ(locations.subtileLocations[2].height, 480);
    EXPECT_EQ(locations.subtileLocations[2].index, 2);
}

TEST_F(LocationsTest, ReusedStorageHoldsExactlyTheNewPoints) {
    const fs::path locs = write("t.loc", locationsFile(2, GEOMETRY, COUNTS, LOCS, {5, 128, 2}));
    const fs::path xform = write("t.xform", xformFile(translation(0.1f, -0.3f)));
    const Locations fresh(locs, xform, true, 4.0f);
    // An earlier plane's points, more and fewer than this file's.
    for (const size_t earlier : {size_t{0}, size_t{2}, size_t{1000}}) {
        SCOPED_TRACE(earlier);
        std::vector<float> storage(earlier, -7.0f);
        // The address is noted before the move, because the vector is not to be relied on
        // afterwards.
        const float* const memory = storage.data();
        const Locations reused(locs, xform, true, 4.0f, std::move(storage));
        EXPECT_EQ(reused.locs, fresh.locs);
        EXPECT_EQ(reused.numPolonies, 3u);
        // Three polonies need six floats. Storage for 1000 must be kept in place, while 0 or 2
        // floats are too few and the address may change.
        if (earlier >= fresh.locs.size()) {
            EXPECT_EQ(reused.data(), memory);
        }
    }
}

TEST_F(LocationsTest, VersionOneIsReadAfterVersionTwoFails) {
    const fs::path xform = write("t.xform", xformFile(translation(0, 0)));
    // A version-1 file carries no definitions here, so the caller's factor of 2 applies: 4096
    // decodes to 0.0 and the origin (100, 10) becomes (50, 5).
    const fs::path locs = write("t.loc", locationsFile(1, {{0, 0, 100, 10, 1, 1}}, {1}, {4096, 4096}));
    const Locations spatial(locs, xform, true, 2.0f);
    EXPECT_EQ(spatial.locs, (std::vector<float>{50.0f, 5.0f}));
    EXPECT_EQ(spatial.USHORT_TO_FLOAT_FACTOR, 1.0f / 32);
    // Other runs use six bits of fraction: 4096 / 64 - 128 = -64.
    const Locations other(locs, false);
    // No transform is given here, so the points are not divided by a factor: 100 - 64 = 36 and 10
    // - 64 = -54.
    EXPECT_EQ(other.locs, (std::vector<float>{36.0f, -54.0f}));
}

TEST_F(LocationsTest, VersionTwoDefinitionsReplaceTheDefaults) {
    const fs::path xform = write("t.xform", xformFile(translation(0, 0)));
    // Mantissa 4, offset 64 and factor 1 change the result: 1032 / 16 - 64 = 0.5 and 1040 / 16 -
    // 64 = 1, giving 10.5 and 21 from the origin (10, 20). The factor of 2 passed below is
    // overruled.
    const fs::path locs = write("t.loc", locationsFile(2, {{0, 0, 10, 20, 1, 1}}, {1}, {1032, 1040}, {4, 64, 1}));
    const Locations locations(locs, xform, true, 2.0f);
    EXPECT_EQ(locations.USHORT_TO_FLOAT_FACTOR, 1.0f / 16);
    EXPECT_EQ(locations.USHORT_OFFSET, 64.0f);
    EXPECT_EQ(locations.SUPER_RESOLUTION_FACTOR, 1.0f);
    EXPECT_EQ(locations.locs, (std::vector<float>{10.5f, 21.0f}));
}

TEST_F(LocationsTest, UntransformedPointsSkipEmptySubtiles) {
    // Without a transform the points stay at full scale: polony 2 is at 2919.96875, twice the
    // value it has before the shift in the transformed case.
    const Locations locations(write("t.loc", locationsFile(2, GEOMETRY, COUNTS, LOCS)), true);
    EXPECT_EQ(locations.numPolonies, 3u);
    EXPECT_EQ(locations.locs, (std::vector<float>{100.0f, 202.0f, 100.5f, 200.0f, 2919.96875f, 50.15625f}));
    // An empty subtile still has a usable origin: 700 + 0.5 for subtile 1.
    EXPECT_EQ(locations.getGlobalXLocation(1, 4112), 700.5f);
    EXPECT_EQ(locations.getGlobalYLocation(2, 4096), 50.0f);
}

TEST_F(LocationsTest, RegistrationBelowThresholdIsRejected) {
    const fs::path locs = write("t.loc", locationsFile(2, GEOMETRY, COUNTS, LOCS));
    // The third argument is the registration score, which the error message prints with six
    // decimals.
    const fs::path xform = write("t.xform", xformFile(translation(0, 0, 0.3333f)));
    EXPECT_THAT([&] { Locations l(locs, xform, true, 2.0f); },
                ThrowsMessage<InvalidRegistrationError>(
                    StrEq("Failed to register locs into cell image with registration xform score 0.333300")));
}

TEST_F(LocationsTest, MissingFiles) {
    const fs::path locs = write("t.loc", locationsFile(2, GEOMETRY, COUNTS, LOCS));
    // Both files are absent here, and the locations file is the one reported.
    EXPECT_THAT([&] { Locations l(dir / "none.loc", dir / "none.xform", true, 2.0f); },
                ThrowsMessage<MissingFileError>(StrEq("Locations file doesn't exist: " + (dir / "none.loc").string())));
    EXPECT_THAT([&] { Locations l(locs, dir / "none.xform", true, 2.0f); },
                ThrowsMessage<MissingFileError>(StrEq("Xform file doesn't exist: " + (dir / "none.xform").string())));
}

TEST_F(LocationsTest, InvalidFilesGiveTheirMessages) {
    const fs::path xform = write("t.xform", xformFile(translation(0, 0)));
    const std::string name = (dir / "t.loc").string();
    const std::vector<SubtileGeometry> one = {{0, 0, 0, 0, 1, 1}};
    const std::string valid = locationsFile(2, one, {1}, {1, 2});
    // A version-2 block is 12 bytes of definitions plus 24 for each subtile. This one has 12 + 24
    // + 2 = 38 bytes, two more than one subtile needs.
    std::string odd = buildContainer(LOCA_MAGIC, 2, {{32, 1, 1, {1}, std::string(3 * 4 + 6 * 4 + 2, '\0'), "abcd"}});
    // Each entry pairs a file's bytes with the exact message. The mantissa cases lie on both sides
    // of the accepted range, and the last entry lacks a single byte at its end.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // A file cut short leaves the stream failed: the version-1 retry
        // cannot read the magic number.
        {valid.substr(0, 40), "Failed to read magic number from binary file " + name},
        {buildContainer(LOCA_MAGIC, 3, {{32, 1, 1, {1}, "", "abcd"}}),
         "Unexpected major version in binary file " + name},
        {locationsFile(2, one, {1}, {1, 2}, {31, 128, 2}), "Invalid mantissa in locations file " + name + ": 31"},
        {locationsFile(2, one, {1}, {1, 2}, {-1, 128, 2}), "Invalid mantissa in locations file " + name + ": -1"},
        {locationsFile(2, one, {1}, {1, 2}, {5, 128, 0}),
         "Invalid super-resolution factor in locations file " + name + ": 0"},
        {locationsFile(2, {}, {1}, {1, 2}),
         "Unexpected size of locations definitions in " + name + ": 12 bytes for 1 subtiles"},
        {locationsFile(1, {}, {1, 1}, {1, 2, 3, 4}),
         "Unexpected size of locations definitions in " + name + ": 0 bytes for 2 subtiles"},
        {odd, "Unexpected size of locations definitions in " + name + ": 38 bytes for 1 subtiles"},
        {buildContainer(LOCA_MAGIC, 2, {{16, 1, 1, {2}, std::string(36, '\0'), "abcd"}}),
         "Unexpected bit width in locations file " + name + ": 16"},
        {buildContainer(LOCA_MAGIC, 2, {}), "Section index 0 too large for vector of size 0"},
        {valid.substr(0, valid.size() - 1), "Failed to read data from binary file " + name},
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        // Each case overwrites the same path, so the name built into the messages stays right.
        write("t.loc", bytes);
        EXPECT_THAT([&] { Locations l(dir / "t.loc", xform, true, 2.0f); },
                    ThrowsMessage<InvalidFileError>(StrEq(message)));
    }
}

// With a batch and a z the name gains a batch directory and a Z suffix; with the tile alone it has
// neither.
TEST(LocationsFileNameTest, FileNames) {
    EXPECT_EQ(Locations::getFilename("/run", "L1R01C01S1", "B1", "2"),
              fs::path("/run/BaseCalling/Location/B1/L1R01C01S1Z2.loc"));
    EXPECT_EQ(Locations::getFilename("/run", "L1T1"), fs::path("/run/Location/L1T1.loc"));
}

} // namespace
} // namespace quillon::test
