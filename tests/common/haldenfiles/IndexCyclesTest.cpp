/*
 * Checks how cycles of packed base calls and scores become one 32-bit key and one 16-bit no-call
 * mask per polony. Synthetic cycles are made from a seed, fed to IndexCycles and compared with
 * keys that a plain polony-by-polony loop works out from the same data. A cycle is begun first,
 * then either taken or set to no-call, and the keys are built last. Failed files go through the
 * same path, since they must still hold their place in the key.
 */
#include "common/haldenfiles/index_cycles.h"

#include "common/utils/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::test {
namespace {

using lumora::Bases;
using lumora::IndexCycles;
using lumora::InvalidFileError;
using testing::StrEq;
using testing::ThrowsMessage;

// How a cycle's file turns out.
enum class Outcome {
    Read,         // taken as it is
    WrongCount,   // refused before anything is taken, then set to no-call
    InvalidScore, // taken, the bad score reported, then set to no-call
    Unreadable,   // never taken (the file could not be read), set to no-call
};

// One cycle's file: a code and a score per polony, and how many call bytes
// the file holds (fewer than the polonies' whole bytes: the rest have no call).
struct CycleFile {
    // Codes run from 0 to 3, since callBytes gives each one two bits.
    std::vector<uint8_t> codes;
    std::vector<uint8_t> scores;
    size_t numCallBytes = 0;
    Outcome outcome = Outcome::Read;
    // Packs four polonies to a byte, the first in the lowest bits. Codes 0, 1, 2, 3 give 0 + 4 +
    // 32 + 192 = 228, or 0xE4. Polonies beyond numCallBytes are left out.
    std::vector<uint8_t> callBytes() const {
        std::vector<uint8_t> bytes(numCallBytes, 0);
        for (size_t p = 0; p < 4 * numCallBytes; ++p) {
            bytes[p / 4] |= static_cast<uint8_t>(codes[p] << (2 * (p % 4)));
        }
        return bytes;
    }
};

// The same seed gives the same cycle, as the state is a linear congruential sequence in wrapping
// 32-bit arithmetic. missingCallBytes must not exceed numPolonies / 4, or the unsigned subtraction
// at the end wraps round.
CycleFile makeCycle(uint64_t numPolonies, uint32_t seed, Outcome outcome, size_t missingCallBytes = 0) {
    CycleFile file;
    file.outcome = outcome;
    uint32_t state = seed;
    for (uint64_t p = 0; p < numPolonies; ++p) {
        // Code and score are cut from different high bits of one state. Scores come out as 0 or as
        // 1 to 64.
        state = state * 1664525U + 1013904223U;
        file.codes.push_back(static_cast<uint8_t>((state >> 13) & 3U));
        // About one score in seven is 0.
        file.scores.push_back((state >> 20) % 7 == 0 ? 0 : static_cast<uint8_t>(1 + (state >> 24) % 64));
    }
    if (outcome == Outcome::InvalidScore) {
        // One above the highest score generated here, placed mid-plane so that valid scores stand
        // on both sides of it.
        file.scores[numPolonies / 2] = 65;
    }
    // The division drops a partial last group: 37 polonies give 9 bytes, which cover 36, and the
    // last polony has no call. With 45 polonies and 3 bytes missing, 8 bytes cover 32.
    file.numCallBytes = numPolonies / 4 - missingCallBytes;
    return file;
}

// The keys and masks as the demultiplexer reads them, worked out polony by polony.
void expectedKeys(const std::vector<CycleFile>& files, int numCycles, int firstCycleIdx, uint64_t numPolonies,
                  std::vector<uint32_t>& keys, std::vector<uint16_t>& masks) {
    keys.assign(numPolonies, 0);
    masks.assign(numPolonies, 0);
    for (size_t c = 0; c < files.size(); ++c) {
        const CycleFile& file = files[c];
        // The earliest cycle takes the highest field. In a five-cycle key with first index 1,
        // three cycles go to fields 3, 2 and 1, leaving 4 and 0 untouched.
        const int field = numCycles - 1 - (firstCycleIdx + static_cast<int>(c));
        // A cycle with an invalid score leaves its codes in the key even though its mask bits are
        // all set below. A cycle refused for its count or never read leaves zeros.
        const bool callsTaken = file.outcome == Outcome::Read || file.outcome == Outcome::InvalidScore;
        for (uint64_t p = 0; p < numPolonies; ++p) {
            const bool called = p < 4 * file.numCallBytes;
            if (callsTaken && called) {
                // With 16 cycles the top field is 15, shifted by 30 bits, which just fits the
                // 32-bit key.
                keys[p] |= uint32_t{file.codes[p]} << (2 * field);
            }
            if (!callsTaken || file.outcome == Outcome::InvalidScore || !called || file.scores[p] == 0) {
                masks[p] |= static_cast<uint16_t>(1U << field);
            }
        }
    }
}

// Puts one cycle through begin and then take or setNoCall, and checks that take throws exactly for
// the outcomes that are not Read.
void addCycle(IndexCycles& cycles, const CycleFile& file, uint64_t numPolonies) {
    cycles.begin();
    if (file.outcome == Outcome::Unreadable) {
        cycles.setNoCall();
        return;
    }
    const std::vector<uint8_t> calls = file.callBytes();
    Bases::CycleBlocks blocks;
    // The block holds bare pointers into calls and file, so both must outlive the call to take.
    blocks.calls = calls.data();
    blocks.numCallBytes = calls.size();
    blocks.scores = file.scores.data();
    blocks.numScores = file.outcome == Outcome::WrongCount ? numPolonies - 1 : numPolonies;
    try {
        cycles.take("f", blocks);
        EXPECT_EQ(file.outcome, Outcome::Read);
    } catch (const InvalidFileError&) {
        EXPECT_NE(file.outcome, Outcome::Read);
        // lastTaken tells the two failures apart: a bad score is found after the data went in, a
        // wrong count before.
        EXPECT_EQ(cycles.lastTaken(), file.outcome == Outcome::InvalidScore);
        cycles.setNoCall();
    }
}

struct Case {
    std::string name;
    uint64_t numPolonies;
    int numCycles;
    int firstCycleIdx;
    std::vector<Outcome> outcomes;
    size_t missingCallBytes;
};

TEST(IndexCyclesTest, CyclesPackIntoTheKeysPolonyByPolonyPackingGives) {
    const std::vector<Case> cases = {
        {"a whole 16-cycle key, many groups", 1001, 16, 0, std::vector<Outcome>(16, Outcome::Read), 0},
        {"three cycles inside a five-cycle key", 37, 5, 1, {Outcome::Read, Outcome::Read, Outcome::Read}, 0},
        {"call section short of the polonies", 45, 4, 0, {Outcome::Read, Outcome::Read, Outcome::Read}, 3},
        {"cycles that could not be used",
         37,
         4,
         0,
         {Outcome::WrongCount, Outcome::InvalidScore, Outcome::Unreadable, Outcome::Read},
         0},
        {"fewer polonies than a group", 3, 2, 0, {Outcome::Read, Outcome::InvalidScore}, 0},
        {"no cycle", 20, 4, 0, {}, 0},
    };
    // One set of cycles for every case, as a worker reuses its memory from plane to plane.
    IndexCycles cycles;
    // The seed runs on from case to case, so no two cycles share their data and a leftover from an
    // earlier case would show.
    uint32_t seed = 1;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<CycleFile> files;
        // Reset must forget the previous case's cycles as well as set the new polony count; the
        // size check below depends on it.
        cycles.reset(test.numPolonies);
        for (const Outcome outcome : test.outcomes) {
            files.push_back(makeCycle(test.numPolonies, seed++, outcome, test.missingCallBytes));
            addCycle(cycles, files.back(), test.numPolonies);
        }
        EXPECT_EQ(cycles.size(), files.size());
        std::vector<uint32_t> wantKeys;
        std::vector<uint16_t> wantMasks;
        expectedKeys(files, test.numCycles, test.firstCycleIdx, test.numPolonies, wantKeys, wantMasks);
        std::vector<uint32_t> keys(test.numPolonies, 0);
        std::vector<uint16_t> masks(test.numPolonies, 0);
        cycles.addToIndexKeys(keys.data(), masks.data(), test.numCycles, test.firstCycleIdx);
        EXPECT_EQ(keys, wantKeys);
        EXPECT_EQ(masks, wantMasks);
    }
}

// Cycles begun together are taken by position, in any order (as several
// threads take them): the keys are those of cycles taken one by one.
TEST(IndexCyclesTest, CyclesBegunTogetherAreTakenByPositionInAnyOrder) {
    // 53 polonies fill 13 call bytes, so the last polony has no call in any cycle.
    constexpr uint64_t NUM_POLONIES = 53;
    const std::vector<Outcome> outcomes = {Outcome::Read,         Outcome::WrongCount, Outcome::Read,
                                           Outcome::InvalidScore, Outcome::Unreadable, Outcome::Read};
    std::vector<CycleFile> files;
    uint32_t seed = 7;
    for (const Outcome outcome : outcomes) {
        files.push_back(makeCycle(NUM_POLONIES, seed++, outcome, 0));
    }
    IndexCycles cycles;
    cycles.reset(NUM_POLONIES);
    for (size_t c = 0; c < files.size(); ++c) {
        EXPECT_EQ(cycles.begin(), c);
    }
    // The decrement sits in the condition because c is unsigned: the body sees 5 down to 0 and the
    // loop ends without testing for a negative value.
    for (size_t c = files.size(); c-- > 0;) {
        const CycleFile& file = files[c];
        if (file.outcome == Outcome::Unreadable) {
            cycles.setNoCall(c);
            continue;
        }
        const std::vector<uint8_t> calls = file.callBytes();
        const Bases::CycleBlocks blocks{calls.data(), calls.size(), file.scores.data(),
                                        file.outcome == Outcome::WrongCount ? NUM_POLONIES - 1 : NUM_POLONIES};
        try {
            cycles.take(c, "f", blocks);
        } catch (const InvalidFileError&) {
            cycles.setNoCall(c);
        }
    }
    // Only positions handed out by begin may be taken, and files.size() is the first one past
    // them.
    EXPECT_THROW(cycles.take(files.size(), "f", Bases::CycleBlocks{}), std::logic_error);
    std::vector<uint32_t> wantKeys;
    std::vector<uint16_t> wantMasks;
    // Six cycles from index 1 of an eight-cycle key fill fields 6 down to 1, so fields 7 and 0
    // must stay zero.
    expectedKeys(files, 8, 1, NUM_POLONIES, wantKeys, wantMasks);
    std::vector<uint32_t> keys(NUM_POLONIES, 0);
    std::vector<uint16_t> masks(NUM_POLONIES, 0);
    cycles.addToIndexKeys(keys.data(), masks.data(), 8, 1);
    EXPECT_EQ(keys, wantKeys);
    EXPECT_EQ(masks, wantMasks);
}

TEST(IndexCyclesTest, RefusesBadFilesAndCyclesOutsideTheKey) {
    IndexCycles cycles;
    cycles.reset(4);
    // One byte holding the codes 0, 1, 2 and 3 for the four polonies, lowest bits first.
    const std::vector<uint8_t> calls = {0xE4};
    const std::vector<uint8_t> scores = {64, 0, 200, 10};
    Bases::CycleBlocks blocks{calls.data(), calls.size(), scores.data(), scores.size()};
    EXPECT_THROW(cycles.take("f", blocks), std::logic_error); // no cycle started
    cycles.begin();
    EXPECT_THAT([&] { cycles.take("f", blocks); },
                ThrowsMessage<InvalidFileError>(StrEq("Encountered invalid quality score (200) in f")));
    // The same begun cycle is offered again after its refusal, now with a count that is wrong. The
    // message names the count although the score of 200 is still within the first three.
    blocks.numScores = 3;
    EXPECT_THAT([&] { cycles.take("f", blocks); },
                ThrowsMessage<InvalidFileError>(
                    StrEq("Num quality scores in bases file (3) did not match num polonies (4) for f")));
    std::vector<uint32_t> keys(4, 0);
    std::vector<uint16_t> masks(4, 0);
    // Seventeen two-bit fields do not fit a 32-bit key.
    EXPECT_THROW(cycles.addToIndexKeys(keys.data(), masks.data(), 17, 0), std::invalid_argument);
    // A first index of 2 in a two-cycle key would put the cycle in field -1.
    EXPECT_THROW(cycles.addToIndexKeys(keys.data(), masks.data(), 2, 2), std::invalid_argument);
    cycles.begin(); // neither taken nor set to no-call
    EXPECT_THROW(cycles.addToIndexKeys(keys.data(), masks.data(), 2, 0), std::logic_error);
}

} // namespace
} // namespace quillon::test
