#include "stats/DemuxStats.h"
#include "stats/SpacerStats.h"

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
    const std::map<std::string, uint64_t> example{{"AAA", 5}, {"CCC", 9}, {"GGG", 5}, {"TTT", 1}};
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
        EXPECT_THAT(DemuxStats::sortedUnassignedSequences(c.counts, c.limit), ElementsAreArray(c.expected));

        // The target-site report selects the same way.
        std::map<std::string, std::shared_ptr<SpacerStats::UnassignedSequence>> records;
        for (const auto& [sequence, count] : c.counts) {
            records[sequence] = std::make_shared<SpacerStats::UnassignedSequence>(sequence, count);
        }
        EXPECT_THAT(SpacerStats::sortedUnassignedSequences(records, c.limit), ElementsAreArray(c.expected));
    }
}
