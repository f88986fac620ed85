#include "common/haldenfiles/binary_file.h"

#include "common/haldenfiles/imemstream.h"
#include "common/utils/errors.h"
#include "tests/common/haldenfiles/run_file_builder.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace quillon::test {
namespace {

using lumora::BinaryFile;
using lumora::BinaryFileHeader;
using lumora::imemstream;
using lumora::InvalidFileError;
using testing::StrEq;
using testing::ThrowsMessage;

const std::string NAME = "tile.bin";

BinaryFileHeader readHeader(const std::string& bytes, uint32_t magic = FILT_MAGIC, int32_t major = 1) {
    imemstream in(bytes.data(), bytes.size());
    return BinaryFile<uint8_t>::readHeader(in, NAME, static_cast<int32_t>(magic), major);
}

std::string twoSectionFile() {
    return buildContainer(FILT_MAGIC, 1,
                          {{8, 2, 4, {3, 0, 5}, "defs", std::string(64, 'a')}, {2, 1, 1, {10}, "", "bc"}});
}

struct HeaderCase {
    const char* label;
    std::string bytes;
    std::string message;
};

TEST(BinaryFileTest, HeaderFaultsGiveTheirMessageInCheckOrder) {
    const std::string valid = twoSectionFile();
    auto with = [&valid](size_t offset, uint32_t value) {
        std::string bytes = valid;
        putLE32(bytes, offset, value);
        return bytes;
    };
    const std::vector<HeaderCase> cases = {
        {"empty", "", "Failed to read magic number from binary file "},
        {"cut in base version", valid.substr(0, 6), "Failed to read base version from binary file "},
        {"cut in major", valid.substr(0, 9), "Failed to read major version number from binary file "},
        {"cut in minor", valid.substr(0, 12), "Failed to read minor version number from binary file "},
        {"cut in data offset", valid.substr(0, 19), "Failed to read data offset from binary file "},
        // A truncated header fails on the word it cannot read, before the
        // wrong magic number of the words already read is looked at.
        {"bad magic and cut", with(0, 0x12345678).substr(0, 22), "Failed to read number of sections from binary file "},
        {"bad magic", with(0, BASE_MAGIC), "Invalid magic number in binary file "},
        {"base version 1 and wrong major", with(8, 7).replace(4, 4, std::string("\x01\0\0\0", 4)),
         "Unexpected base version in binary file "},
        {"wrong major", with(8, 2), "Unexpected major version in binary file "},
        {"data offset below header", with(DATA_OFFSET_FIELD, 20), "Invalid data offset in binary file "},
        {"negative data offset", with(DATA_OFFSET_FIELD, 0xFFFFFFF0), "Invalid data offset in binary file "},
        {"negative section count", with(NUM_SECTIONS_FIELD, 0xFFFFFFFF), "Invalid number of sections in binary file "},
        {"table cut", valid.substr(0, 40), "Failed to read sections from binary file "},
        {"data offset far past the end", with(DATA_OFFSET_FIELD, 0x7FFFFFF0),
         "Failed to read sections from binary file "},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_THAT([&] { readHeader(c.bytes); }, ThrowsMessage<InvalidFileError>(StrEq(c.message + NAME)));
    }
}

TEST(BinaryFileTest, SectionTableFaultsAreWrappedWithTheFileName) {
    const std::string prefix = "Failed to read binary file section in " + NAME + " because ";
    std::string negativeSubtile = buildContainer(FILT_MAGIC, 1, {{8, 1, 1, {4, -1}, "", "abcd"}});
    std::string tooManySections = buildContainer(FILT_MAGIC, 1, {{8, 1, 1, {4}, "", "abcd"}});
    putLE32(tooManySections, NUM_SECTIONS_FIELD, 0x7FFFFFFF);
    std::string subtilesPastTable = buildContainer(FILT_MAGIC, 1, {{8, 1, 1, {4}, "", "abcd"}});
    putLE32(subtilesPastTable, HEADER_SIZE + 16, 1000);
    std::string definitionsPastTable = buildContainer(FILT_MAGIC, 1, {{8, 1, 1, {4}, "defs", "abcd"}});
    putLE32(definitionsPastTable, HEADER_SIZE, 5);
    std::string negativeSubtileCount = buildContainer(FILT_MAGIC, 1, {{8, 1, 1, {4}, "", "abcd"}});
    putLE32(negativeSubtileCount, HEADER_SIZE + 16, 0xFFFFFFFF);
    std::string negativeCycles = buildContainer(FILT_MAGIC, 1, {{8, 1, 1, {4}, "", "abcd"}});
    putLE32(negativeCycles, HEADER_SIZE + 8, 0xFFFFFFFE);
    std::string hugeSection = buildContainer(FILT_MAGIC, 1, {{8, 1, 1, {0x7FFFFFFF, 0x7FFFFFFF}, "", ""}});
    putLE32(hugeSection, HEADER_SIZE + 4, 0x7FFFFFFF);
    putLE32(hugeSection, HEADER_SIZE + 8, 0x7FFFFFFF);
    putLE32(hugeSection, HEADER_SIZE + 12, 0x7FFFFFFF);

    const std::vector<HeaderCase> cases = {
        {"negative subtile length", negativeSubtile, "Encountered negative subtile length."},
        {"section count beyond the table", tooManySections, "Section table entry runs past the data offset."},
        {"subtile counts past the table", subtilesPastTable, "Section table entry runs past the data offset."},
        {"definitions past the table", definitionsPastTable, "Section table entry runs past the data offset."},
        {"negative subtile count", negativeSubtileCount, "Encountered negative number of subtiles."},
        {"negative cycles", negativeCycles, "Encountered negative section dimension."},
        {"size beyond 64 bits", hugeSection, "Section data size exceeds the addressable range."},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_THAT([&] { readHeader(c.bytes); }, ThrowsMessage<InvalidFileError>(StrEq(prefix + c.message)));
    }
}

TEST(BinaryFileTest, EntryLengthsFollowSubtilesAndDefinitions) {
    const BinaryFileHeader header = readHeader(buildContainer(
        FILT_MAGIC, 1, {{8, 1, 1, {}, "", ""}, {8, 1, 1, {1, 1, 1}, "defs", "abc"}, {8, 1, 1, {2}, "", "de"}}));
    ASSERT_EQ(header.sections.size(), 3u);
    EXPECT_EQ(header.sections[0].numBytes, 20u);
    EXPECT_EQ(header.sections[1].numBytes, 36u);
    EXPECT_EQ(header.sections[1].dataDefinitions, (std::vector<uint8_t>{'d', 'e', 'f', 's'}));
    EXPECT_EQ(header.sections[2].numEntriesPerSubtile, std::vector<int32_t>{2});
    EXPECT_EQ(header.dataOffset, static_cast<int32_t>(HEADER_SIZE + 20 + 36 + 24));
}

TEST(BinaryFileTest, EmptyTableParsesAndEveryLoadFailsOnTheSectionIndex) {
    const std::string bytes = buildContainer(FILT_MAGIC, 1, {});
    imemstream in(bytes.data(), bytes.size());
    const BinaryFileHeader header = BinaryFile<uint8_t>::readHeader(in, NAME, FILT_MAGIC, 1);
    EXPECT_EQ(header.dataOffset, 24);
    EXPECT_TRUE(header.sections.empty());
    EXPECT_THAT([&] { BinaryFile<uint8_t>::loadData(in, NAME, header, -1, 0, 0, 0); },
                ThrowsMessage<InvalidFileError>(StrEq("Section index 0 too large for vector of size 0")));
    EXPECT_THAT([&] { BinaryFile<uint8_t>::loadData(in, NAME, header, -1, -1, 0, 0); },
                ThrowsMessage<InvalidFileError>(StrEq("Section index -1 too large for vector of size 0")));
}

TEST(BinaryFileTest, BlocksAreAddressedCycleChannelSubtile) {
    // Section 0: subtiles {3, 0, 5}, 8 bits, 2 cycles x 4 channels; each byte
    // holds its own index in the section so that a block shows where it came from.
    std::string data0;
    for (int i = 0; i < 64; ++i) {
        data0.push_back(static_cast<char>(i));
    }
    const std::string bytes = buildContainer(
        FILT_MAGIC, 1, {{8, 2, 4, {3, 0, 5}, "", data0}, {2, 1, 1, {10}, "", "\x11\x22"}, {8, 1, 1, {1}, "", "z"}});
    imemstream in(bytes.data(), bytes.size());
    const BinaryFileHeader header = BinaryFile<uint8_t>::readHeader(in, NAME, FILT_MAGIC, 1);

    EXPECT_EQ(header.sections[0].getDataBufferOffset(1, 2, 2), 51);
    EXPECT_EQ(BinaryFile<uint8_t>::loadData(in, NAME, header, 2, 0, 1, 2), (std::vector<uint8_t>{51, 52, 53, 54, 55}));
    EXPECT_EQ(BinaryFile<uint8_t>::loadData(in, NAME, header, -1, 0, 0, 1),
              (std::vector<uint8_t>{8, 9, 10, 11, 12, 13, 14, 15}));
    // A 2-bit section of ten entries is 2 bytes (20 bits truncated) and the
    // next section starts right after them.
    EXPECT_EQ(header.sections[1].getTotalDataBufferSize(), 2);
    EXPECT_EQ(BinaryFile<uint8_t>::loadData(in, NAME, header, -1, 1, 0, 0), (std::vector<uint8_t>{0x11, 0x22}));
    EXPECT_EQ(BinaryFile<uint8_t>::loadData(in, NAME, header, -1, 2, 0, 0), (std::vector<uint8_t>{'z'}));
    // 8-bit entries read as 16-bit values: two entries per value.
    EXPECT_EQ(BinaryFile<uint16_t>::getNumEntries(header, -1, 0, 0, 0), 4);

    const std::vector<std::pair<std::array<int32_t, 4>, std::string>> faults = {
        {{3, 0, 1, 2}, "Subtile index exceeds the number of subtiles"},
        {{0, 0, 2, 0}, "Cycle index is negative or exceeds the number of cycles."},
        {{0, 0, -1, 0}, "Cycle index is negative or exceeds the number of cycles."},
        {{0, 0, 0, 4}, "Channel index is negative or exceeds the number of channels."},
        {{0, 3, 0, 0}, "Section index 3 too large for vector of size 3"},
    };
    for (const auto& [index, message] : faults) {
        SCOPED_TRACE(message);
        EXPECT_THAT([&] { BinaryFile<uint8_t>::loadData(in, NAME, header, index[0], index[1], index[2], index[3]); },
                    ThrowsMessage<InvalidFileError>(StrEq(message)));
    }
}

TEST(BinaryFileTest, DataPastTheEndFailsWithoutAllocatingIt) {
    std::string bytes = buildContainer(FILT_MAGIC, 1, {{8, 1, 1, {6}, "", "abcdef"}});
    imemstream cut(bytes.data(), bytes.size() - 1);
    const BinaryFileHeader header = BinaryFile<uint8_t>::readHeader(cut, NAME, FILT_MAGIC, 1);
    EXPECT_THAT([&] { BinaryFile<uint8_t>::loadData(cut, NAME, header, -1, 0, 0, 0); },
                ThrowsMessage<InvalidFileError>(StrEq("Failed to read data from binary file " + NAME)));

    // Two billion entries announced by a file of a few bytes.
    putLE32(bytes, HEADER_SIZE + 20, 0x7FFFFFFF);
    imemstream huge(bytes.data(), bytes.size());
    const BinaryFileHeader hugeHeader = BinaryFile<uint8_t>::readHeader(huge, NAME, FILT_MAGIC, 1);
    EXPECT_THAT([&] { BinaryFile<uint8_t>::loadData(huge, NAME, hugeHeader, -1, 0, 0, 0); },
                ThrowsMessage<InvalidFileError>(StrEq("Failed to read data from binary file " + NAME)));
}

TEST(BinaryFileTest, MinorVersionHasNoEffectAndFilesReadLikeMemory) {
    TempDir dir;
    const std::string minor0 = buildContainer(FILT_MAGIC, 1, {{8, 1, 1, {2, 1}, "", "xyz"}}, 2, 0);
    const std::string minor9 = buildContainer(FILT_MAGIC, 1, {{8, 1, 1, {2, 1}, "", "xyz"}}, 2, 9);
    writeFile(dir / "a.bin", minor9);
    std::ifstream file(dir / "a.bin", std::ios::binary);
    file.seekg(7); // the header is read from the start whatever the position
    const BinaryFileHeader fromFile = BinaryFile<uint8_t>::readHeader(file, NAME, FILT_MAGIC, 1);
    imemstream memory(minor0.data(), minor0.size());
    const BinaryFileHeader fromMemory = BinaryFile<uint8_t>::readHeader(memory, NAME, FILT_MAGIC, 1);
    EXPECT_EQ(fromFile.dataOffset, fromMemory.dataOffset);
    EXPECT_EQ(BinaryFile<uint8_t>::loadData(file, NAME, fromFile, 1, 0, 0, 0),
              BinaryFile<uint8_t>::loadData(memory, NAME, fromMemory, 1, 0, 0, 0));
}

TEST(BinaryFileTest, MemoryStreamSeeksWithinItsBlockOnly) {
    const std::string block = "0123456789";
    imemstream in(block.data(), block.size());
    EXPECT_EQ(in.seekg(4).tellg(), 4);
    EXPECT_EQ(in.seekg(2, std::ios::cur).tellg(), 6);
    EXPECT_EQ(in.seekg(-3, std::ios::end).tellg(), 7);
    char c = 0;
    EXPECT_TRUE(in.get(c));
    EXPECT_EQ(c, '7');
    EXPECT_EQ(in.seekg(0, std::ios::end).tellg(), 10);
    EXPECT_FALSE(in.get(c)); // at the end: the read comes short
    in.clear();
    EXPECT_FALSE(in.seekg(11)); // past the end
    in.clear();
    EXPECT_FALSE(in.seekg(-1, std::ios::beg)); // before the start
}

} // namespace
} // namespace quillon::test
