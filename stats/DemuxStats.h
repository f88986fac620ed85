#pragma once

#include "stats/CountRatio.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
    std::map<std::string, uint64_t> unassignedSequences;
};

struct DemuxStats {
    int64_t numPolonies = 0;
    CountRatio percentAssigned;
    CountRatio percentMismatch;
    std::map<std::string, std::shared_ptr<Batch>> batches;
};

// The first `limit` entries of a count heap filled in the given order and
// emptied root first; shared by both unassigned-sequence reports.
std::vector<std::pair<std::string, uint64_t>> mostFrequentFirst(std::vector<std::pair<std::string, uint64_t>> entries,
                                                                uint64_t limit);

// The `limit` most frequent sequences, most frequent first; ties come out in
// the order of the heap selection below, which the report depends on.
std::vector<std::pair<std::string, uint64_t>> sortedUnassignedSequences(const std::map<std::string, uint64_t>& sequences,
                                                                        uint64_t limit);

} // namespace DemuxStats
