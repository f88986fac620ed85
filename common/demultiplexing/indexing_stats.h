#pragma once

#include "common/demultiplexing/integer_hash.h"

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

// Assignment counters of one sample.
struct AssignedCounts {
    uint32_t perfectMatchCount = 0;
    uint32_t mismatchCount = 0;   // assigned with at least one mismatch
    uint32_t i1MismatchCount = 0; // ... with at least one in index read 1
    uint32_t i2MismatchCount = 0; // ... with at least one in index read 2
};

// An index read as the demultiplexer packed it. One read: the 32-bit key and
// its 16-bit no-call mask at the bottom. Two reads: read 1 in the upper and
// read 2 in the lower half of each field.
struct EncodedIndexRead {
    uint64_t idxRead = 0;
    uint32_t noCallMask = 0;

    bool operator==(const EncodedIndexRead& other) const {
        return idxRead == other.idxRead && noCallMask == other.noCallMask;
    }
};

struct EncodedIndexReadHash {
    size_t operator()(const EncodedIndexRead& read) const noexcept {
        const IntegerHash hash;
        return hash(read.idxRead ^ hash(read.noCallMask));
    }
};

struct UnassignedSequence {
    UnassignedSequence(std::string i1, std::string i2, uint32_t count)
        : count(count), i1Sequence(std::move(i1)), i2Sequence(std::move(i2)) {}

    uint32_t count;
    std::string i1Sequence;
    std::string i2Sequence;
};

// Statistics of one demultiplexing call: per-sample assignment counts and the
// index reads of the polonies that stayed unassigned. Filtered polonies are
// counted nowhere. No lock: one thread at a time.
class IndexingStats {
public:
    using UnassignedCountMap = absl::flat_hash_map<EncodedIndexRead, uint32_t, EncodedIndexReadHash>;

    static constexpr uint32_t DEFAULT_SAMPLE = 1;
    static constexpr int DEFAULT_NUM_SAMPLES = 2;
    // New unassigned reads are taken while the map holds at most this many
    // entries, so it ends with at most one more.
    static constexpr size_t MAX_UNASSIGNED_SEQUENCES = 100000;
    static constexpr uint32_t MAGIC_NUMBER = 0x44434D44; // "DMCD" in file order
    static constexpr int32_t VERSION = 1;
    // Bases of one index read that a 32-bit key and a 16-bit mask can hold.
    static constexpr int MAX_INDEX_LENGTH = 16;

    IndexingStats() = default;
    IndexingStats(int numSamples, int i1Len, int i2Len, const std::vector<char>& c2n);
    // Pass-through record: every polony that passes the filter is a perfect
    // match of the default sample.
    IndexingStats(int i1Len, int i2Len, int nPols, const uint8_t* filter, const std::vector<char>& c2n);

    // One-read form.
    void logFoundSample(uint32_t sampleID, int numMismatches, bool indexIsI1) {
        AssignedCounts& counts = sample2AssignedCount[sampleID];
        if (numMismatches == 0) {
            ++counts.perfectMatchCount;
            return;
        }
        if (indexIsI1) {
            ++counts.i1MismatchCount;
        } else {
            ++counts.i2MismatchCount;
        }
        ++counts.mismatchCount;
    }

    // Two-read form.
    void logFoundSample(uint32_t sampleID, int numMismatchesI1, int numMismatchesI2) {
        AssignedCounts& counts = sample2AssignedCount[sampleID];
        if (numMismatchesI1 == 0 && numMismatchesI2 == 0) {
            ++counts.perfectMatchCount;
            return;
        }
        if (numMismatchesI1 != 0) {
            ++counts.i1MismatchCount;
        }
        if (numMismatchesI2 != 0) {
            ++counts.i2MismatchCount;
        }
        ++counts.mismatchCount;
    }

    void logUnfoundSample(uint32_t noCallMask, uint64_t idxRead, bool hopped);
    // `logUnfoundSample` for each read in turn, none hopped: the map ends the
    // same. Into an empty map the reads are counted apart first and each
    // distinct one is inserted once, in the order of the map's hash.
    void logUnfoundSamples(const EncodedIndexRead* reads, size_t count);

    // The totals are summed once, on the first query, and never refreshed.
    void accumulateAssignedCounts();
    uint32_t numPoloniesPF();
    uint32_t numPoloniesAssigned();
    uint32_t numAssignedWithMismatch();
    uint32_t i1MismatchCount();
    uint32_t i2MismatchCount();

    // {index read 1, index read 2}, "N" where the no-call mask has a bit.
    std::vector<std::string> getSequenceString(uint64_t idxRead, uint32_t noCallMask) const;
    std::vector<std::string> getSequenceString(const EncodedIndexRead& encodedIndexRead) const;

    // Most frequent first; the order among equal counts is not defined.
    std::deque<UnassignedSequence> unassignedSequences(int64_t maxNumSequences) const;

    static std::filesystem::path getFilename(const std::filesystem::path& runFolder, const std::string& tile,
                                             const std::string& batch);
    void toBinary(const std::filesystem::path& filename) const;
    static std::shared_ptr<IndexingStats> fromBinary(const std::filesystem::path& filename);

    uint32_t unassignedCount = 0;
    uint32_t hoppedCount = 0;
    std::vector<AssignedCounts> sample2AssignedCount;
    UnassignedCountMap sequence2UnassignedCount;
    int i1Length = 0;
    int i2Length = 0;
    std::vector<char> channel2Nucleotide;
    bool assignedCountsAreAccumulated = false;
    AssignedCounts accumulatedAssignedCounts;

private:
    // One more occurrence of an unassigned read, counted while the map has room.
    void countUnfoundRead(const EncodedIndexRead& read);
};

} // namespace lumora
