#pragma once

#include "common/demultiplexing/index_key_table.h"
#include "common/demultiplexing/indexing_stats.h"
#include "common/demultiplexing/integer_hash.h"

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

// Assigns polonies to samples by their index reads. Every variant of every
// sample index within the mismatch tolerance is put into a hash table at
// construction, so a polony costs one look-up. Built once, then shared: `demux`
// is const, takes no lock and keeps all its state in the output it returns.
//
// Index keys pack 2 bits per base (C 0, A 1, G 2, T 3), first base most
// significant. Bit k of a mismatch or no-call mask is the base k places before
// the end of the index, matching 2-bit field k of the key.
class Demultiplexer {
public:
    struct Sample1R {
        uint16_t sampleID;
        uint16_t mask;
    };
    struct Sample2R {
        uint16_t sampleID;
        uint16_t mask1;
        uint16_t mask2;
    };
    struct Mismatch {
        uint32_t sample; // key of the variant
        uint16_t mask;   // positions where the variant differs from the index
    };
    struct Output {
        std::vector<uint16_t> sampleNumber; // one per polony, in input order
        std::shared_ptr<IndexingStats> stats;
    };

    static constexpr uint16_t FILTERED = 65535;
    static constexpr int MIN_NUM_SAMPLES = 2;
    static constexpr int MAX_INDEX_LENGTH = IndexingStats::MAX_INDEX_LENGTH;
    // Entry v: number of set bits of the 16-bit value v.
    static const std::array<uint32_t, 65536> BIT_SUM_TABLE;

    // `sampleIndices[s]` holds the keys "I1" and "I2" (empty text: the read is
    // not indexed); entry 0 is the unassigned slot and is never read.
    // `sampleNames` is parallel to it.
    Demultiplexer(const std::vector<std::map<std::string, std::string>>& sampleIndices,
                  const std::vector<std::string>& sampleNames, const std::vector<char>& channel2Nuc, int lane,
                  bool sampleIndexesAreSpecified, int i1MismatchTol, int i2MismatchTol, bool noPHILogs);

    // One index read. `calls` and `scores` hold one byte per polony and index
    // cycle, polony-major; a score of 0 is a no-call. `filter` holds one byte
    // per polony, non-zero when it passes. In pass-through mode calls and
    // scores are not read and may be null.
    std::shared_ptr<Output> demux(const uint8_t* calls, const uint8_t* scores, const uint8_t* filter,
                                  int numPolonies) const;

    // The single-read `demux` on index reads already packed per polony, as
    // `int32Key` and `getNoCallMask` pack them: one key and one no-call mask
    // per polony, so that a reader can build them cycle by cycle.
    std::shared_ptr<Output> demuxKeys(const uint32_t* keys, const uint16_t* noCallMasks, const uint8_t* filter,
                                      int numPolonies) const;

    // Two index reads, each in its own polony-major arrays.
    std::shared_ptr<Output> demux(const uint8_t* calls1, const uint8_t* calls2, const uint8_t* scores1,
                                  const uint8_t* scores2, const uint8_t* filter, int numPolonies) const;

    const uint16_t UNASSIGNED;
    const uint16_t DEFAULT_SAMPLE;
    const int NUM_SAMPLES;
    const int I1_MISMATCH_TOL;
    const int I2_MISMATCH_TOL;

    int getNumIndexReads() const { return numIndexReads; }
    // Length of the first index read (0 when it is not indexed).
    int getNumCyclesI1() const { return numCyclesI1; }

private:
    using OneReadTable = absl::flat_hash_map<uint32_t, Sample1R, IntegerHash>;
    using TwoReadTable = absl::flat_hash_map<uint64_t, Sample2R, IntegerHash>;
    using SingleIndexTable = absl::flat_hash_map<uint64_t, Sample1R, IntegerHash>;

    void initOneReadTable(const std::vector<std::map<std::string, std::string>>& sampleIndices,
                          const std::vector<std::string>& sampleNames, int lane);
    void initTwoReadTable(const std::vector<std::map<std::string, std::string>>& sampleIndices,
                          const std::vector<std::string>& sampleNames, int lane);
    void fillOneReadTable(const std::vector<Mismatch>& variants, uint16_t sample,
                          const std::vector<std::string>& sampleNames, int lane);
    std::vector<Mismatch> genMismatches(const std::string& sample, int len, int mismatchTol) const;
    void genMismatchesRecurse(uint32_t sample, int len, int mismatchTol, int idx, uint16_t mismatchMask,
                              std::vector<Mismatch>& variants) const;
    bool throwIfSampleCollision(std::string sampleName1, std::string sampleName2, int lane, bool suppressWarning) const;
    std::shared_ptr<Output> passThrough(const uint8_t* filter, int numPolonies) const;
    // The argument checks of a single-read call; a pass-through output when
    // the indexes are not specified, else null.
    std::shared_ptr<Output> checkOneReadCall(const uint8_t* filter, int numPolonies) const;
    // The single-read loop; `readBlock(first, count, keyBuffer, noCallBuffer)`
    // gives the keys and no-call masks of `count` polonies from `first`, in
    // the buffers (room for `count`) or where they already are.
    template <typename ReadBlock>
    std::shared_ptr<Output> demuxOneRead(const uint8_t* filter, int numPolonies, ReadBlock readBlock) const;

    static uint32_t int32Key(const std::string& sequence);
    static uint32_t int32Key(const uint8_t* calls, int numCycles) {
        uint32_t key = 0;
        for (int c = 0; c < numCycles; ++c) {
            // Codes are 0-3; the mask keeps a stray value inside its own field.
            key = (key << 2) + (calls[c] & 3U);
        }
        return key;
    }
    static uint16_t getNoCallMask(const uint8_t* scores, int numCycles) {
        uint32_t mask = 0;
        for (int c = 0; c < numCycles; ++c) {
            mask = (mask << 1) | (scores[c] == 0 ? 1U : 0U);
        }
        return static_cast<uint16_t>(mask);
    }
    uint16_t getNoCallMaskI1(const uint8_t* scores1) const { return getNoCallMask(scores1, numCyclesI1); }
    uint16_t getNoCallMaskI2(const uint8_t* scores2) const { return getNoCallMask(scores2, numCyclesI2); }
    static int uint16BitSum(uint32_t value) { return static_cast<int>(BIT_SUM_TABLE[value & 0xFFFFU]); }

    int numCyclesI1 = 0;
    int numCyclesI2 = 0;
    int numIndexReads = 0;
    bool useI1 = false;
    bool doDemux;
    bool noPHILogs;
    std::vector<char> channel2Nucleotide;
    OneReadTable demuxTable1R;
    // `demuxTable1R` again, each entry as sampleID + (mask << 16), for the
    // look-up of every polony.
    IndexKeyTable keyTable1R;
    TwoReadTable demuxTable2R;
    SingleIndexTable index1ToSample;
    SingleIndexTable index2ToSample;
};

} // namespace lumora
