#include "stats/DemuxStats.h"

#include "common/utils/RunConcurrency.h"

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
    return mostFrequentFirst(std::vector<const std::vector<Entry>*>{&entries}, limit);
}

std::vector<Entry> mostFrequentFirst(const std::vector<const std::vector<Entry>*>& pieces, uint64_t limit) {
    // The heap is built and emptied by hand rather than with std::push_heap
    // and std::pop_heap: the order among equal counts is part of the report
    // and must not depend on the standard library's tie-breaking.
    size_t total = 0;
    std::vector<size_t> firsts; // each piece's first position in the whole list
    for (const auto* piece : pieces) {
        firsts.push_back(total);
        total += piece->size();
    }
    std::vector<Slot> heap;
    heap.reserve(total);
    for (const auto* piece : pieces) {
        for (const auto& entry : *piece) {
            heap.push_back({entry.second, heap.size()});
            moveUp(heap, heap.size() - 1);
        }
    }
    const auto entryAt = [&](size_t position) -> const Entry& {
        const size_t piece =
            static_cast<size_t>(std::upper_bound(firsts.begin(), firsts.end(), position) - firsts.begin()) - 1;
        return (*pieces[piece])[position - firsts[piece]];
    };

    const size_t count = static_cast<size_t>(std::min<uint64_t>(limit, heap.size()));
    std::vector<Entry> result;
    result.reserve(count);
    while (result.size() < count) {
        result.push_back(entryAt(heap.front().entry));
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
    return mostFrequentFirst(sequences.pieces(), limit);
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

void SequenceCounts::mergeInto(List& kept, List&& other) {
    if (other.empty()) {
        return;
    }
    // Either list's memory can take the result: equal sequences are equal
    // texts, so it does not matter which of the two is kept.
    if (other.capacity() > kept.capacity()) {
        std::swap(kept, other);
    }
    if (other.empty()) {
        return;
    }
    const size_t keptSize = kept.size();
    const size_t total = keptSize + other.size();
    if (kept.capacity() < total) {
        // Geometric growth, so that a list merged into again and again moves
        // to new memory a logarithmic number of times.
        kept.reserve(std::max(total, 2 * kept.capacity()));
    }
    kept.resize(total);
    // From the back, into the room behind the kept entries: the write
    // position never falls below the next kept entry still to be read, so
    // nothing is overwritten before it is moved. Each sequence found in both
    // lists leaves one slot free at the front.
    size_t a = keptSize;     // kept entries not yet placed: [0, a)
    size_t b = other.size(); // other entries not yet placed: [0, b)
    size_t write = total;    // placed entries: [write, total)
    while (a > 0 && b > 0) {
        Entry& fromKept = kept[a - 1];
        Entry& fromOther = other[b - 1];
        --write;
        if (fromOther.first < fromKept.first) {
            if (write != a - 1) {
                kept[write] = std::move(fromKept);
            }
            --a;
        } else if (fromKept.first < fromOther.first) {
            kept[write] = std::move(fromOther);
            --b;
        } else {
            const uint64_t count = fromKept.second + fromOther.second;
            if (write != a - 1) {
                kept[write].first = std::move(fromKept.first);
            }
            kept[write].second = count;
            --a;
            --b;
        }
    }
    if (a > 0 && write != a) {
        std::move_backward(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(a),
                           kept.begin() + static_cast<std::ptrdiff_t>(write));
    }
    write -= a;
    std::move_backward(other.begin(), other.begin() + static_cast<std::ptrdiff_t>(b),
                       kept.begin() + static_cast<std::ptrdiff_t>(write));
    write -= b;
    if (write > 0) {
        std::move(kept.begin() + static_cast<std::ptrdiff_t>(write), kept.end(), kept.begin());
        kept.resize(total - write);
    }
    other.clear();
}

void SequenceCounts::add(List list) {
    if (list.empty()) {
        return;
    }
    joinRanges();
    lists.push_back(std::move(list));
    while (lists.size() >= 2 && lists[lists.size() - 2].size() <= 2 * lists.back().size()) {
        List newer = std::move(lists.back());
        lists.pop_back();
        mergeInto(lists.back(), std::move(newer));
    }
}

void SequenceCounts::joinRanges() const {
    if (!ranges) {
        return;
    }
    ranges = false;
    size_t total = 0;
    for (const auto& range : lists) {
        total += range.size();
    }
    List all;
    all.reserve(total);
    for (auto& range : lists) {
        std::move(range.begin(), range.end(), std::back_inserter(all));
    }
    lists.clear();
    lists.push_back(std::move(all));
}

std::vector<const SequenceCounts::List*> SequenceCounts::pieces() const {
    if (!ranges) {
        return {&entries()};
    }
    std::vector<const List*> result;
    for (const auto& range : lists) {
        result.push_back(&range);
    }
    return result;
}

const SequenceCounts::List& SequenceCounts::entries() const {
    joinRanges();
    while (lists.size() >= 2) {
        List newer = std::move(lists.back());
        lists.pop_back();
        mergeInto(lists.back(), std::move(newer));
    }
    if (lists.empty()) {
        lists.emplace_back();
    }
    return lists.front();
}

SequenceCounts::List SequenceCounts::mergeRanges(std::vector<List>& lists, const std::vector<size_t>& begins,
                                                 const std::vector<size_t>& ends) {
    size_t total = 0;
    for (size_t i = 0; i < lists.size(); ++i) {
        total += ends[i] - begins[i];
    }
    List merged;
    merged.reserve(total);
    std::vector<size_t> next = begins;
    for (;;) {
        // The first list whose head is the smallest sequence; a list before
        // it has a larger head, a later one may hold the same sequence.
        size_t first = lists.size();
        for (size_t i = 0; i < lists.size(); ++i) {
            if (next[i] < ends[i] &&
                (first == lists.size() || lists[i][next[i]].first < lists[first][next[first]].first)) {
                first = i;
            }
        }
        if (first == lists.size()) {
            return merged;
        }
        Entry entry = std::move(lists[first][next[first]++]);
        for (size_t i = first + 1; i < lists.size(); ++i) {
            if (next[i] < ends[i] && lists[i][next[i]].first == entry.first) {
                entry.second += lists[i][next[i]++].second;
            }
        }
        merged.push_back(std::move(entry));
    }
}

void SequenceCounts::mergePending(const lumora::RunConcurrency& concurrency, size_t minimum) {
    joinRanges();
    const size_t threads = concurrency.workers();
    size_t total = 0;
    for (const auto& list : lists) {
        total += list.size();
    }
    if (lists.size() < 2 || threads < 2 || total < minimum) {
        entries();
        return;
    }
    // Range boundaries: sequences evenly spaced through the longest list
    // (the first); range r takes, from every list, the entries from the
    // boundary before it up to the next one.
    const List& longest = lists.front();
    std::vector<std::string> bounds;
    for (size_t r = 1; r < threads; ++r) {
        const std::string& bound = longest[r * longest.size() / threads].first;
        if (bounds.empty() || bounds.back() < bound) {
            bounds.push_back(bound);
        }
    }
    const size_t rangeCount = bounds.size() + 1;
    std::vector<std::vector<size_t>> starts(rangeCount + 1, std::vector<size_t>(lists.size()));
    for (size_t i = 0; i < lists.size(); ++i) {
        starts[0][i] = 0;
        starts[rangeCount][i] = lists[i].size();
        for (size_t r = 1; r < rangeCount; ++r) {
            starts[r][i] = static_cast<size_t>(
                std::lower_bound(lists[i].begin(), lists[i].end(), bounds[r - 1],
                                 [](const Entry& entry, const std::string& key) { return entry.first < key; }) -
                lists[i].begin());
        }
    }
    std::vector<List> parts(rangeCount);
    concurrency.sideBySide(rangeCount, [&](size_t r) { parts[r] = mergeRanges(lists, starts[r], starts[r + 1]); });
    lists = std::move(parts);
    ranges = true;
}

} // namespace DemuxStats
