/*
 * Checks how counts of unassigned sequences are gathered, merged and ranked. SequenceCounts takes
 * lists through add, holds them until a read or mergePending joins them, and must then give one
 * list sorted by sequence with equal sequences summed. The tests vary arrival order, list lengths,
 * worker counts and spare memory, and compare with a std::map, which sorts and sums the same way.
 * Ranking by frequency is checked for this class and for the target-site report together, because
 * both must break ties alike.
 */
#include "stats/DemuxStats.h"
#include "stats/SpacerStats.h"
#include "tests/support/test_concurrency.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAreArray;

namespace {

using Pairs = std::vector<std::pair<std::string, uint64_t>>;

struct SelectionCase {
    std::map<std::string, uint64_t> counts;
    uint64_t limit;
    Pairs expected;
};

} // namespace

TEST(DemuxStatsTest, UnassignedSequencesComeOutByCountWithTheHeapsTieOrder) {
    // AAA and GGG tie at 5, so a limit of 3 must take both after CCC, and TTT falls away.
    const std::map<std::string, uint64_t> example{{"AAA", 5}, {"CCC", 9}, {"GGG", 5}, {"TTT", 1}};
    // The tie order follows from the exact heap operations. A stable sort by count would give A,
    // B, C, D, E for the five equal counts, where A, B, D, E, C is expected, so it cannot replace
    // the selection without changing reports. A limit above the number of sequences returns them
    // all, and 0 returns none.
    const std::vector<SelectionCase> cases{
        {example, 3, {{"CCC", 9}, {"AAA", 5}, {"GGG", 5}}},
        {example, 10, {{"CCC", 9}, {"AAA", 5}, {"GGG", 5}, {"TTT", 1}}},
        {example, 0, {}},
        {{{"A", 2}, {"B", 2}, {"C", 2}}, 3, {{"A", 2}, {"B", 2}, {"C", 2}}},
        // Equal counts do not come out in name order once the heap has been reshaped.
        {{{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}, {"E", 1}}, 5, {{"A", 1}, {"B", 1}, {"D", 1}, {"E", 1}, {"C", 1}}},
        {{}, 30, {}},
    };
    for (const auto& c : cases) {
        DemuxStats::SequenceCounts counts;
        // A std::map iterates in key order without repeats, so the list arrives sorted and
        // distinct.
        counts.add(Pairs(c.counts.begin(), c.counts.end()));
        EXPECT_THAT(DemuxStats::sortedUnassignedSequences(counts, c.limit), ElementsAreArray(c.expected));

        // The target-site report selects the same way.
        std::map<std::string, std::shared_ptr<SpacerStats::UnassignedSequence>> records;
        for (const auto& [sequence, count] : c.counts) {
            records[sequence] = std::make_shared<SpacerStats::UnassignedSequence>(sequence, count);
        }
        EXPECT_THAT(SpacerStats::sortedUnassignedSequences(records, c.limit), ElementsAreArray(c.expected));
    }
}

TEST(DemuxStatsTest, SequenceCountsAddUpListsInAnyArrivalOrderAsOneSortedList) {
    // Lists of very different lengths, so that some arrive while longer
    // ones are pending and some force merges; overlapping sequences add up.
    std::vector<Pairs> lists;
    for (const size_t length : {1, 40, 3, 3, 200, 0, 17, 5, 5, 5, 90}) {
        Pairs unsorted;
        for (size_t i = 0; i < length; ++i) {
            // Only 97 different names can arise, so the list of 200 repeats some and needs
            // collapsing before it is added. Lists of equal length are identical, so all their
            // sequences overlap.
            unsorted.emplace_back("S" + std::to_string((i * 7919 + length * 31) % 97), i % 3 + 1);
        }
        lists.push_back(DemuxStats::SequenceCounts::collapse(unsorted));
    }
    std::map<std::string, uint64_t> expected;
    for (const auto& list : lists) {
        for (const auto& [sequence, count] : list) {
            expected[sequence] += count;
        }
    }
    // The result must not depend on which lists happen to be merged first, so the same lists also
    // arrive in reverse.
    for (const bool reversed : {false, true}) {
        DemuxStats::SequenceCounts counts;
        for (size_t i = 0; i < lists.size(); ++i) {
            counts.add(lists[reversed ? lists.size() - 1 - i : i]);
            if (i == 4) {
                // Reading in the middle leaves the counts usable for more lists.
                EXPECT_FALSE(counts.entries().empty());
            }
        }
        EXPECT_THAT(counts.entries(), ElementsAreArray(Pairs(expected.begin(), expected.end())));
    }

    // Merged side by side, in ranges cut at sequences of the longest list
    // (also the empty sequence, and more workers than sequences): the same.
    for (const size_t threads : {1, 2, 3, 8, 500}) {
        SCOPED_TRACE(threads);
        DemuxStats::SequenceCounts counts;
        for (const auto& list : lists) {
            counts.add(list);
        }
        // The empty sequence sorts before all others and arrives in two lists, so its two counts
        // must meet in the first range and add up to 2.
        counts.add({{"", 1}, {"S1", 1}});
        counts.add({{"", 1}});
        const quillon::test::TestConcurrency concurrency(threads);
        counts.mergePending(concurrency, 0);
        // A copy, because each worker count starts again from the plain sums.
        std::map<std::string, uint64_t> withEmpty = expected;
        withEmpty[""] += 2;
        withEmpty["S1"] += 1;
        // The report's selection reads the ranges as the one list.
        for (const uint64_t limit : {1, 7, 1000}) {
            EXPECT_EQ(DemuxStats::sortedUnassignedSequences(counts, limit),
                      DemuxStats::mostFrequentFirst(Pairs(withEmpty.begin(), withEmpty.end()), limit));
        }
        EXPECT_THAT(counts.entries(), ElementsAreArray(Pairs(withEmpty.begin(), withEmpty.end())));
        // A list added after the parallel merge must still be joined with what that merge
        // produced.
        counts.add({{"S1", 1}});
        withEmpty["S1"] += 1;
        EXPECT_THAT(counts.entries(), ElementsAreArray(Pairs(withEmpty.begin(), withEmpty.end())));
    }

    // The literal may be unsorted and may repeat a sequence: GG sums to 1 + 4 = 5 and moves behind
    // AA.
    const DemuxStats::SequenceCounts literal{{"GG", 1}, {"AA", 2}, {"GG", 4}};
    EXPECT_THAT(literal.entries(), ElementsAreArray(Pairs{{"AA", 2}, {"GG", 5}}));
    EXPECT_TRUE(DemuxStats::SequenceCounts().empty());
}

namespace {

struct InPlaceMergeCase {
    const char* name;
    Pairs first;
    Pairs second;
    // Room reserved beyond each list's entries before it is added.
    size_t firstRoom;
    size_t secondRoom;
};

// Adding 100000 keeps every number at six digits, so numeric order is also byte order and the list
// comes out sorted. A step of 97 spreads ten entries across the range of the long list.
Pairs numbered(const char* prefix, size_t count, size_t step) {
    Pairs list;
    for (size_t i = 0; i < count; ++i) {
        list.emplace_back(prefix + std::to_string(100000 + i * step), i + 1);
    }
    return list;
}

} // namespace

TEST(DemuxStatsTest, SequenceCountsMergeInTheMemoryOfTheListWithRoom) {
    // No case gives both lists room, so which of two roomy lists would be used is left open.
    // Against steps of 3, the ten entries of step 97 match at i = 0, 3, 6 and 9 and are new
    // elsewhere, which mixes summing with inserting.
    const std::vector<InPlaceMergeCase> cases{
        {"same sequences at both ends", {{"A", 1}, {"C", 2}, {"T", 3}}, {{"A", 4}, {"G", 5}, {"T", 6}}, 0, 0},
        {"every sequence in both", {{"A", 1}, {"C", 2}}, {{"A", 3}, {"C", 4}}, 8, 0},
        {"all of one list before the other", {{"A", 1}, {"C", 2}}, {{"G", 3}, {"T", 4}}, 0, 8},
        {"all of one list after the other", {{"G", 3}, {"T", 4}}, {{"A", 1}, {"C", 2}}, 8, 0},
        {"one list empty", {}, {{"A", 1}, {"C", 2}}, 8, 0},
        {"the other list empty", {{"A", 1}, {"C", 2}}, {}, 0, 8},
        {"the empty sequence", {{"", 1}, {"A", 1}}, {{"", 2}}, 4, 0},
        {"one list much longer, with room", numbered("S", 1000, 1), numbered("S", 10, 97), 100, 0},
        {"one list much longer, the short one with room", numbered("S", 1000, 3), numbered("S", 10, 97), 0, 2000},
        {"one list much longer, no room", numbered("S", 10, 97), numbered("S", 1000, 1), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, uint64_t> expected;
        for (const Pairs* list : {&c.first, &c.second}) {
            for (const auto& [sequence, count] : *list) {
                expected[sequence] += count;
            }
        }
        Pairs first = c.first;
        // Reserving comes after the copy, since copying a vector does not carry over its spare
        // capacity.
        first.reserve(first.size() + c.firstRoom);
        Pairs second = c.second;
        second.reserve(second.size() + c.secondRoom);
        // An upper bound for the result, reached when the lists share no sequence.
        const size_t total = c.first.size() + c.second.size();
        // The list whose memory can hold both takes the result.
        const Pairs::value_type* const roomy = first.capacity() >= total && c.firstRoom > 0     ? first.data()
                                               : second.capacity() >= total && c.secondRoom > 0 ? second.data()
                                                                                                : nullptr;
        DemuxStats::SequenceCounts counts;
        // Moving a vector hands over its buffer, so the address noted above stays meaningful; a
        // copy would live elsewhere and the check below would fail.
        counts.add(std::move(first));
        counts.add(std::move(second));
        EXPECT_THAT(counts.entries(), ElementsAreArray(Pairs(expected.begin(), expected.end())));
        // With one list empty there is nothing to merge, so no particular memory is required.
        if (roomy != nullptr && !c.first.empty() && !c.second.empty()) {
            EXPECT_EQ(counts.entries().data(), roomy);
        }
    }
}
