/*
 * Checks how reads are matched to target barcodes within a mismatch tolerance, and the statistics
 * returned with each call. Helpers build a single-read demultiplexer and turn text reads into the
 * flat call, score and filter arrays that demux takes. With barcodes, the result for each polony
 * is 0 when unassigned, 65535 when it failed the filter, and otherwise the target's position in
 * the list counted from 1. Later tests cover rejected sample lists, repeated targets, two-read
 * indexes, concurrent calls on one object and input already packed into integer keys.
 */
#include "common/demultiplexing/demultiplexer.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using lumora::Demultiplexer;
using lumora::IndexingStats;

namespace {

// The position of a base in this list is its 2-bit code, so the order must agree with codeOf: C is
// 0, A is 1, G is 2 and T is 3.
const std::vector<char> CHANNELS = {'C', 'A', 'G', 'T'};
// Appears in the expected messages as "lane -1".
constexpr int LANE = -1;

struct Target {
    std::string name;
    std::string barcode;
};

// The pipeline's form: entry 0 is the unassigned slot with an empty barcode,
// and demultiplexing is on when the first real target has a barcode.
Demultiplexer makeDemultiplexer(const std::vector<Target>& targets, int tolerance, bool noPHILogs = false) {
    std::vector<std::map<std::string, std::string>> indices = {{{"I1", ""}, {"I2", ""}}};
    std::vector<std::string> names = {"Unassigned"};
    for (const Target& target : targets) {
        // Indices and names grow together, which makes the target at position i sample number i +
        // 1. I2 stays empty, so the result works on a single index read.
        indices.push_back({{"I1", target.barcode}, {"I2", ""}});
        names.push_back(target.name);
    }
    // Only the first target decides: if its barcode is empty, the whole list is treated as having
    // none. The size check comes first because an empty target list has no entry 1.
    const bool specified = indices.size() >= 2 && !indices[1].at("I1").empty();
    // The caller's tolerance applies to read 1; the 0 after it is the tolerance for read 2, which
    // is unused here because I2 is empty.
    return Demultiplexer(indices, names, CHANNELS, LANE, specified, tolerance, 0, noPHILogs);
}

// Both cases give the same code, since case only carries the score in these tests. Any other
// letter throws, so a typing error in a test read cannot pass as a base.
uint8_t codeOf(char base) {
    switch (std::toupper(static_cast<unsigned char>(base))) {
    case 'C':
        return 0;
    case 'A':
        return 1;
    case 'G':
        return 2;
    case 'T':
        return 3;
    default:
        throw std::invalid_argument("bad base in test read");
    }
}

// Polony input as the base-call reader lays it out. Upper case is a called
// base; lower case is the same base called with score 0 (a no-call).
struct Polonies {
    // Bases of all polonies back to back: base c of polony p is at p * length + c. Nothing here
    // stores the length, so all reads added to one object must be equally long.
    std::vector<uint8_t> calls;
    std::vector<uint8_t> scores;
    // One entry per polony and not per base, which is why count() is taken from this array.
    std::vector<uint8_t> filter;

    void add(const std::string& read, bool passes = true) {
        for (const char base : read) {
            calls.push_back(codeOf(base));
            scores.push_back(std::islower(static_cast<unsigned char>(base)) ? 0 : 30);
        }
        filter.push_back(passes ? 1 : 0);
    }
    int count() const { return static_cast<int>(filter.size()); }
};

// Captures what the program logger writes while it lives.
class CapturedLog {
public:
    // Keeps the current default logger before replacing it, so that the destructor can put it
    // back. The sink writes into the stream member by reference; restoring the old logger first
    // means that later log lines cannot reach a stream that no longer exists.
    CapturedLog() : previous(spdlog::default_logger()) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream);
        auto logger = std::make_shared<spdlog::logger>("captured", sink);
        // Only level and message are printed, without a time, so whole lines can be compared: a
        // warning reads "[warning] " followed by its text.
        logger->set_pattern("[%l] %v");
        spdlog::set_default_logger(logger);
    }
    ~CapturedLog() { spdlog::set_default_logger(previous); }
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(stream.str());
        for (std::string line; std::getline(in, line);) {
            result.push_back(line);
        }
        return result;
    }

private:
    std::ostringstream stream;
    std::shared_ptr<spdlog::logger> previous;
};

// Runs the closure and returns the message of what it throws. If nothing is thrown, the returned
// text says so and shows up in the failed comparison.
std::string constructionError(const std::function<void()>& construct) {
    try {
        construct();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Two targets six apart, so tolerance 1 gives no collision.
const std::vector<Target> TWO_TARGETS = {{"CD3", "ACGTAC"}, {"CD4", "GTACGT"}};

} // namespace

TEST(DemultiplexerTest, AssignsReadsByToleranceAndCountsThem) {
    struct Case {
        const char* what;
        std::string read;
        bool passes;
        // Expected sample number at each tolerance, with 65535 standing for
        // Demultiplexer::FILTERED.
        uint16_t sampleTolerance0;
        uint16_t sampleTolerance1;
        bool mismatchedAtTolerance1;
    };
    // A no-call costs one mismatch whatever base lies under it. ACGTAg therefore has one mismatch
    // against ACGTAC and not two, and is assigned at tolerance 1. TCGTAc has a substitution at the
    // front and a no-call at the end, which makes two, so it stays unassigned.
    const std::vector<Case> cases = {
        {"exact match", "ACGTAC", true, 1, 1, false},
        {"exact match of the second target", "GTACGT", true, 2, 2, false},
        {"last base substituted", "ACGTAA", true, 0, 1, true},
        {"first base substituted", "TCGTAC", true, 0, 1, true},
        {"no-call on a matching base", "ACGTAc", true, 0, 1, true},
        {"no-call on a differing base", "ACGTAg", true, 0, 1, true},
        {"two substitutions", "ACGTGG", true, 0, 0, false},
        {"substitution and no-call", "TCGTAc", true, 0, 0, false},
        {"unrelated read", "CCCCCC", true, 0, 0, false},
        {"failed the filter", "ACGTAC", false, 65535, 65535, false},
    };
    for (const int tolerance : {0, 1}) {
        const Demultiplexer demultiplexer = makeDemultiplexer(TWO_TARGETS, tolerance);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at tolerance " + std::to_string(tolerance));
            // Each case is a batch of one polony, so every count below is either 0 or 1 and
            // follows directly from the table.
            Polonies polonies;
            polonies.add(c.read, c.passes);
            const auto output =
                demultiplexer.demux(polonies.calls.data(), polonies.scores.data(), polonies.filter.data(), 1);
            const uint16_t expected = tolerance == 0 ? c.sampleTolerance0 : c.sampleTolerance1;
            ASSERT_EQ(output->sampleNumber, std::vector<uint16_t>{expected});

            IndexingStats& stats = *output->stats;
            // One slot for unassigned and one for each of the two targets; sample numbers index
            // this vector directly.
            ASSERT_EQ(stats.sample2AssignedCount.size(), 3u);
            // A filtered polony is neither assigned nor unassigned. It must be told apart from 0
            // here, and it would also be far out of range as an index into the counts below.
            const bool assigned = expected != Demultiplexer::FILTERED && expected != 0;
            const bool mismatched = tolerance == 1 && c.mismatchedAtTolerance1;
            EXPECT_EQ(stats.numPoloniesPF(), c.passes ? 1u : 0u);
            EXPECT_EQ(stats.unassignedCount, c.passes && !assigned ? 1u : 0u);
            EXPECT_EQ(stats.sequence2UnassignedCount.size(), c.passes && !assigned ? 1u : 0u);
            if (assigned) {
                const lumora::AssignedCounts& counts = stats.sample2AssignedCount[expected];
                EXPECT_EQ(counts.perfectMatchCount, mismatched ? 0u : 1u);
                EXPECT_EQ(counts.mismatchCount, mismatched ? 1u : 0u);
                // With a single index read, a mismatch is charged to read 1 and the count for read
                // 2 stays at 0.
                EXPECT_EQ(counts.i1MismatchCount, mismatched ? 1u : 0u);
                EXPECT_EQ(counts.i2MismatchCount, 0u);
            }
        }
    }
}

TEST(DemultiplexerTest, OneCallDemultiplexesManyPoloniesInOrder) {
    const Demultiplexer demultiplexer = makeDemultiplexer(TWO_TARGETS, 1);
    Polonies polonies;
    for (const auto& [read, passes] : std::vector<std::pair<std::string, bool>>{
             {"ACGTAC", true}, {"GTACGT", false}, {"GTACGA", true}, {"CCCCCC", true}, {"ACGTAC", true}}) {
        polonies.add(read, passes);
    }
    const auto output =
        demultiplexer.demux(polonies.calls.data(), polonies.scores.data(), polonies.filter.data(), polonies.count());
    // Results keep the order of the input and a filtered polony keeps its place as 65535, so entry
    // i belongs to read i. GTACGA differs from GTACGT only in its last base and still becomes
    // sample 2.
    EXPECT_EQ(output->sampleNumber, (std::vector<uint16_t>{1, 65535, 2, 0, 1}));
    IndexingStats& stats = *output->stats;
    // Five reads less the filtered one leave 4. Three of them are assigned, one of those with a
    // mismatch, and CCCCCC is the one left unassigned.
    EXPECT_EQ(stats.numPoloniesPF(), 4u);
    EXPECT_EQ(stats.numPoloniesAssigned(), 3u);
    EXPECT_EQ(stats.numAssignedWithMismatch(), 1u);
    EXPECT_EQ(stats.sample2AssignedCount[1].perfectMatchCount, 2u);
    EXPECT_EQ(stats.sample2AssignedCount[2].mismatchCount, 1u);
    // Unassigned reads are counted in unassignedCount and not in slot 0, which stays empty.
    EXPECT_EQ(stats.sample2AssignedCount[0].perfectMatchCount + stats.sample2AssignedCount[0].mismatchCount, 0u);
}

TEST(DemultiplexerTest, ZeroPoloniesGiveEmptyOutputAndStatistics) {
    const Demultiplexer demultiplexer = makeDemultiplexer(TWO_TARGETS, 1);
    // With a count of 0 there is nothing to read, so null arrays must be accepted even though this
    // demultiplexer has barcodes.
    const auto output = demultiplexer.demux(nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(output->sampleNumber.empty());
    EXPECT_EQ(output->stats->numPoloniesPF(), 0u);
    EXPECT_TRUE(output->stats->sequence2UnassignedCount.empty());
}

TEST(DemultiplexerTest, PassThroughGivesEveryPolonySampleOneWithoutReadingCalls) {
    // A single target without a barcode: the batch is counted, not decoded.
    const Demultiplexer demultiplexer = makeDemultiplexer({{"Stain", ""}}, 1);
    const std::vector<uint8_t> filter = {1, 0, 1, 1, 0};
    // Calls and scores may be null because there is no barcode to compare them with. The filter is
    // still needed for the counts.
    const auto output = demultiplexer.demux(nullptr, nullptr, filter.data(), 5);
    // Polonies that failed the filter get sample 1 as well, unlike the 65535 they get when
    // barcodes are used. The filter shows only in the statistics: three of the five entries are 1,
    // so three are counted.
    EXPECT_EQ(output->sampleNumber, std::vector<uint16_t>(5, 1));
    IndexingStats& stats = *output->stats;
    EXPECT_EQ(stats.sample2AssignedCount.size(), 2u);
    EXPECT_EQ(stats.sample2AssignedCount[1].perfectMatchCount, 3u);
    EXPECT_EQ(stats.numPoloniesPF(), 3u);
    EXPECT_EQ(stats.numAssignedWithMismatch(), 0u);
    EXPECT_EQ(demultiplexer.getNumIndexReads(), 0);
}

TEST(DemultiplexerTest, RejectsInvalidSampleLists) {
    using Indices = std::vector<std::map<std::string, std::string>>;
    const Indices unassignedOnly = {{{"I1", ""}, {"I2", ""}}};
    struct Case {
        const char* what;
        // Wrapped in a closure so that the exception is thrown inside constructionError and not
        // while the table is being built.
        std::function<void()> construct;
        std::string message;
    };
    // The collision cases hold targets that one read could match equally well. ACGTAC and ACGTTT
    // differ in two bases, so ACGTAT is one mismatch from each. In the last case AAAA and AAAC
    // collide although CCCC stands between them, so comparing neighbours alone would miss it. The
    // messages name the later sample first.
    const std::vector<Case> cases = {
        {"only the unassigned slot",
         [&] { Demultiplexer(unassignedOnly, {"Unassigned"}, CHANNELS, LANE, false, 1, 0, false); },
         "Demultiplexer requires at least a default sample"},
        {"barcodes of different lengths",
         [] {
             makeDemultiplexer({{"A", "ACGTAC"}, {"B", "ACGTA"}}, 1);
         },
         "All sample indices within a lane must have the same length"},
        {"no index in either read",
         [&] {
             // Built by hand because makeDemultiplexer would notice the empty barcode and switch
             // demultiplexing off. Here it is declared on while neither read has a barcode, which
             // is the contradiction that must be refused.
             Indices indices = unassignedOnly;
             indices.push_back({{"I1", ""}, {"I2", ""}});
             Demultiplexer(indices, {"Unassigned", "A"}, CHANNELS, LANE, true, 1, 0, false);
         },
         "Must have sample indices for at least one index read"},
        {"a base that is not C, A, G or T",
         [] {
             makeDemultiplexer({{"A", "ACGN"}}, 1);
         },
         "[Demultiplexer] Encountered base that is not one of {C,A,G,T}"},
        {"lower-case bases",
         [] {
             makeDemultiplexer({{"A", "acgt"}}, 0);
         },
         "[Demultiplexer] Encountered base that is not one of {C,A,G,T}"},
        {"a barcode longer than a key holds",
         [] {
             makeDemultiplexer({{"A", std::string(17, 'A')}}, 0);
         },
         "[Demultiplexer] Sample indices longer than 16 bases are not supported"},
        {"two targets within tolerance",
         [] {
             makeDemultiplexer({{"CD3", "ACGTAC"}, {"CD8", "ACGTTT"}}, 1);
         },
         "Index collision (within mismatch tolerance) between CD8 and CD3 in lane -1"},
        {"a collision with names withheld",
         [] {
             makeDemultiplexer({{"CD3", "ACGTAC"}, {"CD8", "ACGTTT"}}, 1, true);
         },
         "Index collision (within mismatch tolerance) between  and  in lane -1"},
        {"a collision through a later sample",
         [] {
             makeDemultiplexer({{"A", "AAAA"}, {"B", "CCCC"}, {"C", "AAAC"}}, 1);
         },
         "Index collision (within mismatch tolerance) between C and A in lane -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(constructionError(c.construct), c.message);
    }
}

TEST(DemultiplexerTest, SampleMapsWithoutBothReadKeysAreRejected) {
    // The first map has neither key and the second has no I2. A missing key is an error, not
    // another way of writing an empty barcode, so a read that is not used still needs its entry.
    const std::vector<std::map<std::string, std::string>> indices = {{}, {{"I1", "ACGT"}}};
    EXPECT_THROW(Demultiplexer(indices, {"Unassigned", "A"}, CHANNELS, LANE, true, 1, 0, false), std::out_of_range);
}

TEST(DemultiplexerTest, BarcodesTwoApartAreAcceptedAtToleranceZero) {
    // These two barcodes collide at tolerance 1 in the test of rejected lists. At tolerance 0 only
    // an exact read matches, so no read can belong to both.
    const Demultiplexer demultiplexer = makeDemultiplexer({{"CD3", "ACGTAC"}, {"CD8", "ACGTTT"}}, 0);
    Polonies polonies;
    polonies.add("ACGTTT");
    polonies.add("ACGTAC");
    const auto output = demultiplexer.demux(polonies.calls.data(), polonies.scores.data(), polonies.filter.data(), 2);
    EXPECT_EQ(output->sampleNumber, (std::vector<uint16_t>{2, 1}));
}

TEST(DemultiplexerTest, SixteenBaseBarcodesUseTheWholeKey) {
    // Sixteen bases at 2 bits each fill a 32-bit key completely. The first base sits in the top
    // two bits, where a shift or mask that is one step short would lose it.
    const std::string barcode = "TACGTACGTACGTACG";
    const Demultiplexer demultiplexer = makeDemultiplexer({{"Long", barcode}, {"Other", std::string(16, 'C')}}, 1);
    Polonies polonies;
    polonies.add(barcode);
    polonies.add("G" + barcode.substr(1)); // first base changed: the key's top field
    polonies.add("t" + barcode.substr(1)); // first base a no-call: the mask's top bit
    // The first two bases are both changed here, which is one mismatch more than tolerance 1
    // allows.
    polonies.add("GG" + barcode.substr(2));
    const auto output = demultiplexer.demux(polonies.calls.data(), polonies.scores.data(), polonies.filter.data(), 4);
    EXPECT_EQ(output->sampleNumber, (std::vector<uint16_t>{1, 1, 1, 0}));
    // The substituted read and the one with the no-call count here. The exact read is a perfect
    // match and the last one is unassigned.
    EXPECT_EQ(output->stats->sample2AssignedCount[1].mismatchCount, 2u);
}

TEST(DemultiplexerTest, RepeatedTargetWarnsOncePerLaterOccurrenceAndFirstKeepsTheKeys) {
    struct Case {
        const char* what;
        std::vector<Target> targets;
        bool noPHILogs;
        std::vector<std::string> warnings;
    };
    // The same target listed again only causes a warning, whereas two different names within reach
    // of each other make construction throw.
    const std::string warning =
        "[warning] Warning: Index collision (within mismatch tolerance) between two occurrences of sample: ";
    const std::vector<Case> cases = {
        {"listed twice", {{"CD3", "ACGTAC"}, {"CD3", "ACGTAC"}}, false, {warning + "CD3 in lane -1"}},
        {"listed three times",
         {{"CD3", "ACGTAC"}, {"CD4", "GTACGT"}, {"CD3", "ACGTAC"}, {"CD3", "ACGTAC"}},
         false,
         {warning + "CD3 in lane -1", warning + "CD3 in lane -1"}},
        {"names withheld", {{"CD3", "ACGTAC"}, {"CD3", "ACGTAC"}}, true, {warning + " in lane -1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must be in place before the demultiplexer is built, because the warnings are written
        // during construction. All captured lines are compared, so an extra message fails the case
        // too.
        CapturedLog log;
        const Demultiplexer demultiplexer = makeDemultiplexer(c.targets, 1, c.noPHILogs);
        EXPECT_EQ(log.lines(), c.warnings);

        Polonies polonies;
        polonies.add("ACGTAC");
        polonies.add("ACGTAA");
        const auto output =
            demultiplexer.demux(polonies.calls.data(), polonies.scores.data(), polonies.filter.data(), 2);
        // The exact read and the one with a changed last base both go to sample 1, the first
        // occurrence. This also holds when another target stands between the repeats.
        EXPECT_EQ(output->sampleNumber, (std::vector<uint16_t>{1, 1}));
    }
}

TEST(DemultiplexerTest, UnassignedReadsAreKeptWithTheirNoCalls) {
    const Demultiplexer demultiplexer = makeDemultiplexer(TWO_TARGETS, 0);
    Polonies polonies;
    polonies.add("ACGTAc"); // one no-call is one mismatch too many at tolerance 0
    polonies.add("GGGGGG");
    polonies.add("GGGGGG");
    polonies.add("GgGGGg");
    polonies.add("TTTTTT", false);
    const auto output =
        demultiplexer.demux(polonies.calls.data(), polonies.scores.data(), polonies.filter.data(), polonies.count());
    EXPECT_EQ(output->sampleNumber, (std::vector<uint16_t>{0, 0, 0, 0, 65535}));
    // The four unassigned reads make three distinct sequences. GGGGGG occurs twice and is merged,
    // while GgGGGg stays separate because its no-calls are part of the sequence and are written as
    // N, giving GNGGGN.
    const auto sequences = output->stats->unassignedSequences(10);
    ASSERT_EQ(sequences.size(), 3u);
    EXPECT_EQ(sequences[0].i1Sequence, "GGGGGG");
    EXPECT_EQ(sequences[0].count, 2u);
    // Both remaining sequences have a count of 1, so their order relative to each other is not
    // relied on and they are compared as a set.
    std::set<std::string> singles = {sequences[1].i1Sequence, sequences[2].i1Sequence};
    EXPECT_EQ(singles, (std::set<std::string>{"ACGTAN", "GNGGGN"}));
    EXPECT_EQ(sequences[1].i2Sequence, "");
    EXPECT_EQ(output->stats->unassignedCount, 4u);
}

TEST(DemultiplexerTest, TwoReadIndexesMatchAsPairsAndCountHops) {
    const std::vector<std::map<std::string, std::string>> indices = {
        {{"I1", ""}, {"I2", ""}},
        {{"I1", "ACGT"}, {"I2", "CCAA"}},
        {{"I1", "TGCA"}, {"I2", "GGTT"}},
    };
    const Demultiplexer demultiplexer(indices, {"Unassigned", "S1", "S2"}, CHANNELS, LANE, true, 1, 0, false);
    EXPECT_EQ(demultiplexer.getNumIndexReads(), 2);

    // One object per index read. Reads are added to both in step, so position p in each belongs to
    // the same polony.
    Polonies read1;
    Polonies read2;
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"ACGT", "CCAA"}, // exact
        {"ACGA", "CCAA"}, // one mismatch in read 1, within its tolerance
        {"ACGT", "CCAT"}, // one mismatch in read 2, over its tolerance of 0
        {"ACGT", "GGTT"}, // read 1 of S1 with read 2 of S2: hopped
        {"TGCa", "GGTt"}, // no-calls in both reads: read 2 is over tolerance
    };
    for (const auto& [first, second] : pairs) {
        read1.add(first);
        read2.add(second);
    }
    // Only the filter of read 1 is passed, since there is one filter entry per polony and not one
    // per read.
    const auto output = demultiplexer.demux(read1.calls.data(), read2.calls.data(), read1.scores.data(),
                                            read2.scores.data(), read1.filter.data(), read1.count());
    EXPECT_EQ(output->sampleNumber, (std::vector<uint16_t>{1, 1, 0, 0, 0}));
    IndexingStats& stats = *output->stats;
    EXPECT_EQ(stats.sample2AssignedCount[1].perfectMatchCount, 1u);
    EXPECT_EQ(stats.sample2AssignedCount[1].i1MismatchCount, 1u);
    // The hopped pair is included here as well: three pairs are unassigned, and for one of them
    // both reads are exact barcodes, only of different samples.
    EXPECT_EQ(stats.unassignedCount, 3u);
    EXPECT_EQ(stats.hoppedCount, 1u);

    // The statistics store the reads in coded form, so they are turned back into text, one string
    // per index read. A set makes the order in the map irrelevant.
    std::set<std::pair<std::string, std::string>> unassigned;
    for (const auto& [read, count] : stats.sequence2UnassignedCount) {
        const auto texts = stats.getSequenceString(read);
        unassigned.emplace(texts[0], texts[1]);
    }
    EXPECT_EQ(unassigned,
              (std::set<std::pair<std::string, std::string>>{{"ACGT", "CCAT"}, {"ACGT", "GGTT"}, {"TGCN", "GGTN"}}));

    // The number of reads is checked before the data. Even a call for zero polonies is refused
    // when the overload does not fit the demultiplexer.
    EXPECT_EQ(constructionError([&] { demultiplexer.demux(nullptr, nullptr, nullptr, 0); }),
              "Cannot demux single-read indices with a two-read demultiplexer");
    const Demultiplexer oneRead = makeDemultiplexer(TWO_TARGETS, 1);
    EXPECT_EQ(constructionError([&] { oneRead.demux(nullptr, nullptr, nullptr, nullptr, nullptr, 0); }),
              "Cannot demux two-read indices with a single-read demultiplexer");
}

TEST(DemultiplexerTest, ManyThreadsOnOneDemultiplexerMatchOneThread) {
    // 100 random 8-base targets at least three apart, so tolerance 1 is clean.
    std::mt19937 random(7);
    // The seed is fixed, but how a distribution uses the generator is up to the standard library.
    // The expected result is therefore computed below by a single-threaded call and not written as
    // constants.
    std::uniform_int_distribution<int> code(0, 3);
    const std::string letters = "CAGT";
    std::vector<Target> targets;
    // Draws random barcodes and keeps one only if it differs from each kept barcode in at least
    // three bases. Three is the smallest distance that works at tolerance 1: with two, some read
    // would be one mismatch away from both.
    while (targets.size() < 100) {
        std::string barcode;
        for (int i = 0; i < 8; ++i) {
            barcode += letters[static_cast<size_t>(code(random))];
        }
        bool apart = true;
        for (const Target& other : targets) {
            int distance = 0;
            for (size_t i = 0; i < barcode.size(); ++i) {
                distance += barcode[i] != other.barcode[i] ? 1 : 0;
            }
            apart = apart && distance >= 3;
        }
        if (apart) {
            targets.push_back({"T" + std::to_string(targets.size()), barcode});
        }
    }
    const Demultiplexer demultiplexer = makeDemultiplexer(targets, 1);

    Polonies polonies;
    std::uniform_int_distribution<size_t> pick(0, targets.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int p = 0; p < 20000; ++p) {
        std::string read = targets[pick(random)].barcode;
        // Splits the reads by percentage: below 20 one base is redrawn, which may give the same
        // base again, 20-29 get one no-call, 30-39 become fully random, and the rest stay exact.
        // Of these, 95-99 fail the filter.
        const int kind = percent(random);
        if (kind < 20) {
            // The changed position runs through all eight places as p grows, so mismatches are not
            // confined to one part of the key.
            read[static_cast<size_t>(p % 8)] = letters[static_cast<size_t>(code(random))];
        } else if (kind < 30) {
            read[static_cast<size_t>(p % 8)] = static_cast<char>(std::tolower(read[static_cast<size_t>(p % 8)]));
        } else if (kind < 40) {
            for (char& base : read) {
                base = letters[static_cast<size_t>(code(random))];
            }
        }
        polonies.add(read, kind < 95);
    }

    // The same closure serves the reference call and the threads, so they all read the same input
    // arrays and the same demultiplexer without a lock.
    auto run = [&] {
        return demultiplexer.demux(polonies.calls.data(), polonies.scores.data(), polonies.filter.data(),
                                   polonies.count());
    };
    const auto expected = run();
    constexpr int NUM_THREADS = 8;
    constexpr int CALLS_PER_THREAD = 5;
    // Sized in full before the threads start. Each thread appends only to its own inner vector, so
    // the outer one never reallocates and no two threads write to the same element.
    std::vector<std::vector<std::shared_ptr<Demultiplexer::Output>>> results(NUM_THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < NUM_THREADS; ++t) {
        // The index is captured by value because the loop variable changes while threads are still
        // starting. The rest is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < CALLS_PER_THREAD; ++i) {
                results[static_cast<size_t>(t)].push_back(run());
            }
        });
    }
    // Every thread has to finish before the results are read, as nothing else orders their writes
    // before the comparison.
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (const auto& perThread : results) {
        for (const auto& output : perThread) {
            // Checked for each of the 40 outputs, 8 threads with 5 calls each. The assertion ends
            // the test at the first difference, because differing sample numbers would make the
            // later checks fail as well.
            ASSERT_EQ(output->sampleNumber, expected->sampleNumber);
            EXPECT_EQ(output->stats->unassignedCount, expected->stats->unassignedCount);
            EXPECT_EQ(output->stats->sequence2UnassignedCount, expected->stats->sequence2UnassignedCount);
            for (size_t s = 0; s < expected->stats->sample2AssignedCount.size(); ++s) {
                EXPECT_EQ(output->stats->sample2AssignedCount[s].perfectMatchCount,
                          expected->stats->sample2AssignedCount[s].perfectMatchCount);
                EXPECT_EQ(output->stats->sample2AssignedCount[s].mismatchCount,
                          expected->stats->sample2AssignedCount[s].mismatchCount);
            }
        }
    }
    // The mix above reaches every outcome, so the comparison means something.
    IndexingStats& stats = *expected->stats;
    EXPECT_GT(stats.numAssignedWithMismatch(), 0u);
    // Assigned minus assigned with a mismatch leaves the exact matches.
    EXPECT_GT(stats.numPoloniesAssigned() - stats.numAssignedWithMismatch(), 0u);
    EXPECT_GT(stats.unassignedCount, 0u);
    EXPECT_EQ(stats.numPoloniesPF(),
              static_cast<uint32_t>(std::count(polonies.filter.begin(), polonies.filter.end(), 1)));
}

namespace {

// The reads of `polonies` packed as a reader builds them cycle by cycle for
// `demuxKeys`: 2 bits per call and one no-call bit per cycle, first cycle most
// significant.
struct PackedReads {
    std::vector<uint32_t> keys;
    std::vector<uint16_t> noCalls;
};

// Relies on numCycles being the exact length of each read, since it is used as the stride through
// the flat arrays. At most 16 cycles fit, which fills both the 32-bit key and the 16-bit mask.
PackedReads packReads(const Polonies& polonies, size_t numCycles) {
    PackedReads packed;
    for (size_t p = 0; p < polonies.filter.size(); ++p) {
        uint32_t key = 0;
        uint16_t noCalls = 0;
        for (size_t c = 0; c < numCycles; ++c) {
            // Shifting before adding leaves the first cycle on top. CAG has the codes 0, 1, 2, so
            // the key goes 0, 1, 6.
            key = (key << 2) | polonies.calls[p * numCycles + c];
            // The key keeps the called base even under a no-call and only this mask marks it. For
            // gGGGGG over six cycles the mask is binary 100000, which is 32.
            noCalls = static_cast<uint16_t>((noCalls << 1) | (polonies.scores[p * numCycles + c] == 0 ? 1 : 0));
        }
        packed.keys.push_back(key);
        packed.noCalls.push_back(noCalls);
    }
    return packed;
}

} // namespace

TEST(DemultiplexerTest, PackedKeysDemultiplexLikeTheCallsAndScoresTheyHold) {
    Polonies polonies;
    // Exact, filtered, substituted, no-call, substitution with no-call and unrelated reads are all
    // present. The last read is made of no-calls only and differs from CCCCCC above it mainly in
    // its mask.
    for (const auto& [read, passes] : std::vector<std::pair<std::string, bool>>{{"ACGTAC", true},
                                                                                {"GTACGT", false},
                                                                                {"GTACGA", true},
                                                                                {"ACGTAc", true},
                                                                                {"TCGTAc", true},
                                                                                {"CCCCCC", true},
                                                                                {"ccccca", true}}) {
        polonies.add(read, passes);
    }
    const PackedReads packed = packReads(polonies, 6);
    for (const int tolerance : {0, 1}) {
        SCOPED_TRACE(tolerance);
        const Demultiplexer demultiplexer = makeDemultiplexer(TWO_TARGETS, tolerance);
        // The result from calls and scores serves as the reference; the packed path must agree
        // with it in sample numbers and in statistics.
        const auto fromCalls = demultiplexer.demux(polonies.calls.data(), polonies.scores.data(),
                                                   polonies.filter.data(), polonies.count());
        const auto fromKeys = demultiplexer.demuxKeys(packed.keys.data(), packed.noCalls.data(), polonies.filter.data(),
                                                      polonies.count());
        EXPECT_EQ(fromKeys->sampleNumber, fromCalls->sampleNumber);
        IndexingStats& keyStats = *fromKeys->stats;
        IndexingStats& callStats = *fromCalls->stats;
        EXPECT_EQ(keyStats.unassignedCount, callStats.unassignedCount);
        EXPECT_EQ(keyStats.numPoloniesPF(), callStats.numPoloniesPF());
        // Compares the stored unassigned reads themselves, so the packed bit order has to agree
        // with the one demux builds, including the positions of the no-calls.
        EXPECT_EQ(keyStats.sequence2UnassignedCount, callStats.sequence2UnassignedCount);
        for (size_t s = 0; s < callStats.sample2AssignedCount.size(); ++s) {
            EXPECT_EQ(keyStats.sample2AssignedCount[s].perfectMatchCount,
                      callStats.sample2AssignedCount[s].perfectMatchCount);
            EXPECT_EQ(keyStats.sample2AssignedCount[s].mismatchCount, callStats.sample2AssignedCount[s].mismatchCount);
        }
    }
    // The barcodes fix the number of cycles, and a caller that packs keys has to pack exactly that
    // many.
    EXPECT_EQ(makeDemultiplexer(TWO_TARGETS, 1).getNumCyclesI1(), 6);

    // Without barcodes no key is read; without keys there is nothing to read.
    const Demultiplexer passThrough = makeDemultiplexer({{"Only", ""}}, 0);
    EXPECT_EQ(passThrough.demuxKeys(nullptr, nullptr, polonies.filter.data(), polonies.count())->sampleNumber,
              std::vector<uint16_t>(polonies.filter.size(), 1));
    // Null keys are fine for the pass-through above, but here there are barcodes to match and one
    // polony to decode, so the call must throw and not read them.
    EXPECT_THROW(makeDemultiplexer(TWO_TARGETS, 1).demuxKeys(nullptr, nullptr, polonies.filter.data(), 1),
                 std::invalid_argument);
}
