#include "stats/DemuxStats.h"

#include <algorithm>
#include <iterator>

namespace DemuxStats {

namespace {

using Entry = std::pair<std::string, uint64_t>;

// A heap slot: an entry's count next to its position in the entries, so
// that building the heap over a million sequences moves and compares small
// records in one array instead of reaching into the strings' array.
struct Slot {
    uint64_t count;
    size_t entry;
};

void moveUp(std::vector<Slot>& heap, size_t position) {
    while (position > 0) {
        const size_t parent = (position - 1) / 2;
        if (!(heap[parent].count < heap[position].count)) {
            break;
        }
        std::swap(heap[parent], heap[position]);
        position = parent;
    }
}

} // namespace

std::vector<Entry> mostFrequentFirst(const std::vector<Entry>& entries, uint64_t limit) {
    // The heap is built and emptied by hand rather than with std::push_heap
    // and std::pop_heap: the order among equal counts is part of the report
    // and must not depend on the standard library's tie-breaking.
    std::vector<Slot> heap;
    heap.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        heap.push_back({entries[i].second, i});
        moveUp(heap, heap.size() - 1);
    }

    const size_t count = static_cast<size_t>(std::min<uint64_t>(limit, heap.size()));
    std::vector<Entry> result;
    result.reserve(count);
    while (result.size() < count) {
        result.push_back(entries[heap.front().entry]);
        size_t hole = 0;
        for (;;) {
            const size_t left = 2 * hole + 1;
            if (left >= heap.size()) {
                break;
            }
            size_t child = left;
            const size_t right = left + 1;
            if (right < heap.size() && heap[right].count > heap[left].count) {
                child = right;
            }
            heap[hole] = heap[child];
            hole = child;
        }
        const size_t last = heap.size() - 1;
        if (hole != last) {
            heap[hole] = heap[last];
            moveUp(heap, hole);
        }
        heap.pop_back();
    }
    return result;
}

std::vector<Entry> sortedUnassignedSequences(const SequenceCounts& sequences, uint64_t limit) {
    return mostFrequentFirst(sequences.entries(), limit);
}

SequenceCounts::SequenceCounts(std::initializer_list<Entry> entries) {
    add(collapse(List(entries)));
}

SequenceCounts::List SequenceCounts::collapse(List entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    List collapsed;
    collapsed.reserve(entries.size());
    for (auto& entry : entries) {
        if (!collapsed.empty() && collapsed.back().first == entry.first) {
            collapsed.back().second += entry.second;
        } else {
            collapsed.push_back(std::move(entry));
        }
    }
    return collapsed;
}

SequenceCounts::List SequenceCounts::merge(List older, List newer) {
    if (older.empty()) {
        return newer;
    }
    if (newer.empty()) {
        return older;
    }
    List merged;
    merged.reserve(older.size() + newer.size());
    auto a = older.begin();
    auto b = newer.begin();
    while (a != older.end() && b != newer.end()) {
        if (a->first < b->first) {
            merged.push_back(std::move(*a++));
        } else if (b->first < a->first) {
            merged.push_back(std::move(*b++));
        } else {
            merged.emplace_back(std::move(a->first), a->second + b->second);
            ++a;
            ++b;
        }
    }
    std::move(a, older.end(), std::back_inserter(merged));
    std::move(b, newer.end(), std::back_inserter(merged));
    return merged;
}

void SequenceCounts::add(List list) {
    if (list.empty()) {
        return;
    }
    lists.push_back(std::move(list));
    while (lists.size() >= 2 && lists[lists.size() - 2].size() <= 2 * lists.back().size()) {
        List newer = std::move(lists.back());
        lists.pop_back();
        lists.back() = merge(std::move(lists.back()), std::move(newer));
    }
}

const SequenceCounts::List& SequenceCounts::entries() const {
    while (lists.size() >= 2) {
        List newer = std::move(lists.back());
        lists.pop_back();
        lists.back() = merge(std::move(lists.back()), std::move(newer));
    }
    if (lists.empty()) {
        lists.emplace_back();
    }
    return lists.front();
}

} // namespace DemuxStats
