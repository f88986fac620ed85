#include "common/demultiplexing/unassigned_read_tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>
#include <vector>

using lumora::EncodedIndexRead;
using lumora::UnassignedReadTally;

namespace {

using Counts = std::map<std::tuple<uint64_t, uint32_t>, uint32_t>;

// The rule of the unassigned-read map, one read at a time: a read already
// counted counts again, a new one is taken while fewer than `maxDistinct`
// reads are held.
Counts referenceCounts(const std::vector<EncodedIndexRead>& reads, size_t maxDistinct, Counts counts = {}) {
    for (const EncodedIndexRead& read : reads) {
        const auto key = std::make_tuple(read.idxRead, read.noCallMask);
        const auto found = counts.find(key);
        if (found != counts.end()) {
            ++found->second;
        } else if (counts.size() < maxDistinct) {
            counts.emplace(key, 1);
        }
    }
    return counts;
}

struct Workload {
    const char* what;
    size_t numReads;
    // Reads are drawn from this many distinct values, so the smaller it is
    // the more they repeat.
    uint64_t numValues;
    // Two index reads: keys and masks beyond one read's 32 and 16 bits.
    bool twoReads;
};

std::vector<EncodedIndexRead> makeReads(const Workload& workload, std::mt19937_64& random) {
    std::vector<EncodedIndexRead> reads;
    std::uniform_int_distribution<uint64_t> value(0, workload.numValues - 1);
    for (size_t i = 0; i < workload.numReads; ++i) {
        // A value spread over the key's 24 bits of 12 bases and a few masks.
        const uint64_t v = value(random);
        EncodedIndexRead read;
        read.idxRead = (v * 0x9E3779B97F4A7C15ULL) >> 40;
        read.noCallMask = static_cast<uint32_t>(v % 3 == 0 ? (v >> 5) % 4096 : 0);
        if (workload.twoReads) {
            read.idxRead |= (v % 7) << 40;
            read.noCallMask |= static_cast<uint32_t>(v % 5) << 16;
        }
        reads.push_back(read);
    }
    return reads;
}

const std::vector<Workload> WORKLOADS = {
    {"no reads", 0, 1, false},
    {"one read", 1, 1, false},
    {"one read repeated", 1000, 1, false},
    {"all distinct", 4000, uint64_t{1} << 40, false},
    {"heavy repeats", 4000, 50, false},
    {"some repeats", 8000, 5000, false},
    {"two reads", 4000, 2000, true},
};

} // namespace

TEST(UnassignedReadTallyTest, CountsAsTheMapRuleDoesBelowAndAcrossTheLimit) {
    std::mt19937_64 random(2025);
    UnassignedReadTally tally;
    for (const Workload& workload : WORKLOADS) {
        const std::vector<EncodedIndexRead> reads = makeReads(workload, random);
        for (const size_t maxDistinct : {size_t{0}, size_t{1}, size_t{37}, size_t{3000}, reads.size() + 1}) {
            SCOPED_TRACE(std::string(workload.what) + ", at most " + std::to_string(maxDistinct));
            Counts counts;
            for (const UnassignedReadTally::Entry& entry : tally.count(reads.data(), reads.size(), maxDistinct)) {
                ASSERT_TRUE(
                    counts.emplace(std::make_tuple(entry.read.idxRead, entry.read.noCallMask), entry.count).second);
            }
            EXPECT_EQ(counts, referenceCounts(reads, maxDistinct));
        }
    }
}

// The bits of the map's hash that choose a read's place.
uint64_t place(const EncodedIndexRead& read) {
    return (lumora::EncodedIndexReadHash{}(read) >> 7) & 0xFFFF;
}

// Over the limit the map is filled in the order of its places, then of the
// reads: the same order whether the reads fit one index read or not.
TEST(UnassignedReadTallyTest, OverTheLimitComesInPlaceThenReadOrder) {
    std::mt19937_64 random(99);
    UnassignedReadTally tally;
    for (const Workload& workload : WORKLOADS) {
        const std::vector<EncodedIndexRead> reads = makeReads(workload, random);
        for (const size_t maxDistinct : {size_t{1}, size_t{37}, size_t{3000}}) {
            if (reads.size() <= maxDistinct) {
                continue;
            }
            SCOPED_TRACE(std::string(workload.what) + ", at most " + std::to_string(maxDistinct));
            const auto& entries = tally.count(reads.data(), reads.size(), maxDistinct);
            for (size_t i = 1; i < entries.size(); ++i) {
                const EncodedIndexRead& a = entries[i - 1].read;
                const EncodedIndexRead& b = entries[i].read;
                EXPECT_LT(std::make_tuple(place(a), a.idxRead, a.noCallMask),
                          std::make_tuple(place(b), b.idxRead, b.noCallMask));
            }
        }
    }
}

// Many distinct reads in one place of the map, each several times and in no
// order: sorting them within their place takes more moves than its budget,
// and the counts must not change for it, nor, over the limit, which reads
// occur first.
TEST(UnassignedReadTallyTest, CountsReadsCrowdedIntoOnePlaceOfTheMap) {
    const EncodedIndexRead first{0, 0};
    std::vector<EncodedIndexRead> crowded{first};
    for (uint64_t key = 1; crowded.size() < 16; ++key) {
        const EncodedIndexRead read{key, 0};
        if (place(read) == place(first)) {
            crowded.push_back(read);
        }
    }
    std::vector<EncodedIndexRead> reads;
    for (int copy = 0; copy < 4; ++copy) {
        reads.insert(reads.end(), crowded.begin(), crowded.end());
    }
    for (uint64_t key = 1; key <= 5; ++key) {
        reads.push_back({key << 20, 1});
    }
    std::mt19937_64 random(7);
    std::shuffle(reads.begin(), reads.end(), random);

    UnassignedReadTally tally;
    for (const size_t maxDistinct : {reads.size(), size_t{10}}) {
        SCOPED_TRACE("at most " + std::to_string(maxDistinct));
        Counts counts;
        for (const UnassignedReadTally::Entry& entry : tally.count(reads.data(), reads.size(), maxDistinct)) {
            ASSERT_TRUE(counts.emplace(std::make_tuple(entry.read.idxRead, entry.read.noCallMask), entry.count).second);
        }
        EXPECT_EQ(counts, referenceCounts(reads, maxDistinct));
        EXPECT_EQ(counts.size(), std::min(maxDistinct, crowded.size() + 5));
    }
}
