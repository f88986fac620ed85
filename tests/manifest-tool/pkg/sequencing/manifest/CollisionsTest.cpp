#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "manifest-tool/pkg/sequencing/manifest/processor.h"

namespace {

using namespace kestrel::sequencing::manifest;
using kestrel::runcommon::Issue;

Manifest withThresholds(int64_t l1i1, int64_t l1i2, int64_t l2i1, int64_t l2i2) {
    Manifest manifest;
    LaneSettings lane1;
    lane1.Lane = 1;
    lane1.I1MismatchThreshold = l1i1;
    lane1.I2MismatchThreshold = l1i2;
    LaneSettings lane2;
    lane2.Lane = 2;
    lane2.I1MismatchThreshold = l2i1;
    lane2.I2MismatchThreshold = l2i2;
    manifest.Settings = std::vector<LaneSettings>{lane1, lane2};
    manifest.Samples.emplace();
    return manifest;
}

void addSample(Manifest& manifest, const std::string& name, std::vector<SampleIndex> indexes) {
    Sample sample;
    sample.SampleName = name;
    sample.SampleNumber = static_cast<int64_t>(manifest.Samples->size()) + 1;
    sample.Indexes = std::move(indexes);
    manifest.Samples->push_back(sample);
}

std::vector<std::string> messages(const std::vector<Issue>& issues) {
    std::vector<std::string> out;
    for (const Issue& issue : issues) {
        out.push_back(issue.Type + ": " + issue.Message);
    }
    return out;
}

std::string between(int64_t t1, int64_t t2, int64_t lane, const std::string& a, const std::string& b) {
    return "error: There was an index collision with I1MismatchThreshold (" + std::to_string(t1) +
           ") and I2MismatchThreshold (" + std::to_string(t2) + ") on lane (" + std::to_string(lane) +
           ") for Sample (" + a + ") and Sample (" + b +
           "). Reduce the MismatchThreshold setting(s) or modify the index sequences.";
}

struct PairCase {
    const char* name;
    int64_t threshold; // both indexes, both lanes
    SampleIndex first;
    SampleIndex second;
    bool collide;
};

// Both strategies (table for thresholds 0 and 1, pairwise for 2) give the same verdicts.
TEST(CheckIndexCollisionsTest, SamplesCollideWithinTwiceTheThreshold) {
    const PairCase cases[] = {
        {"one apart", 1, {1, "AAAAAAAA", ""}, {1, "AAAAAAAT", ""}, true},
        {"two apart", 1, {1, "AAAAAAAA", ""}, {1, "AAAAAATT", ""}, true},
        {"three apart", 1, {1, "AAAAAAAA", ""}, {1, "AAAAATTT", ""}, false},
        {"identical at zero", 0, {1, "ACGTACGT", ""}, {1, "ACGTACGT", ""}, true},
        {"one apart at zero", 0, {1, "ACGTACGT", ""}, {1, "ACGTACGA", ""}, false},
        {"four apart at two", 2, {1, "AAAAAAAA", ""}, {1, "AAAATTTT", ""}, true},
        {"five apart at two", 2, {1, "AAAAAAAA", ""}, {1, "AAATTTTT", ""}, false},
        {"no indexes same lane", 1, {1, "", ""}, {1, "", ""}, true},
        {"no indexes other lane", 1, {1, "", ""}, {2, "", ""}, false},
        {"index2 decides", 1, {2, "ACGTACGT", "AAAAAAAA"}, {2, "ACGTACGT", "TTTTAAAA"}, false},
        {"N read as A in the table", 0, {1, "ACGN", ""}, {1, "ACGA", ""}, true},
    };
    for (const PairCase& c : cases) {
        Manifest manifest = withThresholds(c.threshold, c.threshold, c.threshold, c.threshold);
        addSample(manifest, "First", {c.first});
        addSample(manifest, "Second", {c.second});
        const std::vector<std::string> found = messages(CheckIndexCollisions(manifest, Processor(), {}));
        if (c.collide) {
            EXPECT_EQ(found,
                      std::vector<std::string>{between(c.threshold, c.threshold, c.first.Lane, "First", "Second")})
                << c.name;
        } else {
            EXPECT_TRUE(found.empty()) << c.name << ": " << (found.empty() ? "" : found.front());
        }
    }
}

// The table strategy against the collision rule applied to every pair: many
// samples with short indexes, so that most collide with some other, and every
// between-samples issue comes once per pair, later sample last, in order.
TEST(CheckIndexCollisionsTest, TableStrategyFindsEveryPairTheRuleGives) {
    Manifest manifest = withThresholds(1, 1, 1, 0);
    uint32_t state = 12345;
    const auto nextIndex = [&state] {
        std::string index;
        for (int i = 0; i < 4; ++i) {
            state = state * 1103515245u + 12345u;
            index += "ACGT"[(state >> 16) & 3];
        }
        return index;
    };
    constexpr int SAMPLES = 120;
    for (int i = 0; i < SAMPLES; ++i) {
        addSample(manifest, "S" + std::to_string(i), {{1 + i % 2, nextIndex(), nextIndex()}});
    }
    const auto differences = [](const std::string& a, const std::string& b) {
        int count = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            count += a[i] != b[i] ? 1 : 0;
        }
        return count;
    };
    std::vector<std::string> expected;
    for (int later = 0; later < SAMPLES; ++later) {
        const SampleIndex& b = manifest.Samples->at(later).Indexes.front();
        for (int earlier = 0; earlier < later; ++earlier) {
            const SampleIndex& a = manifest.Samples->at(earlier).Indexes.front();
            const int64_t t2 = b.Lane == 1 ? 1 : 0;
            if (a.Lane == b.Lane && differences(a.Index1, b.Index1) <= 2 && differences(a.Index2, b.Index2) <= 2 * t2) {
                expected.push_back(between(1, t2, b.Lane, "S" + std::to_string(earlier), "S" + std::to_string(later)));
            }
        }
    }
    EXPECT_GT(expected.size(), 100u);
    EXPECT_EQ(messages(CheckIndexCollisions(manifest, Processor(), {})), expected);
}

TEST(CheckIndexCollisionsTest, MixedThresholdsNeedIndex2IdenticalAtZero) {
    Manifest manifest = withThresholds(1, 0, 1, 0);
    addSample(manifest, "A", {{1, "ACGTACGT", "CCCC"}});
    addSample(manifest, "B", {{1, "ACGTACTT", "CCCC"}});
    addSample(manifest, "C", {{1, "ACGTACGA", "CCCA"}});
    EXPECT_EQ(messages(CheckIndexCollisions(manifest, Processor(), {})),
              std::vector<std::string>{between(1, 0, 1, "A", "B")});
}

TEST(CheckIndexCollisionsTest, SameSampleCollisionsAreWarningsAndLanesAreReportedApart) {
    Manifest manifest = withThresholds(1, 1, 1, 1);
    addSample(manifest, "Twin", {{1, "ACGTACGT", "GGGG"}, {1, "ACGTACGA", "GGGG"}, {2, "ACGTACGT", "GGGG"}});
    addSample(manifest, "Late", {{1, "TTTTTTTT", "CCCC"}, {2, "ACGTACGT", "GGGG"}});
    const std::vector<std::string> found = messages(CheckIndexCollisions(manifest, Processor(), {}));
    EXPECT_EQ(found, (std::vector<std::string>{
                         "warning: There was an index collision with I1MismatchThreshold (1) and I2MismatchThreshold "
                         "(1) on lane (1) for Sample Twin. Reads will still aggregate to correct sample. ({1 ACGTACGT "
                         "GGGG}, {1 ACGTACGA GGGG}).",
                         between(1, 1, 2, "Twin", "Late")}));
}

TEST(CheckIndexCollisionsTest, TableStrategyStopsOnUnexpectedIndexLengths) {
    Manifest manifest = withThresholds(1, 1, 1, 1);
    addSample(manifest, "A", {{1, "ACGTACGT", ""}});
    addSample(manifest, "B", {{1, "ACGTACGT", ""}});
    addSample(manifest, "Short", {{1, "ACGTAC", ""}});
    addSample(manifest, "Long", {{2, "ACGTACGTACGTACGTA", ""}});
    EXPECT_EQ(messages(CheckIndexCollisions(manifest, Processor(), {})),
              (std::vector<std::string>{"error: Unexpected Lane and/or index length value for sample (Short)",
                                        "error: Unexpected Lane and/or index length value for sample (Long)"}));
    // Discarded samples neither are examined nor count as partners.
    EXPECT_EQ(messages(CheckIndexCollisions(manifest, Processor(), {"Short", "Long", "B"})),
              std::vector<std::string>{});
}

TEST(CheckIndexCollisionsTest, HugeThresholdsFromAManifestDoNotOverflow) {
    const int64_t huge = std::numeric_limits<int64_t>::max();
    Manifest manifest = withThresholds(huge, -huge, 0, 0);
    addSample(manifest, "A", {{1, "ACGT", ""}});
    addSample(manifest, "B", {{1, "TTTT", ""}});
    EXPECT_EQ(messages(CheckIndexCollisions(manifest, Processor(), {})), std::vector<std::string>{});
    manifest = withThresholds(huge, huge, 0, 0);
    addSample(manifest, "A", {{1, "ACGT", "A"}});
    addSample(manifest, "B", {{1, "TTTT", "C"}});
    EXPECT_EQ(messages(CheckIndexCollisions(manifest, Processor(), {})).size(), 1u);
}

TEST(IndexEncodingTest, BasesTakeTwoBitsEachFromTheLowestUp) {
    EXPECT_EQ(encodeIndexSequence("ACGT"), 0xE4u);
    EXPECT_EQ(encodeIndexSequence("acgt"), 0xE4u);
    EXPECT_EQ(encodeIndexSequence(std::string(16, 'T')), 0xFFFFFFFFu);
    EXPECT_EQ(generateMismatchIndexSequences(std::string(16, 'A'), 1).size(), 49u);
    EXPECT_EQ(generateMismatchIndexSequences("ACGT", 0).size(), 1u);
    EXPECT_EQ(findNumberDiffChars("AAAA", "TTTT", 1), 2);
    EXPECT_EQ(findNumberDiffChars("AAAA", "AAA", 4), -1);
}

} // namespace
