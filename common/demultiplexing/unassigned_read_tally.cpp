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
void startBuckets(std::vector<uint32_t>& buckets) {
    uint32_t start = 0;
    for (uint32_t& bucket : buckets) {
        const uint32_t size = bucket;
        bucket = start;
        start += size;
    }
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
    records.resize(numReads);
    for (size_t i = 0; i < numReads; ++i) {
        records[i].read = reads[i];
        records[i].order = static_cast<uint32_t>(i);
        records[i].slot = static_cast<uint32_t>(slotOf(reads[i]));
    }
    sortBySlot();
    groupEqualReads();
    if (distinct.size() > maxDistinct) {
        keepFirstOccurring(maxDistinct);
    }
    return distinct;
}

bool UnassignedReadTally::countPacked(const EncodedIndexRead* reads, size_t numReads) {
    packed.resize(numReads);
    for (size_t i = 0; i < numReads; ++i) {
        const EncodedIndexRead& read = reads[i];
        if ((read.idxRead >> PACKED_KEY_BITS) != 0 || (read.noCallMask >> PACKED_MASK_BITS) != 0) {
            return false;
        }
        packed[i] = (slotOf(read) << PACKED_READ_BITS) | (uint64_t{read.noCallMask} << PACKED_KEY_BITS) | read.idxRead;
    }
    // Least significant digit first over the slot bits.
    for (int shift = PACKED_READ_BITS; shift < 64; shift += RADIX_BITS) {
        bucketStarts.assign(size_t{DIGIT_MASK} + 1, 0);
        for (const uint64_t value : packed) {
            ++bucketStarts[(value >> shift) & DIGIT_MASK];
        }
        startBuckets(bucketStarts);
        packedScratch.resize(numReads);
        for (const uint64_t value : packed) {
            packedScratch[bucketStarts[(value >> shift) & DIGIT_MASK]++] = value;
        }
        packed.swap(packedScratch);
    }
    // Equal reads are equal numbers in one run of a slot: sorting each run
    // makes them neighbours.
    distinct.clear();
    const auto end = packed.end();
    for (auto run = packed.begin(); run != end;) {
        auto runEnd = run + 1;
        while (runEnd != end && (*runEnd >> PACKED_READ_BITS) == (*run >> PACKED_READ_BITS)) {
            ++runEnd;
        }
        if (runEnd - run > 1) {
            std::sort(run, runEnd);
        }
        for (auto same = run; same != runEnd;) {
            const uint64_t value = *same;
            const auto first = same;
            while (same != runEnd && *same == value) {
                ++same;
            }
            Entry& entry = distinct.emplace_back();
            entry.read.idxRead = value & ((uint64_t{1} << PACKED_KEY_BITS) - 1);
            entry.read.noCallMask = static_cast<uint32_t>((value >> PACKED_KEY_BITS) & ((1U << PACKED_MASK_BITS) - 1));
            entry.count = static_cast<uint32_t>(same - first);
        }
        run = runEnd;
    }
    return true;
}

// Least significant digit first and stable, so that the reads of one slot
// keep their input order.
void UnassignedReadTally::sortBySlot() {
    for (int shift = 0; shift < SLOT_BITS; shift += RADIX_BITS) {
        bucketStarts.assign(size_t{DIGIT_MASK} + 1, 0);
        for (const Record& record : records) {
            ++bucketStarts[(record.slot >> shift) & DIGIT_MASK];
        }
        startBuckets(bucketStarts);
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

// The map takes the reads in the order they first occur until it is full.
void UnassignedReadTally::keepFirstOccurring(size_t maxDistinct) {
    if (maxDistinct == 0) {
        distinct.clear();
        return;
    }
    selection = firstOrders;
    const auto last = selection.begin() + static_cast<std::ptrdiff_t>(maxDistinct - 1);
    std::nth_element(selection.begin(), last, selection.end());
    const uint32_t lastTaken = *last;
    size_t kept = 0;
    for (size_t i = 0; i < distinct.size(); ++i) {
        if (firstOrders[i] <= lastTaken) {
            distinct[kept++] = distinct[i];
        }
    }
    distinct.resize(kept);
}

} // namespace lumora
