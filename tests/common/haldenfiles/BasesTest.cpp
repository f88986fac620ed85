#include "common/haldenfiles/bases.h"

#include "common/haldenfiles/zip_archive_stat.h"
#include "common/utils/errors.h"
#include "tests/common/haldenfiles/run_file_builder.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
using lumora::Bases;
using lumora::InvalidFileError;
using lumora::MissingFileError;
using testing::StrEq;
using testing::ThrowsMessage;

constexpr uint8_t UNTOUCHED = 0xEE;
constexpr int NUM_CYCLES = 3;
constexpr int CYCLE = 1;

// Eleven polonies in two subtiles: the last three have no call byte.
const std::vector<uint8_t> CODES = {0, 1, 2, 3, 3, 2, 1, 0, 2, 2, 1};
const std::vector<uint8_t> SCORES = {30, 0, 64, 12, 40, 41, 42, 43, 35, 36, 37};
const std::vector<int32_t> SUBTILES = {5, 6};

struct Loaded {
    std::vector<uint8_t> calls;
    std::vector<uint8_t> scores;
};

Loaded load(const fs::path& file, uint64_t numPolonies, uint64_t offset = 0, uint64_t size = 0, uint64_t expected = 0) {
    Loaded out{std::vector<uint8_t>(numPolonies * NUM_CYCLES, UNTOUCHED),
               std::vector<uint8_t>(numPolonies * NUM_CYCLES, UNTOUCHED)};
    Bases().load(file, out.calls.data(), out.scores.data(), NUM_CYCLES, CYCLE, NUM_CYCLES, false, offset, size,
                 expected);
    return out;
}

TEST(BasesTest, LooseCompressedAndArchivedFilesReadTheSame) {
    TempDir dir;
    const std::string container = basesFile(CODES, SCORES, SUBTILES);
    writeFile(dir / "B_TZ1_C002.bases", container);
    writeFile(dir / "B_TZ1_C002.bases.gz", gzip(container));
    ZipBuilder zip;
    zip.add("TZ1/B_TZ1_C001.bases.gz", gzip(basesFile({1, 1, 1, 1}, {9, 9, 9, 9})));
    zip.add({"TZ1/B_TZ1_C002.bases.gz", gzip(container), 0, 0, std::nullopt, "xtra"});
    writeFile(dir / "A01_C002.zip", zip.build());

    const lumora::ZipArchiveStat stat((dir / "A01_C002.zip").string());
    const uint64_t offset = stat.filename2DataOffset.at("B_TZ1_C002.bases.gz");
    const uint64_t size = stat.filename2DataSize.at("B_TZ1_C002.bases.gz");
    ASSERT_EQ(offset, zip.dataOffsets[1]);

    const Loaded loose = load(dir / "B_TZ1_C002.bases", CODES.size(), 0, 0, CODES.size());
    const Loaded gz = load(dir / "B_TZ1_C002.bases.gz", CODES.size(), 0, 0, CODES.size());
    const Loaded archived = load(dir / "A01_C002.zip", CODES.size(), offset, size, CODES.size());
    EXPECT_EQ(gz.calls, loose.calls);
    EXPECT_EQ(gz.scores, loose.scores);
    EXPECT_EQ(archived.calls, loose.calls);
    EXPECT_EQ(archived.scores, loose.scores);

    for (size_t p = 0; p < CODES.size(); ++p) {
        SCOPED_TRACE(p);
        const bool called = p < 8;
        EXPECT_EQ(loose.calls[p * NUM_CYCLES + CYCLE], called ? CODES[p] : UNTOUCHED);
        // The calls of the last (11 mod 4) polonies are not in the file: no-calls.
        EXPECT_EQ(loose.scores[p * NUM_CYCLES + CYCLE], called ? SCORES[p] : 0);
        EXPECT_EQ(loose.calls[p * NUM_CYCLES], UNTOUCHED); // other cycles are left alone
        EXPECT_EQ(loose.scores[p * NUM_CYCLES + 2], UNTOUCHED);
    }
}

struct Corruption {
    const char* label;
    std::string container; // written as a loose ".bases" file
    uint64_t expected;
    std::string message; // followed by the path
};

TEST(BasesTest, CorruptContainersGiveTheirMessages) {
    TempDir dir;
    const std::string valid = basesFile(CODES, SCORES);
    const auto withWord = [&valid](size_t offset, uint32_t value) {
        std::string bytes = valid;
        putLE32(bytes, offset, value);
        return bytes;
    };
    const size_t firstSection = HEADER_SIZE;
    const size_t secondSection = HEADER_SIZE + 24;
    std::vector<uint8_t> badScores = SCORES;
    badScores[5] = 65;
    std::string badBothWidths = basesFile(std::vector<uint8_t>(1000, 1), std::vector<uint8_t>(1000, 30));
    putLE32(badBothWidths, firstSection + 4, 8);
    std::string scoresDiffer = valid;
    putLE32(scoresDiffer, secondSection + 20, 10);

    const std::vector<Corruption> cases = {
        {"bad magic", withWord(0, FILT_MAGIC), 0, "Invalid magic number in binary file "},
        {"base version", withWord(4, 1), 0, "Unexpected base version in binary file "},
        {"major version", withWord(8, 2), 0, "Unexpected major version in binary file "},
        {"truncated header", valid.substr(0, 10), 0, "Failed to read major version number from binary file "},
        {"truncated table", valid.substr(0, 50), 0, "Failed to read sections from binary file "},
        {"truncated scores", valid.substr(0, valid.size() - 1), 0, "Failed to read data from binary file "},
        // The count is checked before the widths.
        {"count differs from expected", badBothWidths, 999,
         "Num polonies in bases file (1000) did not match expected (999) for "},
        {"bits per base", withWord(firstSection + 4, 4), 0,
         "Bits per base (4) did not match expected (2) when reading bases file "},
        {"bits per score", withWord(secondSection + 4, 16), 0,
         "Bits per score (16) did not match expected (8) when reading bases file "},
        {"scores and calls differ", scoresDiffer, 0,
         "Num quality scores in bases file (10) did not match num polonies (11) for "},
        {"one section", buildContainer(BASE_MAGIC, 1, {{2, 1, 1, {4}, "", "a"}}), 0,
         "Section index 1 too large for vector of size 1"},
        {"no section", buildContainer(BASE_MAGIC, 1, {}), 0, "Section index 0 too large for vector of size 0"},
        {"invalid quality score", basesFile(CODES, badScores), 0, "Encountered invalid quality score (65) in "},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path file = dir / "x.bases";
        writeFile(file, c.container);
        const std::string path = c.message.find("Section index") == 0 ? "" : file.string();
        EXPECT_THAT([&] { load(file, 1000, 0, 0, c.expected); },
                    ThrowsMessage<InvalidFileError>(StrEq(c.message + path)));
    }
}

TEST(BasesTest, ScoreOf64IsAcceptedAndScoresBeforeABadOneStayWritten) {
    TempDir dir;
    std::vector<uint8_t> scores = {64, 20, 200, 10};
    writeFile(dir / "s.bases", basesFile({0, 1, 2, 3}, scores));
    std::vector<uint8_t> calls(4, UNTOUCHED);
    std::vector<uint8_t> written(4, UNTOUCHED);
    EXPECT_THROW(Bases().load(dir / "s.bases", calls.data(), written.data(), 1, 0, 1, false, 0, 0, 4),
                 InvalidFileError);
    EXPECT_EQ(written, (std::vector<uint8_t>{64, 20, 200, UNTOUCHED}));
}

std::string sizeMismatch(const fs::path& file) {
    return "Mismatch between expected decompressed size and actual in " + file.string();
}

std::string corrupted(int code, const fs::path& file) {
    return "Error encountered decompressing file. error: " + std::to_string(code) + ". Found in '" + file.string() +
           "'. Contact technical support to troubleshoot corrupted data. ";
}

TEST(BasesTest, CompressedFaultsGiveTheirMessages) {
    TempDir dir;
    const std::string container = basesFile(CODES, SCORES);
    const std::string compressed = gzip(container);
    std::string badCrc = compressed;
    badCrc[badCrc.size() - 8] ^= 0x01;
    std::string hugeTrailer = compressed;
    putLE32(hugeTrailer, hugeTrailer.size() - 4, 0xFFFFFFF0);
    // One whole member and then more bytes: only the member is inflated.
    std::string shortAnnounced = compressed + "pad!";
    putLE32(shortAnnounced, shortAnnounced.size() - 4, static_cast<uint32_t>(container.size() + 1));
    std::string longAnnounced = compressed + "pad!";
    putLE32(longAnnounced, longAnnounced.size() - 4, static_cast<uint32_t>(container.size() - 1));

    const fs::path gz = dir / "x.bases.gz";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {badCrc, corrupted(1, gz)},      {"ab", corrupted(1, gz)},           {"", corrupted(1, gz)},
        {hugeTrailer, sizeMismatch(gz)}, {shortAnnounced, sizeMismatch(gz)}, {longAnnounced, corrupted(3, gz)},
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        writeFile(gz, bytes);
        EXPECT_THAT([&] { load(gz, CODES.size()); }, ThrowsMessage<InvalidFileError>(StrEq(message)));
    }
}

TEST(BasesTest, AnnouncedSizeIsBoundedByTheExpectedPolonyCount) {
    TempDir dir;
    // 2 MiB announced for 10 expected polonies is refused before it is
    // allocated; a real file of 100,000 polonies stays within its own bound.
    const std::vector<uint8_t> codes(100000, 2);
    const fs::path gz = dir / "big.bases.gz";
    writeFile(gz, gzip(std::string(1 << 21, 'a')));
    EXPECT_THAT([&] { load(gz, 10, 0, 0, 10); }, ThrowsMessage<InvalidFileError>(StrEq(sizeMismatch(gz))));
    writeFile(gz, gzip(basesFile(codes, std::vector<uint8_t>(codes.size(), 30))));
    EXPECT_EQ(load(gz, codes.size(), 0, 0, codes.size()).calls[NUM_CYCLES + CYCLE], 2);
}

TEST(BasesTest, ArchiveMemberOutsideTheArchiveFails) {
    TempDir dir;
    const fs::path zip = dir / "A01_C001.zip";
    writeFile(zip, ZipBuilder().add("B_TZ1_C001.bases.gz", gzip(basesFile(CODES, SCORES))).build());
    const uint64_t size = fs::file_size(zip);
    EXPECT_THAT([&] { load(zip, CODES.size(), size - 10, 20); },
                ThrowsMessage<InvalidFileError>(StrEq("Bases archive member at offset " + std::to_string(size - 10) +
                                                      " of size 20 exceeds the size of " + zip.string())));
    EXPECT_THROW(load(zip, CODES.size(), UINT64_MAX, 2), InvalidFileError);
}

TEST(BasesTest, MissingFilesAndUnknownExtensions) {
    TempDir dir;
    EXPECT_THAT([&] { load(dir / "none.txt", 1); },
                ThrowsMessage<MissingFileError>(StrEq("Basecalls file doesn't exist: " + (dir / "none.txt").string())));
    writeFile(dir / "x.bases.txt", basesFile(CODES, SCORES));
    EXPECT_THAT(
        [&] { load(dir / "x.bases.txt", 1); },
        ThrowsMessage<InvalidFileError>(StrEq("Unknown extension for bases file " + (dir / "x.bases.txt").string())));
    // Present but unreadable.
    fs::create_directories(dir / "d.bases.gz");
    EXPECT_THAT([&] { load(dir / "d.bases.gz", 1); },
                ThrowsMessage<InvalidFileError>(
                    StrEq("Failed to read compressed basecalls from " + (dir / "d.bases.gz").string())));
    fs::create_directories(dir / "d.bases");
    EXPECT_THAT([&] { load(dir / "d.bases", 1); },
                ThrowsMessage<InvalidFileError>(
                    StrEq("Failed to read magic number from binary file " + (dir / "d.bases").string())));
    writeFile(dir / "x.GZ", gzip(basesFile(CODES, SCORES)));
    EXPECT_THROW(load(dir / "x.GZ", CODES.size()), InvalidFileError); // extensions are case-sensitive
}

TEST(BasesTest, FourBitLayoutHoldsTwoCyclesPerByte) {
    TempDir dir;
    const int numCycles = 6;
    const int bytesPerPolony = 3;
    // Five polonies: the fifth has no call byte and is a no-call.
    writeFile(dir / "c4.bases", basesFile({2, 0, 3, 1, 1}, {30, 0, 20, 20, 20}));
    writeFile(dir / "c5.bases", basesFile({1, 1, 1, 1, 1}, {0, 25, 25, 0, 25}));
    std::vector<uint8_t> calls(5 * bytesPerPolony, 0);
    std::vector<uint8_t> scores(5 * numCycles, UNTOUCHED);
    Bases bases;
    bases.load(dir / "c4.bases", calls.data(), scores.data(), numCycles, 4, bytesPerPolony, true, 0, 0, 5);
    bases.load(dir / "c5.bases", calls.data(), scores.data(), numCycles, 5, bytesPerPolony, true, 0, 0, 5);
    EXPECT_EQ(calls[0 * bytesPerPolony + 2], 0x4F); // C4: code 2; C5: no-call
    EXPECT_EQ(calls[1 * bytesPerPolony + 2], 0xF2); // C4: no-call; C5: code 1
    EXPECT_EQ(calls[2 * bytesPerPolony + 2], 0x82);
    EXPECT_EQ(calls[3 * bytesPerPolony + 2], 0x2F);
    EXPECT_EQ(calls[4 * bytesPerPolony + 2], 0xFF);
    EXPECT_EQ(scores[0 * numCycles + 4], 30);
    EXPECT_EQ(scores[1 * numCycles + 5], 25);
    EXPECT_EQ(scores[4 * numCycles + 4], 0);
    EXPECT_EQ(scores[4 * numCycles + 5], 0);

    std::vector<uint8_t> noCalls(2 * bytesPerPolony, 0x12);
    Bases::loadNoCalls(noCalls.data(), bytesPerPolony, 1, 2, true);
    Bases::loadNoCalls(noCalls.data(), bytesPerPolony, 2, 2, false); // nothing in the 2-bit layout
    EXPECT_EQ(noCalls, (std::vector<uint8_t>{0x1F, 0x12, 0x12, 0x1F, 0x12, 0x12}));
}

TEST(BasesTest, CountersAccumulateOverFiles) {
    TempDir dir;
    writeFile(dir / "a.bases", basesFile({0, 1, 2, 3, 0}, {10, 20, 14, 15, 40}));
    std::vector<uint16_t> gc(5, 0);
    std::vector<uint16_t> belowPf(5, 0);
    std::vector<uint16_t> belowOwn(5, 0);
    const std::vector<uint8_t> thresholds = {11, 11, 11, 11, 11};
    Bases bases;
    bases.updatePFThresholdAndGCCount(dir / "a.bases", gc.data(), belowPf.data(), 0, 0, 5);
    bases.updateGCCount(dir / "a.bases", gc.data(), 0, 0, 5);
    bases.updatePFThreshold(dir / "a.bases", belowOwn.data(), thresholds.data(), 0, 0, 5);
    EXPECT_EQ(gc, (std::vector<uint16_t>{2, 0, 2, 0, 0}));      // C and G; the fifth has no call
    EXPECT_EQ(belowPf, (std::vector<uint16_t>{1, 0, 1, 0, 1})); // the uncalled fifth counts as score 0
    EXPECT_EQ(belowOwn, (std::vector<uint16_t>{1, 0, 0, 0, 1}));
}

TEST(BasesTest, FileNames) {
    EXPECT_EQ(Bases::getFilename("/run", "B", "T", 7, "2"),
              fs::path("/run/BaseCalling/BaseCalls/TZ2/B_TZ2_C007.bases.gz"));
    EXPECT_EQ(Bases::getFilename("/run", "B", "T", 1234, "2").filename(), "B_TZ2_C1234.bases.gz");
    EXPECT_EQ(Bases::getFilename("/run", "R1", "L1T1", 12), fs::path("/run/BaseCalls/L1T1/R1_L1T1_C012.bases.gz"));
}

} // namespace
} // namespace quillon::test

namespace quillon::test {
namespace {

// One cycle's calls and scores packed into index keys, as the demultiplexer
// reads them: the call in 2-bit field (cycles - 1 - cycle), the no-call bit
// at the same position.
struct PackedCycle {
    std::vector<uint32_t> keys;
    std::vector<uint16_t> noCalls;
};

PackedCycle pack(Bases& reader, const fs::path& file, uint64_t numPolonies, uint64_t offset = 0, uint64_t size = 0) {
    PackedCycle packed{std::vector<uint32_t>(numPolonies, 0), std::vector<uint16_t>(numPolonies, 0)};
    const Bases::CycleBlocks blocks = reader.readCycleBlocks(file, offset, size, numPolonies);
    Bases::addCycleToIndexKeys(file.string(), blocks, packed.keys.data(), packed.noCalls.data(), numPolonies,
                               NUM_CYCLES, CYCLE);
    return packed;
}

TEST(BasesTest, CyclesPackIntoIndexKeysAsTheLoadedCallsAndScoresWould) {
    TempDir dir;
    const std::string container = basesFile(CODES, SCORES, SUBTILES);
    writeFile(dir / "B_TZ1_C002.bases", container);
    writeFile(dir / "B_TZ1_C002.bases.gz", gzip(container));
    ZipBuilder zip;
    zip.add("TZ1/B_TZ1_C002.bases.gz", gzip(container));
    writeFile(dir / "A01_C002.zip", zip.build());
    // A larger file first, so the reused buffers are bigger than the next files.
    const std::vector<uint8_t> manyCodes(1001, 3);
    writeFile(dir / "large.bases.gz", gzip(basesFile(manyCodes, std::vector<uint8_t>(1001, 20))));

    const lumora::ZipArchiveStat stat((dir / "A01_C002.zip").string());
    const std::string member = "B_TZ1_C002.bases.gz";
    const Loaded loaded = load(dir / "B_TZ1_C002.bases", CODES.size(), 0, 0, CODES.size());
    const int field = NUM_CYCLES - 1 - CYCLE;
    Bases reader;
    const PackedCycle large = pack(reader, dir / "large.bases.gz", manyCodes.size());
    EXPECT_EQ(large.keys.front(), 3U << (2 * field));
    EXPECT_EQ(large.noCalls.back(), 1U << field); // 1001 is not a multiple of 4: the last polony has no call

    const std::vector<std::pair<std::string, PackedCycle>> forms = {
        {"loose", pack(reader, dir / "B_TZ1_C002.bases", CODES.size())},
        {"gzip", pack(reader, dir / "B_TZ1_C002.bases.gz", CODES.size())},
        {"zip member", pack(reader, dir / "A01_C002.zip", CODES.size(), stat.filename2DataOffset.at(member),
                            stat.filename2DataSize.at(member))},
    };
    for (const auto& [form, packed] : forms) {
        SCOPED_TRACE(form);
        for (size_t p = 0; p < CODES.size(); ++p) {
            SCOPED_TRACE(p);
            const uint8_t call = loaded.calls[p * NUM_CYCLES + CYCLE];
            const uint32_t code = call == UNTOUCHED ? 0U : call; // a call not in the file leaves the key alone
            EXPECT_EQ(packed.keys[p], code << (2 * field));
            EXPECT_EQ(packed.noCalls[p], loaded.scores[p * NUM_CYCLES + CYCLE] == 0 ? 1U << field : 0U);
        }
    }
}

TEST(BasesTest, PackingAddsTheWholeCycleBeforeReportingABadScore) {
    TempDir dir;
    writeFile(dir / "s.bases.gz", gzip(basesFile({0, 1, 2, 3}, {64, 0, 200, 10})));
    Bases reader;
    const Bases::CycleBlocks blocks = reader.readCycleBlocks(dir / "s.bases.gz", 0, 0, 4);
    std::vector<uint32_t> keys(4, 0);
    std::vector<uint16_t> noCalls(4, 0);
    EXPECT_THAT([&] { Bases::addCycleToIndexKeys("s", blocks, keys.data(), noCalls.data(), 4, 1, 0); },
                ThrowsMessage<InvalidFileError>(StrEq("Encountered invalid quality score (200) in s")));
    EXPECT_EQ(keys, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(noCalls, (std::vector<uint16_t>{0, 1, 0, 0}));
    // A cycle that does not fit a 16-cycle key, or a file of another polony count, is refused.
    EXPECT_THROW(Bases::addCycleToIndexKeys("s", blocks, keys.data(), noCalls.data(), 4, 17, 0), std::invalid_argument);
    EXPECT_THROW(Bases::addCycleToIndexKeys("s", blocks, keys.data(), noCalls.data(), 3, 1, 0), InvalidFileError);
}

} // namespace
} // namespace quillon::test
