/*
 * Finds samples whose index reads are too alike to be told apart on lanes 1 and 2, and returns
 * them as issues. CheckIndexCollisions gathers the mismatch thresholds and picks a strategy: if
 * one exceeds 1 it compares samples directly, otherwise it looks up shared variants in per-lane
 * tables. The table strategy depends on its order: validate lengths, initialise the lanes, fill
 * and seal the tables, then examine entries in the numbering that filling gave them. Pairs inside
 * one sample are compared directly under either strategy.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/sequencing/manifest/processor.h"

namespace kestrel::sequencing::manifest {

namespace {

using runcommon::LogIfVerbose;

// Index bases beyond this position do not fit the 32-bit encoding.
constexpr size_t MAX_ENCODED_BASES = 16;
constexpr int64_t NO_LENGTH = -1;
constexpr uint32_t BASE_MASK = 3;

// The mismatch thresholds, indexed by lane number. They start at zero, so a lane without settings
// tolerates no mismatch. The accessors do not check the lane, so a lane taken from a manifest has
// to pass isLane first.
struct Thresholds {
    // [lane][0] for I1, [lane][1] for I2; slot 0 serves no lane.
    std::array<std::array<int64_t, 2>, 3> value{};

    int64_t i1(int64_t lane) const { return value[static_cast<size_t>(lane)][0]; }
    int64_t i2(int64_t lane) const { return value[static_cast<size_t>(lane)][1]; }
};

// One examined index entry: positions of its sample and of the entry in it.
struct Entry {
    size_t sample;
    size_t index;
    // Matches the order in which fillSampleTables appends entries; the binary search in
    // CheckIndexCollisions depends on that.
    bool operator<(const Entry& other) const {
        return sample != other.sample ? sample < other.sample : index < other.index;
    }
};

// The variants of every index of one lane and read, each paired with the
// number of its entry in examination order (variant in the high half), and
// sorted once every entry is in: an entry meets the entries examined before it
// that share a variant with it by one binary search per variant. Eight bytes
// per variant, where a hash map of lists cost several times that.
struct VariantTable {
    // The leading bits of a variant pick a bucket, a short run of the sorted
    // pairs, so that a search stays within a few cache lines.
    static constexpr unsigned BUCKET_BITS = 16;

    std::vector<uint64_t> pairs;
    // Position of each bucket's first pair, and the end.
    std::vector<uint32_t> bucketStarts;
    unsigned shift = 0;

    // Variant 5 of entry 2 becomes 0x0000000500000002, so plain numeric sorting groups equal
    // variants and puts their entries in ascending order.
    void add(uint32_t variant, uint32_t entry) { pairs.push_back(uint64_t{variant} << 32 | entry); }
    void seal() {
        std::sort(pairs.begin(), pairs.end());
        if (pairs.empty()) {
            return;
        }
        const auto largest = static_cast<uint32_t>(pairs.back() >> 32);
        unsigned bits = 0;
        // Counts the significant bits of the largest variant. The bound of 32 is tested first
        // because shifting a 32-bit value by 32 is undefined.
        while (bits < 32 && (largest >> bits) != 0) {
            ++bits;
        }
        // Up to 16 bits need no shift, and each variant has its own bucket. A largest variant of
        // 20 bits gives shift 4, so one bucket covers 16 neighbouring variants.
        shift = bits > BUCKET_BITS ? bits - BUCKET_BITS : 0;
        bucketStarts.assign((size_t{1} << BUCKET_BITS) + 1, 0);
        size_t position = 0;
        // Both counters move only forward, so the pass is linear. A bucket without pairs gets the
        // same start as the next one, and the extra last slot receives pairs.size(), because no
        // variant falls in a bucket that high.
        for (size_t bucket = 0; bucket < bucketStarts.size(); ++bucket) {
            while (position < pairs.size() && bucketOf(static_cast<uint32_t>(pairs[position] >> 32)) < bucket) {
                ++position;
            }
            bucketStarts[bucket] = static_cast<uint32_t>(position);
        }
    }
    // Appends the entries before `entry` listed under `variant`.
    void earlierEntries(uint32_t variant, uint32_t entry, std::vector<uint32_t>& out) const {
        const size_t bucket = bucketOf(variant);
        // True for a table that is empty or not yet sealed, and for a variant above the range the
        // buckets cover.
        if (bucket + 1 >= bucketStarts.size()) {
            return;
        }
        const auto first = pairs.begin() + bucketStarts[bucket];
        const auto last = pairs.begin() + bucketStarts[bucket + 1];
        auto listed = std::lower_bound(first, last, uint64_t{variant} << 32);
        // The entry's own pair equals this bound and is left out, as are later entries. The cast
        // below keeps the low half, the entry number.
        const uint64_t end = uint64_t{variant} << 32 | entry;
        for (; listed != last && *listed < end; ++listed) {
            out.push_back(static_cast<uint32_t>(*listed));
        }
    }

private:
    size_t bucketOf(uint32_t variant) const { return variant >> shift; }
};

// What the table strategy knows about one lane. validateSampleIndexLengths sets the count and
// lengths, initCollisionInfoForLane the thresholds and reservations, fillSampleTables the tables
// and entries; each step relies on the ones before it.
struct LaneCollisionInfo {
    int64_t LaneNumber = 0;
    int64_t SampleIndexCount = 0;
    int64_t I1IndexLength = NO_LENGTH;
    int64_t I2IndexLength = NO_LENGTH;
    int64_t I1MismatchThreshold = 0;
    int64_t I2MismatchThreshold = 0;
    VariantTable I1SampleTable;
    VariantTable I2SampleTable;
    // The lane's examined entries by their number.
    std::vector<Entry> entries;
};

using LaneRecords = std::array<LaneCollisionInfo, 3>;

bool isLane(int64_t lane) {
    return lane == 1 || lane == 2;
}

// The default value means no collision. On a collision t1 and t2 carry the configured thresholds,
// not the doubled ones used for comparing.
struct Comparison {
    bool collide = false;
    int64_t lane = -1;
    int64_t t1 = 0;
    int64_t t2 = 0;
};

// Twice a threshold; thresholds are any 64-bit value a manifest gave, so the
// doubling saturates (no index is anywhere near that long).
int64_t twice(int64_t threshold) {
    // A quarter of the maximum keeps the doubled value within half of it, so findNumberDiffChars
    // can still add 1 to its limit without overflow.
    constexpr int64_t LIMIT = std::numeric_limits<int64_t>::max() / 4;
    return 2 * std::clamp(threshold, -LIMIT, LIMIT);
}

// Two entries collide when they share a lane and both reads are close enough. Each index may stray
// by the threshold, so the distance allowed is twice that: at threshold 1, ACGT and AGGA differ in
// two positions and could both be read as AGGT, hence they match.
Comparison compareIndexes(const SampleIndex& a, const SampleIndex& b, const Thresholds& thresholds) {
    if (a.Lane != b.Lane || !isLane(a.Lane)) {
        return {};
    }
    const int64_t t1 = thresholds.i1(a.Lane);
    const int64_t t2 = thresholds.i2(a.Lane);
    const int64_t d1 = findNumberDiffChars(a.Index1, b.Index1, twice(t1));
    if (d1 < 0) {
        return {};
    }
    const int64_t d2 = findNumberDiffChars(a.Index2, b.Index2, twice(t2));
    if (d2 < 0) {
        return {};
    }
    // A distance over the limit comes back as the limit plus 1, so it has to be tested here. Two
    // empty indexes have distance 0; with a threshold of 0 or more, a read absent from both leaves
    // the decision to the other.
    if (d1 <= twice(t1) && d2 <= twice(t2)) {
        return {true, a.Lane, t1, t2};
    }
    return {};
}

// The number of pairs to reserve room for; it affects allocation, not results. At threshold 1 an
// index of 8 bases has 1 + 3 * 8 = 25 variants, so 100 entries need 2500 pairs. Larger thresholds
// do not get here, since they select the loop strategy.
size_t getSampleTableSize(int64_t count, int64_t threshold, int64_t length) {
    if (threshold < 0) {
        runcommon::Log(runcommon::LEVEL_ERROR, fmt::format("Invalid mismatchCount value: {}", threshold));
        return static_cast<size_t>(length * 4 * count);
    }
    if (threshold == 0) {
        return static_cast<size_t>(count);
    }
    return static_cast<size_t>(count * (1 + 3 * length));
}

// Adds a sample's entries to the lane counts and checks that the tables can represent them. The
// first entry met on a lane fixes its lengths, and later ones must agree, because the encoding
// carries no length: A and AA both become 0.
bool validateSampleIndexLengths(LaneRecords& lanes, const Sample& sample) {
    for (const SampleIndex& index : sample.Indexes) {
        if (!isLane(index.Lane) || index.Index1.size() > MAX_ENCODED_BASES || index.Index2.size() > MAX_ENCODED_BASES) {
            return false;
        }
        LaneCollisionInfo& lane = lanes[static_cast<size_t>(index.Lane)];
        lane.SampleIndexCount++;
        if (lane.I1IndexLength == NO_LENGTH) {
            lane.I1IndexLength = static_cast<int64_t>(index.Index1.size());
        }
        if (lane.I2IndexLength == NO_LENGTH) {
            lane.I2IndexLength = static_cast<int64_t>(index.Index2.size());
        }
        if (lane.I1IndexLength != static_cast<int64_t>(index.Index1.size()) ||
            lane.I2IndexLength != static_cast<int64_t>(index.Index2.size())) {
            return false;
        }
    }
    return true;
}

void initCollisionInfoForLane(LaneRecords& lanes, int64_t laneNumber, int64_t i1Threshold, int64_t i2Threshold) {
    LaneCollisionInfo& lane = lanes[static_cast<size_t>(laneNumber)];
    if (lane.I1IndexLength == NO_LENGTH) {
        lane.I1IndexLength = 0;
    }
    if (lane.I2IndexLength == NO_LENGTH) {
        lane.I2IndexLength = 0;
    }
    lane.LaneNumber = laneNumber;
    lane.I1MismatchThreshold = i1Threshold;
    lane.I2MismatchThreshold = i2Threshold;
    const size_t i1Size = getSampleTableSize(lane.SampleIndexCount, i1Threshold, lane.I1IndexLength);
    const size_t i2Size = getSampleTableSize(lane.SampleIndexCount, i2Threshold, lane.I2IndexLength);
    if (lane.I1IndexLength >= 1) {
        lane.I1SampleTable.pairs.reserve(i1Size);
    }
    if (lane.I2IndexLength >= 1) {
        lane.I2SampleTable.pairs.reserve(i2Size);
    }
    lane.entries.reserve(static_cast<size_t>(lane.SampleIndexCount));
}

// The 2-bit code of a base; false for a character that is no base.
bool encodeBase(char c, uint32_t& base) {
    switch (c) {
    case 'A':
    case 'a':
        base = 0;
        return true;
    case 'C':
    case 'c':
        base = 1;
        return true;
    case 'G':
    case 'g':
        base = 2;
        return true;
    case 'T':
    case 't':
        base = 3;
        return true;
    default:
        base = 0;
        return false;
    }
}

// Packs two bits per base with the first base lowest: ACGT becomes 0 + 1 * 4 + 2 * 16 + 3 * 64 =
// 228. A character that is no base is packed as 0, the code of A, and bases after the sixteenth
// are ignored.
uint32_t encodeQuietly(const std::string& index) {
    uint32_t word = 0;
    for (size_t i = 0; i < index.size() && i < MAX_ENCODED_BASES; ++i) {
        uint32_t base = 0;
        encodeBase(index[i], base);
        word |= base << (2 * i);
    }
    return word;
}

void logInvalidThreshold(int64_t threshold) {
    runcommon::Log(runcommon::LEVEL_ERROR, fmt::format("Invalid mismatchThreshold value found: {}", threshold));
}

// The variants of an index without any log line: the encoded index, then for
// a threshold of 1 or more each single-base change in position order.
void appendVariants(const std::string& index, int64_t threshold, std::vector<uint32_t>& variants) {
    const uint32_t encoded = encodeQuietly(index);
    variants.push_back(encoded);
    if (threshold <= 0) {
        return;
    }
    const size_t positions = std::min(index.size(), MAX_ENCODED_BASES);
    for (size_t i = 0; i < positions; ++i) {
        for (uint32_t base = 0; base <= BASE_MASK; ++base) {
            // Clears the two bits of position i and puts in the trial base. Leaving out the word
            // equal to the original avoids duplicates: CA encodes to 1 and gives 1, 0, 2, 3, 5, 9
            // and 13.
            const uint32_t word = (encoded & ~(BASE_MASK << (2 * i))) | (base << (2 * i));
            if (word != encoded) {
                variants.push_back(word);
            }
        }
    }
}

// The log lines that making the index's variants writes, written where the
// entry is examined.
void logVariantProblems(const std::string& index, int64_t threshold) {
    encodeIndexSequence(index);
    if (threshold < 0) {
        logInvalidThreshold(threshold);
    }
}

void addVariants(VariantTable& table, const std::string& index, int64_t threshold, uint32_t entry,
                 std::vector<uint32_t>& variants) {
    variants.clear();
    appendVariants(index, threshold, variants);
    for (const uint32_t variant : variants) {
        table.add(variant, entry);
    }
}

// The entries examined before `entry` that share a variant with its index,
// ascending and each once.
void checkIndexCollisionsForSampleTable(uint32_t entry, const VariantTable& table, const std::string& text,
                                        int64_t threshold, std::vector<uint32_t>& variants,
                                        std::vector<uint32_t>& result) {
    result.clear();
    variants.clear();
    appendVariants(text, threshold, variants);
    // Two equally long indexes of A, C, G and T share a variant at threshold 1 exactly when they
    // differ in at most two positions, and at threshold 0 when they are equal, which matches the
    // rule in compareIndexes.
    for (const uint32_t variant : variants) {
        table.earlierEntries(variant, entry, result);
    }
    // One entry can come back several times: at threshold 1, AAAA and CAAA share AAAA, CAAA, GAAA
    // and TAAA. The merge of both reads in CheckIndexCollisions also relies on the ascending
    // order.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
}

// Numbers every entry that the table strategy will examine, lane by lane in
// examination order, and puts the variants of its indexes into the lane's
// tables. Quiet: the log lines of the variants are written when each entry
// is examined.
void fillSampleTables(LaneRecords& lanes, const std::vector<Sample>& samples, const std::vector<bool>& examined) {
    std::vector<uint32_t> variants;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!examined[i]) {
            continue;
        }
        for (size_t x = 0; x < samples[i].Indexes.size(); ++x) {
            const SampleIndex& index = samples[i].Indexes[x];
            if (!isLane(index.Lane)) {
                continue;
            }
            LaneCollisionInfo& lane = lanes[static_cast<size_t>(index.Lane)];
            const auto entry = static_cast<uint32_t>(lane.entries.size());
            lane.entries.push_back({i, x});
            if (lane.I1IndexLength >= 1) {
                addVariants(lane.I1SampleTable, index.Index1, lane.I1MismatchThreshold, entry, variants);
            }
            if (lane.I2IndexLength >= 1) {
                addVariants(lane.I2SampleTable, index.Index2, lane.I2MismatchThreshold, entry, variants);
            }
        }
    }
    // Sealing waits until the last entry is in, because the bucket positions would not cover pairs
    // added later.
    for (LaneCollisionInfo& lane : lanes) {
        lane.I1SampleTable.seal();
        lane.I2SampleTable.seal();
    }
}

} // namespace

// Counts differing positions, with -1 for unequal lengths. Counting stops once the limit is passed
// and gives maxDiff + 1: with a limit of 2, AAAA against CCCC returns 3 at the third position.
// Characters are compared as they stand, so case matters.
int64_t findNumberDiffChars(const std::string& x, const std::string& y, int64_t maxDiff) {
    if (x.size() != y.size()) {
        return -1;
    }
    int64_t differences = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] != y[i]) {
            ++differences;
            if (differences > maxDiff) {
                return maxDiff + 1;
            }
        }
    }
    return differences;
}

// Logs each invalid character among the first 16 and still returns a code.
uint32_t encodeIndexSequence(const std::string& index) {
    for (size_t i = 0; i < index.size() && i < MAX_ENCODED_BASES; ++i) {
        uint32_t base = 0;
        if (!encodeBase(index[i], base)) {
            runcommon::Log(runcommon::LEVEL_ERROR,
                           fmt::format("Invalid character in index sequence: {}", std::string(1, index[i])));
        }
    }
    return encodeQuietly(index);
}

std::vector<uint32_t> generateMismatchIndexSequences(const std::string& index, int64_t threshold) {
    logVariantProblems(index, threshold);
    std::vector<uint32_t> variants;
    appendVariants(index, threshold, variants);
    return variants;
}

// Samples named in discardedSamples take no part. If an examined sample fails length validation,
// the table strategy returns just the length issues and looks for no collisions.
std::vector<Issue> CheckIndexCollisions(const Manifest& manifest, const Processor& processor,
                                        const std::set<std::string>& discardedSamples) {
    std::vector<Issue> issues;
    const IssueBuilder& b = processor.builder();
    Thresholds thresholds;
    for (const LaneSettings& lane : manifest.Settings.value_or(std::vector<LaneSettings>{})) {
        if (isLane(lane.Lane)) {
            thresholds.value[static_cast<size_t>(lane.Lane)] = {lane.I1MismatchThreshold, lane.I2MismatchThreshold};
        }
    }
    // The tables hold single-base variants, which serve thresholds up to 1. A higher threshold for
    // either read on either lane switches the whole manifest to direct comparison.
    const bool usingLoopCollisionAlgorithm =
        thresholds.i1(1) > 1 || thresholds.i2(1) > 1 || thresholds.i1(2) > 1 || thresholds.i2(2) > 1;
    LogIfVerbose("Collisions check setup:\n");
    LogIfVerbose(fmt::format("L1I1MismatchThreshold: {}\n", thresholds.i1(1)));
    LogIfVerbose(fmt::format("L1I2MismatchThreshold: {}\n", thresholds.i2(1)));
    LogIfVerbose(fmt::format("L2I1MismatchThreshold: {}\n", thresholds.i1(2)));
    LogIfVerbose(fmt::format("L2I2MismatchThreshold: {}\n", thresholds.i2(2)));

    static const std::vector<Sample> noSamples;
    const std::vector<Sample>& samples = manifest.Samples ? *manifest.Samples : noSamples;
    std::vector<bool> isExamined(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        isExamined[i] = discardedSamples.count(samples[i].SampleName) == 0;
    }
    const auto examined = [&](size_t position) { return isExamined[position]; };

    LaneRecords lanes;
    if (!usingLoopCollisionAlgorithm) {
        bool failed = false;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (examined(i) && !validateSampleIndexLengths(lanes, samples[i])) {
                // The loop goes on after a failure so that each refused sample gets its own issue.
                issues.push_back(b.invalidSampleIndexLengthIssue(std::nullopt, samples[i].SampleName));
                failed = true;
            }
        }
        if (failed) {
            return issues;
        }
        initCollisionInfoForLane(lanes, 1, thresholds.i1(1), thresholds.i2(1));
        initCollisionInfoForLane(lanes, 2, thresholds.i1(2), thresholds.i2(2));
        fillSampleTables(lanes, samples, isExamined);
    }
    // Working lists of the table strategy, kept from entry to entry.
    std::vector<uint32_t> variants;
    std::vector<uint32_t> set1;
    std::vector<uint32_t> set2;
    std::vector<Entry> ordered;
    std::set<Entry> reported;

    for (size_t i = 0; i < samples.size(); ++i) {
        if (!examined(i)) {
            continue;
        }
        const Sample& sample = samples[i];
        LogIfVerbose(fmt::format("Sample:{}\n", sample.SampleName));
        LogIfVerbose(fmt::format("checking for collisions inside sample: {}\n", sample.SampleName));
        for (size_t p = 0; p + 1 < sample.Indexes.size(); ++p) {
            for (size_t q = p + 1; q < sample.Indexes.size(); ++q) {
                const Comparison found = compareIndexes(sample.Indexes[p], sample.Indexes[q], thresholds);
                if (found.collide) {
                    issues.push_back(b.sameSampleIndexCollisionIssue(std::nullopt, sample.SampleName, found.lane,
                                                                     found.t1, found.t2, sample.Indexes[p],
                                                                     sample.Indexes[q]));
                    // Moves on to the next p after one hit, so three entries that all collide give
                    // two issues, for (0,1) and (1,2), not three.
                    break;
                }
            }
        }

        if (usingLoopCollisionAlgorithm) {
            LogIfVerbose(fmt::format("checking for collisions with other samples using loop: {}\n", sample.SampleName));
            // Starting at i + 1 meets each pair of samples once and names the earlier sample
            // first.
            for (size_t j = i + 1; j < samples.size(); ++j) {
                if (!examined(j)) {
                    continue;
                }
                for (const SampleIndex& a : sample.Indexes) {
                    for (const SampleIndex& other : samples[j].Indexes) {
                        const Comparison found = compareIndexes(a, other, thresholds);
                        if (found.collide) {
                            issues.push_back(b.indexCollisionBetweenSamplesIssue(std::nullopt, sample.SampleName,
                                                                                 samples[j].SampleName, found.lane,
                                                                                 found.t1, found.t2));
                            // Leaves just the innermost loop, so a pair of samples can yield one
                            // issue per index of the earlier sample.
                            break;
                        }
                    }
                }
            }
            continue;
        }

        LogIfVerbose(fmt::format("checking for collisions with other samples using table: {}\n", sample.SampleName));
        // Reporting is tracked per examined sample: two of its indexes that meet the same earlier
        // entry give one issue.
        reported.clear();
        for (size_t x = 0; x < sample.Indexes.size(); ++x) {
            const SampleIndex& index = sample.Indexes[x];
            if (!isLane(index.Lane)) {
                continue;
            }
            LaneCollisionInfo& lane = lanes[static_cast<size_t>(index.Lane)];
            // Entries are numbered in the order in which this loop meets them.
            const auto entry = static_cast<uint32_t>(
                std::lower_bound(lane.entries.begin(), lane.entries.end(), Entry{i, x}) - lane.entries.begin());
            const bool hasI1 = lane.I1IndexLength >= 1;
            const bool hasI2 = lane.I2IndexLength >= 1;
            ordered.clear();
            // With both reads empty on the lane nothing tells its entries apart, so the earlier
            // ones all count as colliding.
            if (!hasI1 && !hasI2) {
                // Every entry seen on the lane so far, this one included.
                ordered.assign(lane.entries.begin(), lane.entries.begin() + entry + 1);
            } else {
                if (hasI1) {
                    logVariantProblems(index.Index1, lane.I1MismatchThreshold);
                    checkIndexCollisionsForSampleTable(entry, lane.I1SampleTable, index.Index1,
                                                       lane.I1MismatchThreshold, variants, set1);
                }
                if (hasI2) {
                    logVariantProblems(index.Index2, lane.I2MismatchThreshold);
                    checkIndexCollisionsForSampleTable(entry, lane.I2SampleTable, index.Index2,
                                                       lane.I2MismatchThreshold, variants, set2);
                }
                const auto addEntry = [&](uint32_t found) { ordered.push_back(lane.entries[found]); };
                // Both reads have to collide with the same entry, so this intersects two ascending
                // lists: {0, 2, 5} and {2, 3, 5} leave 2 and 5.
                if (hasI1 && hasI2) {
                    std::vector<uint32_t>::const_iterator a = set1.begin();
                    std::vector<uint32_t>::const_iterator c = set2.begin();
                    while (a != set1.end() && c != set2.end()) {
                        if (*a < *c) {
                            ++a;
                        } else if (*c < *a) {
                            ++c;
                        } else {
                            addEntry(*a);
                            ++a;
                            ++c;
                        }
                    }
                } else {
                    for (const uint32_t found : hasI1 ? set1 : set2) {
                        addEntry(found);
                    }
                }
            }
            if (ordered.empty()) {
                continue;
            }
            const auto bySampleNumber = [&](const Entry& a, const Entry& c) {
                return samples[a.sample].SampleNumber < samples[c.sample].SampleNumber;
            };
            // Issues for one index follow SampleNumber; the stable sort keeps examination order
            // among equal numbers, and the check skips the sort when the order already holds.
            if (!std::is_sorted(ordered.begin(), ordered.end(), bySampleNumber)) {
                std::stable_sort(ordered.begin(), ordered.end(), bySampleNumber);
            }
            for (const Entry& candidate : ordered) {
                // Entries of the sample itself were already compared in the pass over its own
                // indexes.
                if (candidate.sample == i || reported.count(candidate) != 0) {
                    continue;
                }
                issues.push_back(b.indexCollisionBetweenSamplesIssue(
                    std::nullopt, samples[candidate.sample].SampleName, sample.SampleName, index.Lane,
                    lane.I1MismatchThreshold, lane.I2MismatchThreshold));
            }
            reported.insert(ordered.begin(), ordered.end());
        }
    }
    return issues;
}

} // namespace kestrel::sequencing::manifest
