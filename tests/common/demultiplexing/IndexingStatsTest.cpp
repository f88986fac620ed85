/*
 * Tests the record that counts how index reads were assigned to samples, from logging to its
 * binary file. Found reads raise per-sample counts, while unfound ones go into a map of limited
 * size keyed by encoded read and no-call mask. Assigned totals are summed once and then kept, so
 * logging has to come before the first query or the explicit accumulation. The file tests start
 * from one small record whose known layout gives the byte offsets at which they cut or patch it.
 */
#include "common/demultiplexing/indexing_stats.h"

#include "common/utils/errors.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using lumora::AssignedCounts;
using lumora::EncodedIndexRead;
using lumora::IndexingStats;
using quillon::test::TempDir;

namespace {

// The position of a letter is its 2-bit code: C is 0, A is 1, G is 2 and T is 3. The letters in
// keyOf must keep this order.
const std::vector<char> CHANNELS = {'C', 'A', 'G', 'T'};

// Key of a sequence over C, A, G, T, first base most significant.
uint64_t keyOf(const std::string& sequence) {
    const std::string letters = "CAGT";
    uint64_t key = 0;
    for (const char base : sequence) {
        // Each base shifts the key by two bits: GAT is 2, 1, 3, so the key goes 2, 9, 39. Other
        // letters are not allowed, as find would return npos and set all bits.
        key = (key << 2) | letters.find(base);
    }
    return key;
}

// Returns the message of the exception thrown, or "no error", so that an action that does not
// throw fails the caller's comparison of messages.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Used inside EXPECT_TRUE, because the templates behind EXPECT_EQ would not find an operator
// declared in this unnamed namespace.
bool operator==(const AssignedCounts& a, const AssignedCounts& b) {
    return a.perfectMatchCount == b.perfectMatchCount && a.mismatchCount == b.mismatchCount &&
           a.i1MismatchCount == b.i1MismatchCount && a.i2MismatchCount == b.i2MismatchCount;
}

// A small record with every field set: four channel letters, two samples and
// one unassigned read; its file is 68 + 4 + 32 + 20 = 124 bytes.
IndexingStats smallRecord() {
    IndexingStats stats(2, 6, 0, CHANNELS);
    stats.sample2AssignedCount[1] = {5, 2, 2, 0};
    // Mask 0x3 marks the last two bases as no-calls, so this entry differs from a GATTAC read with
    // mask 0.
    stats.logUnfoundSample(0x3, keyOf("GATTAC"), false);
    stats.hoppedCount = 7;
    // Has to follow the assignment of the sample counts, which it sums into the totals written to
    // the file.
    stats.accumulateAssignedCounts();
    return stats;
}

} // namespace

TEST(IndexingStatsTest, UnassignedMapStopsTakingNewReadsAtItsLimit) {
    IndexingStats stats(2, 12, 0, CHANNELS);
    const uint64_t limit = IndexingStats::MAX_UNASSIGNED_SEQUENCES;
    // The bound is inclusive, so limit + 1 different reads are logged and all of them are kept.
    // The map refuses new reads only from that size on.
    for (uint64_t key = 0; key <= limit; ++key) {
        stats.logUnfoundSample(0, key, false);
    }
    EXPECT_EQ(stats.sequence2UnassignedCount.size(), limit + 1);
    stats.logUnfoundSample(0, 0, false); // a read already in the map keeps counting
    // A refused read is missing from the map but still raises the unassigned count and, with the
    // flag true, the hopped count.
    stats.logUnfoundSample(0, limit + 1, true);
    stats.logUnfoundSample(1, 0, false); // same key, other no-calls: a new read
    EXPECT_EQ(stats.sequence2UnassignedCount.size(), limit + 1);
    EXPECT_EQ(stats.sequence2UnassignedCount.at(EncodedIndexRead{0, 0}), 2u);
    EXPECT_EQ(stats.sequence2UnassignedCount.count(EncodedIndexRead{limit + 1, 0}), 0u);
    // The loop logged limit + 1 reads and three more followed, whether or not the map took them.
    EXPECT_EQ(stats.unassignedCount, limit + 4);
    EXPECT_EQ(stats.hoppedCount, 1u);
}

TEST(IndexingStatsTest, UnassignedReadsLoggedTogetherEndAsLoggedOneByOne) {
    // Repeated reads before and after the map fills, new ones refused once it is full.
    std::vector<EncodedIndexRead> reads;
    const uint64_t limit = IndexingStats::MAX_UNASSIGNED_SEQUENCES;
    for (uint64_t key = 0; key < limit + 50; ++key) {
        reads.push_back({key, static_cast<uint32_t>(key % 3)});
        if (key % 7 == 0) {
            // The mask is derived from key / 2 just as it was when that key was first pushed, so
            // the pair is an exact repeat: key 14 adds {7, 1} again.
            reads.push_back({key / 2, static_cast<uint32_t>((key / 2) % 3)}); // seen before, or refused later
        }
    }
    reads.push_back({3, 0});
    // This key lies beyond those that filled the map, so it tests a refusal at the very end of the
    // batch.
    reads.push_back({limit + 40, 1});
    IndexingStats oneByOne(2, 12, 0, CHANNELS);
    for (const EncodedIndexRead& read : reads) {
        // The method takes the mask first, while EncodedIndexRead holds the read first.
        oneByOne.logUnfoundSample(read.noCallMask, read.idxRead, false);
    }
    IndexingStats together(2, 12, 0, CHANNELS);
    // The batch call has no hopped flag, so the hopped count must stay 0.
    together.logUnfoundSamples(reads.data(), reads.size());
    EXPECT_EQ(together.unassignedCount, oneByOne.unassignedCount);
    EXPECT_EQ(together.hoppedCount, 0u);
    EXPECT_EQ(together.sequence2UnassignedCount, oneByOne.sequence2UnassignedCount);
    EXPECT_EQ(together.sequence2UnassignedCount.size(), limit + 1);
}

TEST(IndexingStatsTest, FoundSamplesAreCountedByWhereTheyMismatch) {
    struct Case {
        const char* what;
        std::function<void(IndexingStats&)> log;
        AssignedCounts expected;
    };
    // The type of the last argument picks the overload: a bool means one index read and tells
    // whether it is read 1, an int is the mismatch count of read 2. Expected values are perfect,
    // mismatched, read 1 mismatched and read 2 mismatched. They count reads, not bases, so two
    // mismatches in read 1 still add 1, and a read with mismatches in both adds 1 to each of the
    // last three.
    const std::vector<Case> cases = {
        {"one read, exact", [](IndexingStats& s) { s.logFoundSample(1, 0, true); }, {1, 0, 0, 0}},
        {"one read, two mismatches in read 1", [](IndexingStats& s) { s.logFoundSample(1, 2, true); }, {0, 1, 1, 0}},
        {"one read, a mismatch in read 2", [](IndexingStats& s) { s.logFoundSample(1, 1, false); }, {0, 1, 0, 1}},
        {"two reads, exact", [](IndexingStats& s) { s.logFoundSample(1, 0, 0); }, {1, 0, 0, 0}},
        {"two reads, read 1 only", [](IndexingStats& s) { s.logFoundSample(1, 1, 0); }, {0, 1, 1, 0}},
        {"two reads, read 2 only", [](IndexingStats& s) { s.logFoundSample(1, 0, 2); }, {0, 1, 0, 1}},
        {"two reads, both", [](IndexingStats& s) { s.logFoundSample(1, 1, 1); }, {0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IndexingStats stats(3, 4, 4, CHANNELS);
        c.log(stats);
        EXPECT_TRUE(stats.sample2AssignedCount[1] == c.expected);
        // Sample 2 is never logged, which shows that counts do not spill into another sample.
        EXPECT_TRUE(stats.sample2AssignedCount[2] == AssignedCounts{});
    }
}

TEST(IndexingStatsTest, PassThroughRecordCountsPassingPoloniesAsPerfectMatches) {
    const std::vector<uint8_t> filter = {1, 0, 1, 1, 0};
    // Three of the five filter flags are 1, and those polonies become the perfect matches; the
    // other two are not counted at all.
    IndexingStats stats(8, 0, 5, filter.data(), CHANNELS);
    EXPECT_EQ(stats.sample2AssignedCount.size(), 2u);
    EXPECT_EQ(stats.numPoloniesPF(), 3u);
    EXPECT_EQ(stats.numPoloniesAssigned(), 3u);
    EXPECT_EQ(stats.numAssignedWithMismatch(), 0u);
}

TEST(IndexingStatsTest, TotalsKeepTheirFirstValues) {
    IndexingStats stats(3, 4, 0, CHANNELS);
    stats.logFoundSample(1, 0, true);
    stats.logFoundSample(2, 1, true);
    stats.logUnfoundSample(0, 5, false);
    // This first query fixes the assigned totals: one perfect, one mismatched, plus one unassigned
    // makes 3. The read logged after it no longer changes them.
    EXPECT_EQ(stats.numPoloniesPF(), 3u);
    stats.logFoundSample(2, 1, true);
    EXPECT_EQ(stats.numPoloniesPF(), 3u);
    EXPECT_EQ(stats.numPoloniesAssigned(), 2u);
    EXPECT_EQ(stats.numAssignedWithMismatch(), 1u);
    EXPECT_EQ(stats.i1MismatchCount(), 1u);
    EXPECT_EQ(stats.i2MismatchCount(), 0u);
}

TEST(IndexingStatsTest, DecodesReadsWithNoCallsAsN) {
    struct Case {
        int i1Length;
        int i2Length;
        uint64_t idxRead;
        uint32_t noCallMask;
        std::string read1;
        std::string read2;
    };
    // The lowest mask bit belongs to the last base. Key 75 is 1 * 64 + 0 * 16 + 2 * 4 + 3, so
    // ACGT, and mask 2 turns the third base into N. With two reads, read 1 takes the upper 32 bits
    // of the key and the upper 16 of the mask; mask 0x80000001 therefore hits the first base of
    // read 1 and the last of read 2.
    const std::vector<Case> cases = {
        {4, 0, 75, 2, "ACNT", ""},
        {3, 0, 0, 0, "CCC", ""},
        {0, 3, 0, 0, "", "CCC"},
        {6, 0, keyOf("GATTAC"), 0x21, "NATTAN", ""},
        {16, 0, 0xFFFFFFFF, 0, std::string(16, 'T'), ""},
        {16, 0, 0xFFFFFFFF, 0x8000, "N" + std::string(15, 'T'), ""},
        {2, 2, (keyOf("AC") << 32) | keyOf("GT"), (0x1U << 16) | 0x2U, "AN", "NT"},
        {3, 5, (keyOf("GAT") << 32) | keyOf("TACAG"), 0, "GAT", "TACAG"},
        {16, 16, (keyOf("ACGTACGTACGTACGT") << 32) | keyOf("TTTTGGGGCCCCAAAA"), 0x80000001, "NCGTACGTACGTACGT",
         "TTTTGGGGCCCCAAAN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read1 + "/" + c.read2);
        const IndexingStats stats(2, c.i1Length, c.i2Length, CHANNELS);
        EXPECT_EQ(stats.getSequenceString(c.idxRead, c.noCallMask), (std::vector<std::string>{c.read1, c.read2}));
        EXPECT_EQ(stats.getSequenceString(EncodedIndexRead{c.idxRead, c.noCallMask}),
                  (std::vector<std::string>{c.read1, c.read2}));
    }
}

TEST(IndexingStatsTest, MostFrequentUnassignedSequencesComeFirst) {
    IndexingStats stats(2, 4, 0, CHANNELS);
    // The counts all differ, so the expected order does not depend on how ties are broken.
    const std::vector<std::pair<std::string, int>> reads = {{"AAAA", 3}, {"CCCC", 9}, {"GGGG", 1}, {"TTTT", 5}};
    for (const auto& [read, count] : reads) {
        for (int i = 0; i < count; ++i) {
            stats.logUnfoundSample(0, keyOf(read), false);
        }
    }
    const auto top = stats.unassignedSequences(3);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].i1Sequence, "CCCC");
    EXPECT_EQ(top[0].count, 9u);
    EXPECT_EQ(top[1].i1Sequence, "TTTT");
    EXPECT_EQ(top[2].i1Sequence, "AAAA");
    EXPECT_EQ(top[2].count, 3u);
    // Asking for more than there are returns all four; zero or a negative number returns none.
    EXPECT_EQ(stats.unassignedSequences(10).size(), 4u);
    EXPECT_TRUE(stats.unassignedSequences(0).empty());
    EXPECT_TRUE(stats.unassignedSequences(-1).empty());
}

TEST(IndexingStatsTest, FileNameIsKeptInsideTheStatisticsFolder) {
    EXPECT_EQ(IndexingStats::getFilename("/run", "T01", "B1"), "/run/IndexingStats/T01_B1.indexingstats");
    // Names containing a slash are refused, as they could lead the path out of the folder.
    EXPECT_THROW(IndexingStats::getFilename("/run", "../../etc/T01", "B1"), std::runtime_error);
    EXPECT_THROW(IndexingStats::getFilename("/run", "T01", "B1/x"), std::runtime_error);
}

TEST(IndexingStatsTest, BinaryFileRoundTrips) {
    TempDir dir;
    IndexingStats stats = smallRecord();
    // The small record holds this key with mask 0x3, so mask 0 makes a second entry. The next read
    // makes a third and raises the hopped count from 7 to 8.
    stats.logUnfoundSample(0, keyOf("GATTAC"), false);
    stats.logUnfoundSample(0, keyOf("CCCCCC"), true);
    const auto path = IndexingStats::getFilename(dir.path(), "T01", "B1");
    stats.toBinary(path); // makes the IndexingStats folder

    const std::string bytes = quillon::test::readFile(path);
    // An entry takes 16 bytes, 8 for the read, 4 for the mask and 4 for the count. The other 4 of
    // its 20 are zeros gathered at the end of the file, 12 for three entries.
    EXPECT_EQ(bytes.size(), 68u + 4u + 16u * 2u + 20u * 3u);
    EXPECT_EQ(bytes.substr(0, 4), "DMCD");
    EXPECT_EQ(bytes.substr(bytes.size() - 12), std::string(12, '\0'));

    const auto loaded = IndexingStats::fromBinary(path);
    EXPECT_EQ(loaded->i1Length, 6);
    EXPECT_EQ(loaded->i2Length, 0);
    EXPECT_EQ(loaded->channel2Nucleotide, CHANNELS);
    EXPECT_TRUE(loaded->assignedCountsAreAccumulated);
    EXPECT_TRUE(loaded->accumulatedAssignedCounts == stats.accumulatedAssignedCounts);
    EXPECT_EQ(loaded->unassignedCount, 3u);
    EXPECT_EQ(loaded->hoppedCount, 8u);
    ASSERT_EQ(loaded->sample2AssignedCount.size(), 2u);
    EXPECT_TRUE(loaded->sample2AssignedCount[1] == stats.sample2AssignedCount[1]);
    EXPECT_EQ(loaded->sequence2UnassignedCount, stats.sequence2UnassignedCount);
    // The cached totals come back as written, not recomputed.
    EXPECT_EQ(loaded->numPoloniesPF(), 5u + 2u + 3u);

    // Writing again replaces the file.
    IndexingStats().toBinary(path);
    // An empty record has no letters, samples or entries, which leaves the fixed 68 bytes. A
    // longer remainder would mean the old contents were not cut off.
    EXPECT_EQ(quillon::test::readFile(path).size(), 68u);
}

TEST(IndexingStatsTest, ReadingACutFileNamesTheFirstMissingField) {
    TempDir dir;
    const auto whole = dir / "whole.indexingstats";
    smallRecord().toBinary(whole);
    const std::string bytes = quillon::test::readFile(whole);
    ASSERT_EQ(bytes.size(), 124u);

    // Each length is the offset where the named field starts, except 2, which stops inside the
    // magic number. Sample records take 16 bytes from offset 64, so the last field of sample 1
    // starts at 64 + 16 + 12 = 92.
    const std::vector<std::pair<size_t, std::string>> cuts = {
        {0, "MAGIC_NUMBER"},
        {2, "MAGIC_NUMBER"},
        {4, "VERSION"},
        {8, "i1Length"},
        {12, "i2Length"},
        {16, "channel2Nucleotide size"},
        {28, "assignedCountsAreAccumulated"},
        {32, "perfectMatchCount"},
        {36, "mismatchCount"},
        {40, "i1MismatchCount"},
        {44, "i2MismatchCount"},
        {48, "unassignedCount"},
        {52, "hoppedCount"},
        {56, "assigned Count"},
        {64, "sample2Assigned-perfectMatchCount-0"},
        {84, "sample2Assigned-mismatchCount-1"},
        {92, "sample2Assigned-i2MismatchCount-1"},
        {96, "Unassigned count"},
        {104, "idxRead"},
        {112, "noCallMask"},
        {116, "count"},
    };
    for (const auto& [length, field] : cuts) {
        SCOPED_TRACE(field);
        const auto cut = dir / ("cut" + std::to_string(length));
        quillon::test::writeFile(cut, bytes.substr(0, length));
        try {
            IndexingStats::fromBinary(cut);
            ADD_FAILURE() << "no error";
        } catch (const lumora::InvalidFileError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Error unpacking Indexing stats file " + cut.string() + " Context: " + field);
        }
    }

    // The trailing zeros are not needed.
    const auto noPadding = dir / "nopadding";
    // The single entry ends at byte 120, so this drops just its 4 zero bytes.
    quillon::test::writeFile(noPadding, bytes.substr(0, 120));
    EXPECT_EQ(IndexingStats::fromBinary(noPadding)->sequence2UnassignedCount.size(), 1u);
}

TEST(IndexingStatsTest, RejectsFilesWithBadHeadersOrCounts) {
    TempDir dir;
    const auto whole = dir / "whole.indexingstats";
    smallRecord().toBinary(whole);
    const std::string bytes = quillon::test::readFile(whole);

    // Overwrites as many bytes as the replacement has, so the file keeps its size and later fields
    // their offsets.
    auto patched = [&](size_t offset, const std::string& replacement) {
        std::string copy = bytes;
        copy.replace(offset, replacement.size(), replacement);
        return copy;
    };
    // Lowest byte first, as the file stores numbers: 1000 is 0x3E8 and becomes E8 03 followed by
    // zeros up to the width.
    auto little = [](uint64_t value, size_t width) {
        std::string out;
        for (size_t i = 0; i < width; ++i) {
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
        return out;
    };
    struct Case {
        const char* what;
        std::string contents;
        std::string message; // after the file name
    };
    // Offsets follow the field order of the cut test. A 32-bit key holds 16 bases at two bits
    // each, so length 17 is refused; 0xFFFFFFFF reads as -1 in a signed 32-bit field.
    const std::vector<Case> cases = {
        {"other magic", patched(0, "DMCX"), ": bad MAGIC_NUMBER"},
        {"other version", patched(4, little(2, 4)), ": unsupported version"},
        {"letters past the end", patched(16, little(1000, 8)), ": channel2Nucleotide"},
        {"too few letters to decode", patched(16, little(2, 8)), ": channel2Nucleotide"},
        {"read 1 longer than a key", patched(8, little(17, 4)), ": i1Length"},
        {"negative read 2 length", patched(12, little(0xFFFFFFFF, 4)), ": i2Length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "patched";
        quillon::test::writeFile(file, c.contents);
        EXPECT_EQ(errorOf([&] { IndexingStats::fromBinary(file); }),
                  "Failed to load Indexing Stats file " + file.string() + c.message);
    }

    // A sample count far beyond the file fails on the first record that is
    // not there, without reserving room for the rest.
    const auto huge = dir / "huge";
    // The bytes after sample 1 are then read as more samples. Sample 3 starts at 64 + 3 * 16 =
    // 112, and its fourth field would start at 124, the end of the file.
    quillon::test::writeFile(huge, patched(56, little(uint64_t{1} << 60, 8)));
    EXPECT_EQ(errorOf([&] { IndexingStats::fromBinary(huge); }),
              "Error unpacking Indexing stats file " + huge.string() + " Context: sample2Assigned-i2MismatchCount-3");

    // Of two entries with one key, the first wins.
    std::string twice =
        bytes.substr(0, 96) + little(2, 8) + bytes.substr(104, 16) + bytes.substr(104, 12) + little(99, 4);
    const auto duplicate = dir / "duplicate";
    quillon::test::writeFile(duplicate, twice);
    const auto loaded = IndexingStats::fromBinary(duplicate);
    ASSERT_EQ(loaded->sequence2UnassignedCount.size(), 1u);
    EXPECT_EQ(loaded->sequence2UnassignedCount.begin()->second, 1u);
}

TEST(IndexingStatsTest, FileErrorsUseTheirKinds) {
    TempDir dir;
    const auto missing = dir / "missing.indexingstats";
    try {
        IndexingStats::fromBinary(missing);
        ADD_FAILURE() << "no error";
    } catch (const lumora::MissingFileError& e) {
        EXPECT_EQ(std::string(e.what()), "IndexingStats file '" + missing.string() + "' does not exist: ");
    }

    // A directory exists but cannot be read as a record, so it counts as invalid rather than
    // missing.
    EXPECT_THROW(IndexingStats::fromBinary(dir.path()), lumora::InvalidFileError);

    // Only one missing directory level is created.
    const auto deep = dir / "a/b/T_B.indexingstats";
    try {
        smallRecord().toBinary(deep);
        ADD_FAILURE() << "no error";
    } catch (const lumora::MissingFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to create directory " + (dir / "a/b").string() + ": No such file or directory");
    }

    // A write that cannot happen is reported with the system's reason, not passed over.
    std::filesystem::create_directory(dir / "taken");
    EXPECT_EQ(errorOf([&] { smallRecord().toBinary(dir / "taken"); }),
              "Failed to write IndexingStats file " + (dir / "taken").string() + ": Is a directory");
    // The Linux device /dev/full can be opened but refuses written data, so this covers a failure
    // after a successful open.
    EXPECT_EQ(errorOf([&] { smallRecord().toBinary("/dev/full"); }),
              "Failed to write IndexingStats file /dev/full: No space left on device");
}
