#pragma once

#include "stats/CountRatio.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumora {
class RunConcurrency;
} // namespace lumora

// Demultiplexing branch of the run statistics: per barcoding batch its
// targets, its wells and its unassigned index-1 sequences. Counters are
// 64-bit so that large runs cannot wrap; the report narrows nothing.
namespace DemuxStats {

struct Target {
    Target() = default;
    Target(int32_t index, std::string name, std::string expectedSequence)
        : index(index), name(std::move(name)), expectedSequence(std::move(expectedSequence)) {}

    int32_t index = -1; // the demultiplexer's sample number of the target
    std::string name;
    std::string expectedSequence;
    uint64_t numPolonies = 0; // assigned, perfect and mismatched
    CountRatio percentMismatch;
};

struct Well {
    Well() = default;
    explicit Well(std::string name) : name(std::move(name)) {}

    std::string name;
    uint64_t numPolonies = 0; // passing filter
    CountRatio percentAssigned;
    CountRatio percentMismatch;
};

// Counts per sequence gathered from many tiles, each tile's list already in
// byte order of the sequence with every sequence once. A run has up to
// 100,000 unassigned sequences per tile and batch, so the lists are not
// inserted one entry at a time into a tree: a new list is merged with the
// newest pending one only while that one is at most twice as long, which
// keeps the pending lists few and touches each entry a logarithmic number of
// times in all. Not thread-safe.
class SequenceCounts {
public:
    using Entry = std::pair<std::string, uint64_t>;
    using List = std::vector<Entry>;
    // Below this many entries in all, threads would cost more than they save.
    static constexpr size_t SIDE_BY_SIDE_MERGE_MINIMUM = 100000;

    SequenceCounts() = default;
    // Entries in any order; counts of a repeated sequence add up.
    SequenceCounts(std::initializer_list<Entry> entries);

    // Sorts the entries by sequence and adds up the counts of each sequence.
    static List collapse(List entries);

    // `list` must be in byte order with every sequence once, as `collapse` leaves it.
    void add(List list);
    // Every sequence once, in byte order.
    const List& entries() const;
    // Folds the pending lists into one, as `entries` would; with `minimum`
    // entries or more in all, up to one range of sequences per worker of
    // `concurrency` is merged side by side, and the ranges are kept apart
    // until `entries` needs them as one list.
    void mergePending(const lumora::RunConcurrency& concurrency, size_t minimum = SIDE_BY_SIDE_MERGE_MINIMUM);
    // The entries as consecutive pieces of the one sorted list, without
    // joining the ranges that `mergePending` left apart.
    std::vector<const List*> pieces() const;
    bool empty() const { return entries().empty(); }

private:
    // Joins the ranges left by `mergePending` into the one pending list.
    void joinRanges() const;

    // Merges `other` into `kept`, in the memory of whichever of the two has
    // more room, grown geometrically when neither has enough; `other` is left empty.
    static void mergeInto(List& kept, List&& other);
    // Merges, from each list, the entries in [begins[i], ends[i]).
    static List mergeRanges(std::vector<List>& lists, const std::vector<size_t>& begins,
                            const std::vector<size_t>& ends);

    // Pending lists, longest first; `entries` folds them into one.
    mutable std::vector<List> lists;
    // Set by `mergePending`: `lists` holds consecutive ranges of one sorted list.
    mutable bool ranges = false;
};

struct Batch {
    Batch() = default;
    Batch(std::string name, uint64_t maxUnassigned) : name(std::move(name)), maxUnassigned(maxUnassigned) {}

    std::string name;
    uint64_t numPolonies = 0;
    CountRatio percentAssigned;
    CountRatio percentMismatch;
    std::map<std::string, std::shared_ptr<Target>> targets;
    std::map<std::string, std::shared_ptr<Well>> wells;
    uint64_t maxUnassigned = 0;
    SequenceCounts unassignedSequences; // by index-1 sequence
};

struct DemuxStats {
    int64_t numPolonies = 0;
    CountRatio percentAssigned;
    CountRatio percentMismatch;
    std::map<std::string, std::shared_ptr<Batch>> batches;
};

// The first `limit` entries of a count heap filled in the given order and
// emptied root first; shared by both unassigned-sequence reports.
std::vector<std::pair<std::string, uint64_t>> mostFrequentFirst(
    const std::vector<std::pair<std::string, uint64_t>>& entries, uint64_t limit);
// The same over the consecutive pieces of one list.
std::vector<std::pair<std::string, uint64_t>> mostFrequentFirst(
    const std::vector<const std::vector<std::pair<std::string, uint64_t>>*>& pieces, uint64_t limit);

// The `limit` most frequent sequences, most frequent first; ties come out in
// the order of the heap selection below, which the report depends on.
std::vector<std::pair<std::string, uint64_t>> sortedUnassignedSequences(const SequenceCounts& sequences,
                                                                        uint64_t limit);

} // namespace DemuxStats
