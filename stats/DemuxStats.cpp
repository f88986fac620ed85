#include "stats/DemuxStats.h"

#include <algorithm>

namespace DemuxStats {

namespace {

using Entry = std::pair<std::string, uint64_t>;

void moveUp(std::vector<Entry>& heap, size_t position) {
    while (position > 0) {
        const size_t parent = (position - 1) / 2;
        if (!(heap[parent].second < heap[position].second)) {
            break;
        }
        std::swap(heap[parent], heap[position]);
        position = parent;
    }
}

} // namespace

std::vector<Entry> mostFrequentFirst(std::vector<Entry> entries, uint64_t limit) {
    // The heap is built and emptied by hand rather than with std::push_heap
    // and std::pop_heap: the order among equal counts is part of the report
    // and must not depend on the standard library's tie-breaking.
    std::vector<Entry> heap;
    heap.reserve(entries.size());
    for (auto& entry : entries) {
        heap.push_back(std::move(entry));
        moveUp(heap, heap.size() - 1);
    }

    const size_t count = static_cast<size_t>(std::min<uint64_t>(limit, heap.size()));
    std::vector<Entry> result;
    result.reserve(count);
    while (result.size() < count) {
        result.push_back(heap.front());
        size_t hole = 0;
        for (;;) {
            const size_t left = 2 * hole + 1;
            if (left >= heap.size()) {
                break;
            }
            size_t child = left;
            const size_t right = left + 1;
            if (right < heap.size() && heap[right].second > heap[left].second) {
                child = right;
            }
            heap[hole] = std::move(heap[child]);
            hole = child;
        }
        const size_t last = heap.size() - 1;
        if (hole != last) {
            heap[hole] = std::move(heap[last]);
            moveUp(heap, hole);
        }
        heap.pop_back();
    }
    return result;
}

std::vector<Entry> sortedUnassignedSequences(const std::map<std::string, uint64_t>& sequences, uint64_t limit) {
    return mostFrequentFirst(std::vector<Entry>(sequences.begin(), sequences.end()), limit);
}

} // namespace DemuxStats
