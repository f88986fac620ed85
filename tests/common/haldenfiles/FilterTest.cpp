#include "common/haldenfiles/filter.h"

#include "common/utils/errors.h"
#include "tests/common/haldenfiles/run_file_builder.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
using lumora::Filter;
using lumora::InvalidFileError;
using lumora::MissingFileError;
using testing::StrEq;
using testing::ThrowsMessage;

TEST(FilterTest, ReadsOneBytePerPolonyOverAllSubtiles) {
    TempDir dir;
    const std::vector<uint8_t> passes = {1, 0, 0, 1, 1, 7, 0};
    writeFile(dir / "f.filter", filterFile(passes, {3, 0, 4}));
    const Filter filter(dir / "f.filter");
    EXPECT_EQ(filter.numPolonies, 7u);
    EXPECT_EQ(filter.passesFilter, passes);
    EXPECT_EQ(filter.data(), filter.passesFilter.data());

    const Filter constant(5, 1);
    EXPECT_EQ(constant.numPolonies, 5u);
    EXPECT_EQ(constant.passesFilter, std::vector<uint8_t>(5, 1));
}

TEST(FilterTest, FaultsGiveTheirMessages) {
    TempDir dir;
    const fs::path file = dir / "f.filter";
    EXPECT_THAT([&] { Filter f(file); },
                ThrowsMessage<MissingFileError>(StrEq("Filter file doesn't exist: " + file.string())));

    const std::string name = file.string();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {buildContainer(BASE_MAGIC, 1, {{8, 1, 1, {1}, "", "a"}}), "Invalid magic number in binary file " + name},
        {buildContainer(FILT_MAGIC, 2, {{8, 1, 1, {1}, "", "a"}}), "Unexpected major version in binary file " + name},
        {buildContainer(FILT_MAGIC, 1, {}), "Section index 0 too large for vector of size 0"},
        {filterFile({1, 1, 1}).substr(0, 50), "Failed to read data from binary file " + name},
        // Two cycles would announce twice the polonies the block holds.
        {buildContainer(FILT_MAGIC, 1, {{8, 2, 1, {3}, "", "abcdef"}}),
         "Unexpected size of filter data in " + name + ": 6 bytes for 3 polonies"},
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        writeFile(file, bytes);
        EXPECT_THAT([&] { Filter f(file); }, ThrowsMessage<InvalidFileError>(StrEq(message)));
    }
}

TEST(FilterTest, FileNames) {
    EXPECT_EQ(Filter::getFilename("/run", "L1R02C03S1", "B1", "2", "filter"),
              fs::path("/run/BaseCalling/Filter/B1/L1R02C03S1Z2.filter"));
    EXPECT_EQ(Filter::getFilename("/run", "L1T1", "filter"), fs::path("/run/Filter/L1T1.filter"));
}

} // namespace
} // namespace quillon::test
