#pragma once

#include "common/demultiplexing/indexing_stats.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumora {

// Counts a list of unassigned reads as a map that takes a new read only while
// it holds fewer than `maxDistinct` reads would: every distinct read with the
// number of its occurrences, but of more than `maxDistinct` distinct reads only
// the `maxDistinct` that occur first. The reads are sorted instead of looked
// up one by one, and the result comes in the order of the map's hash (the
// bits that choose a read's place in the map), so that filling the map walks
// its memory forwards instead of at random.
//
// An object keeps its buffers from call to call; the result is valid until
// the next call.
class UnassignedReadTally {
public:
    struct Entry {
        EncodedIndexRead read;
        uint32_t count = 0;
    };

    const std::vector<Entry>& count(const EncodedIndexRead* reads, size_t numReads, size_t maxDistinct);

private:
    struct Record {
        EncodedIndexRead read;
        uint32_t order = 0; // position in the input
        uint32_t slot = 0;
    };

    // The common case, one index read and no more distinct reads than the
    // map takes: each read packed with its slot into 64 bits, so that equal
    // reads are equal numbers. False, having done nothing, when a read does
    // not fit.
    bool countPacked(const EncodedIndexRead* reads, size_t numReads);
    // More reads than the map takes, each of one index read: packed as in
    // countPacked (in the general path's order) with its input position, so
    // that the first occurrence of each distinct read is known. False,
    // having done nothing useful, when a read does not fit.
    bool countPackedWithFirstOrders(const EncodedIndexRead* reads, size_t numReads);
    // The distinct reads and their counts from items sorted by value.
    template <typename Item, typename ValueOf, typename Write>
    void groupEqualNeighbours(const std::vector<Item>& items, ValueOf valueOf, Write write);
    void sortBySlot();
    void groupEqualReads();
    void keepFirstOccurring(size_t numReads, size_t maxDistinct);

    struct PackedRead {
        uint64_t value = 0;
        uint32_t order = 0; // position in the input
    };

    std::vector<uint64_t> packed;
    std::vector<PackedRead> ordered;
    std::vector<PackedRead> orderedScratch;
    std::vector<uint64_t> packedScratch;
    std::vector<Record> records;
    std::vector<Record> scratch;
    std::vector<uint32_t> bucketStarts;
    std::vector<Entry> distinct;
    std::vector<uint32_t> firstOrders; // of each distinct read
    // Where each distinct read's stretch of the sorted packed reads begins.
    std::vector<uint32_t> groupStarts;
    std::vector<uint64_t> firstOccurrences; // a bit per input position
};

} // namespace lumora
