#include "common/demultiplexing/unassigned_read_tally.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace lumora {

namespace {

// The map's hash puts a key's first probe at its bits from 7 up (under the
// map's capacity). The reads are ordered by the next 16 bits: enough for the
// maps of up to 100,001 reads to be filled in one or two forward sweeps.
constexpr int HASH_SLOT_SHIFT = 7;
constexpr int SLOT_BITS = 16;
constexpr uint64_t SLOT_MASK = (uint64_t{1} << SLOT_BITS) - 1;
// Bits sorted per pass: 256 buckets, whose write positions stay in the cache.
constexpr int RADIX_BITS = 8;
constexpr uint32_t DIGIT_MASK = (1U << RADIX_BITS) - 1;
// A packed read: its slot above the no-call mask and the key.
constexpr int PACKED_KEY_BITS = 32;
constexpr int PACKED_MASK_BITS = 16;
constexpr int PACKED_READ_BITS = PACKED_KEY_BITS + PACKED_MASK_BITS;
static_assert(PACKED_READ_BITS + SLOT_BITS == 64, "a packed read fills 64 bits");

uint64_t slotOf(const EncodedIndexRead& read) {
    return (EncodedIndexReadHash{}(read) >> HASH_SLOT_SHIFT) & SLOT_MASK;
}

// Turns bucket sizes into the buckets' first positions.
void startBuckets(uint32_t* buckets, size_t numBuckets) {
    uint32_t start = 0;
    for (size_t i = 0; i < numBuckets; ++i) {
        const uint32_t size = buckets[i];
        buckets[i] = start;
        start += size;
    }
}

// Packs each read into an item (`pack(read, position)`) whose 64-bit value
// (`valueOf`) has the read's slot on top, and sorts the items by value: by
// slot with a stable radix sort, least significant digit first (both
// digits' bucket sizes counted while packing), then whole. False, having
// done nothing useful, when a read does not fit the packed form.
//
// The items are in slot order before the whole sort; a slot holds one or two
// reads on average, so an insertion sort moves few of them and rarely
// branches the unexpected way; should the reads crowd into few slots, the
// moves are bounded and `fallbackSort` finishes the work. The insertion sort
// is stable.
template <typename Item, typename Pack, typename ValueOf, typename FallbackSort>
bool packAndSort(const EncodedIndexRead* reads, size_t numReads, std::vector<Item>& items, std::vector<Item>& scratch,
                 std::vector<uint32_t>& bucketStarts, Pack pack, ValueOf valueOf, FallbackSort fallbackSort) {
    constexpr size_t NUM_BUCKETS = size_t{DIGIT_MASK} + 1;
    constexpr int NUM_DIGITS = SLOT_BITS / RADIX_BITS;
    bucketStarts.assign(NUM_DIGITS * NUM_BUCKETS, 0);
    items.resize(numReads);
    for (size_t i = 0; i < numReads; ++i) {
        const EncodedIndexRead& read = reads[i];
        if ((read.idxRead >> PACKED_KEY_BITS) != 0 || (read.noCallMask >> PACKED_MASK_BITS) != 0) {
            return false;
        }
        items[i] = pack(read, i);
        const uint64_t value = valueOf(items[i]);
        for (int digit = 0; digit < NUM_DIGITS; ++digit) {
            ++bucketStarts[digit * NUM_BUCKETS + ((value >> (PACKED_READ_BITS + digit * RADIX_BITS)) & DIGIT_MASK)];
        }
    }
    scratch.resize(numReads);
    for (int digit = 0; digit < NUM_DIGITS; ++digit) {
        uint32_t* const starts = bucketStarts.data() + digit * NUM_BUCKETS;
        startBuckets(starts, NUM_BUCKETS);
        const int shift = PACKED_READ_BITS + digit * RADIX_BITS;
        for (const Item& item : items) {
            scratch[starts[(valueOf(item) >> shift) & DIGIT_MASK]++] = item;
        }
        items.swap(scratch);
    }
    constexpr size_t MOVES_PER_READ = 8;
    const size_t maxMoves = MOVES_PER_READ * items.size();
    size_t moves = 0;
    for (size_t i = 1; i < items.size(); ++i) {
        const Item item = items[i];
        const uint64_t value = valueOf(item);
        size_t j = i;
        while (j > 0 && valueOf(items[j - 1]) > value) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = item;
        moves += i - j;
        if (moves > maxMoves) {
            fallbackSort();
            return true;
        }
    }
    return true;
}

} // namespace

const std::vector<UnassignedReadTally::Entry>& UnassignedReadTally::count(const EncodedIndexRead* reads,
                                                                          size_t numReads, size_t maxDistinct) {
    if (numReads > UINT32_MAX) {
        throw std::invalid_argument("Too many unassigned reads to count at once");
    }
    if (numReads <= maxDistinct && countPacked(reads, numReads)) {
        return distinct;
    }
    if (countPackedWithFirstOrders(reads, numReads)) {
        if (distinct.size() > maxDistinct) {
            keepFirstOccurring(numReads, maxDistinct);
        }
        return distinct;
    }
    records.resize(numReads);
    for (size_t i = 0; i < numReads; ++i) {
        records[i].read = reads[i];
        records[i].order = static_cast<uint32_t>(i);
        records[i].slot = static_cast<uint32_t>(slotOf(reads[i]));
    }
    sortBySlot();
    groupEqualReads();
    if (distinct.size() > maxDistinct) {
        keepFirstOccurring(numReads, maxDistinct);
    }
    return distinct;
}

bool UnassignedReadTally::countPacked(const EncodedIndexRead* reads, size_t numReads) {
    const auto pack = [](const EncodedIndexRead& read, size_t) {
        return (slotOf(read) << PACKED_READ_BITS) | (uint64_t{read.noCallMask} << PACKED_KEY_BITS) | read.idxRead;
    };
    const auto valueOf = [](uint64_t value) { return value; };
    if (!packAndSort(reads, numReads, packed, packedScratch, bucketStarts, pack, valueOf,
                     [this] { std::sort(packed.begin(), packed.end()); })) {
        return false;
    }
    groupEqualNeighbours(packed, valueOf, [this](size_t d, uint64_t value) {
        distinct[d].read.idxRead = value & ((uint64_t{1} << PACKED_KEY_BITS) - 1);
        distinct[d].read.noCallMask =
            static_cast<uint32_t>((value >> PACKED_KEY_BITS) & ((1U << PACKED_MASK_BITS) - 1));
    });
    return true;
}

bool UnassignedReadTally::countPackedWithFirstOrders(const EncodedIndexRead* reads, size_t numReads) {
    // Packed as slot, key, mask from the top, so that the packed order is the
    // general path's order (slot, read, no-call mask); each read keeps its
    // input position, and equal reads stay in input order (the sort within
    // slots is stable, its fallback compares the positions too).
    const auto pack = [](const EncodedIndexRead& read, size_t position) {
        return PackedRead{(slotOf(read) << PACKED_READ_BITS) | (read.idxRead << PACKED_MASK_BITS) |
                              uint64_t{read.noCallMask},
                          static_cast<uint32_t>(position)};
    };
    const auto valueOf = [](const PackedRead& read) { return read.value; };
    if (!packAndSort(reads, numReads, ordered, orderedScratch, bucketStarts, pack, valueOf, [this] {
            std::sort(ordered.begin(), ordered.end(), [](const PackedRead& a, const PackedRead& b) {
                return std::tie(a.value, a.order) < std::tie(b.value, b.order);
            });
        })) {
        return false;
    }
    // A distinct read's first record, written last into its entry, is its
    // first occurrence.
    firstOrders.resize(numReads + 1);
    groupEqualNeighbours(ordered, valueOf, [this](size_t d, const PackedRead& read) {
        distinct[d].read.idxRead = (read.value >> PACKED_MASK_BITS) & ((uint64_t{1} << PACKED_KEY_BITS) - 1);
        distinct[d].read.noCallMask = static_cast<uint32_t>(read.value & ((1U << PACKED_MASK_BITS) - 1));
        firstOrders[d] = read.order;
    });
    firstOrders.resize(distinct.size());
    return true;
}

template <typename Item, typename ValueOf, typename Write>
void UnassignedReadTally::groupEqualNeighbours(const std::vector<Item>& items, ValueOf valueOf, Write write) {
    // Every read is written as if it began a new distinct read, and the count
    // of distinct reads only moves on when it does: a repeat is overwritten by
    // the next new read. No branch on the data, whose repeats come without a
    // pattern.
    const size_t numReads = items.size();
    distinct.resize(numReads + 1);
    groupStarts.resize(numReads + 1);
    size_t numDistinct = 0;
    uint64_t previous = numReads == 0 ? 0 : ~valueOf(items[0]);
    for (size_t i = 0; i < numReads; ++i) {
        const uint64_t value = valueOf(items[i]);
        const size_t isNew = value != previous ? 1 : 0;
        previous = value;
        write(numDistinct, items[i]);
        groupStarts[numDistinct] = static_cast<uint32_t>(i);
        numDistinct += isNew;
    }
    groupStarts[numDistinct] = static_cast<uint32_t>(numReads);
    distinct.resize(numDistinct);
    for (size_t d = 0; d < numDistinct; ++d) {
        distinct[d].count = groupStarts[d + 1] - groupStarts[d];
    }
}

// Least significant digit first and stable, so that the reads of one slot
// keep their input order.
void UnassignedReadTally::sortBySlot() {
    for (int shift = 0; shift < SLOT_BITS; shift += RADIX_BITS) {
        bucketStarts.assign(size_t{DIGIT_MASK} + 1, 0);
        for (const Record& record : records) {
            ++bucketStarts[(record.slot >> shift) & DIGIT_MASK];
        }
        startBuckets(bucketStarts.data(), bucketStarts.size());
        scratch.resize(records.size());
        for (const Record& record : records) {
            scratch[bucketStarts[(record.slot >> shift) & DIGIT_MASK]++] = record;
        }
        records.swap(scratch);
    }
}

// Equal reads share a slot: within each slot's run the records are ordered by
// read and then by input order, so each distinct read is one stretch whose
// first record is its first occurrence.
void UnassignedReadTally::groupEqualReads() {
    distinct.clear();
    firstOrders.clear();
    auto byReadThenOrder = [](const Record& a, const Record& b) {
        return std::tie(a.read.idxRead, a.read.noCallMask, a.order) <
               std::tie(b.read.idxRead, b.read.noCallMask, b.order);
    };
    const auto end = records.end();
    for (auto run = records.begin(); run != end;) {
        auto runEnd = run + 1;
        while (runEnd != end && runEnd->slot == run->slot) {
            ++runEnd;
        }
        if (runEnd - run > 1) {
            std::sort(run, runEnd, byReadThenOrder);
        }
        for (auto record = run; record != runEnd; ++record) {
            if (record == run || !(record->read == (record - 1)->read)) {
                distinct.push_back({record->read, 0});
                firstOrders.push_back(record->order);
            }
            ++distinct.back().count;
        }
        run = runEnd;
    }
}

// The map takes the reads in the order they first occur until it is full:
// the distinct reads whose first occurrence is at most the maxDistinct-th of
// all first occurrences, found by marking each one's input position in a
// bit set and counting the marks from the start.
void UnassignedReadTally::keepFirstOccurring(size_t numReads, size_t maxDistinct) {
    if (maxDistinct == 0) {
        distinct.clear();
        return;
    }
    constexpr size_t BITS_PER_WORD = 64;
    firstOccurrences.assign((numReads + BITS_PER_WORD - 1) / BITS_PER_WORD, 0);
    for (const uint32_t order : firstOrders) {
        firstOccurrences[order / BITS_PER_WORD] |= uint64_t{1} << (order % BITS_PER_WORD);
    }
    // Called with more distinct reads than maxDistinct, so the mark is there.
    size_t before = 0;
    size_t word = 0;
    while (before + static_cast<size_t>(__builtin_popcountll(firstOccurrences[word])) < maxDistinct) {
        before += static_cast<size_t>(__builtin_popcountll(firstOccurrences[word]));
        ++word;
    }
    uint64_t bits = firstOccurrences[word];
    for (size_t skipped = before + 1; skipped < maxDistinct; ++skipped) {
        bits &= bits - 1; // drops the lowest mark
    }
    const auto lastTaken = static_cast<uint32_t>(word * BITS_PER_WORD + static_cast<size_t>(__builtin_ctzll(bits)));
    size_t kept = 0;
    for (size_t i = 0; i < distinct.size(); ++i) {
        if (firstOrders[i] <= lastTaken) {
            distinct[kept++] = distinct[i];
        }
    }
    distinct.resize(kept);
}

} // namespace lumora
