#include "common/haldenfiles/index_cycles.h"

#include "common/utils/errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora {

namespace {

constexpr uint64_t POLONIES_PER_GROUP = 8;   // one byte of no-call bits
constexpr uint64_t CALL_BYTES_PER_GROUP = 2; // 2 bits per polony
constexpr int POLONIES_PER_CALL_BYTE = 4;    // as in the base-call file
constexpr int MAX_KEY_CYCLES = 16;           // 2 bits per cycle in a 32-bit key, 1 bit in a 16-bit mask
constexpr uint8_t ALL_NO_CALLS = 0xFF;       // a group's byte of no-call bits, every polony set

// A group's keys and no-call masks are built side by side, one lane per
// polony: four keys per call byte, eight masks per byte of no-call bits.
typedef uint32_t KeyLanes __attribute__((vector_size(16)));
typedef uint16_t MaskLanes __attribute__((vector_size(16)));

// Each call byte spread to its four polonies' 2-bit codes.
const std::array<KeyLanes, 256>& callLanes() {
    static const std::array<KeyLanes, 256> table = [] {
        std::array<KeyLanes, 256> lanes{};
        for (uint32_t byte = 0; byte < 256; ++byte) {
            for (int k = 0; k < POLONIES_PER_CALL_BYTE; ++k) {
                lanes[byte][k] = (byte >> (2 * k)) & Bases::BASE_BIT_MASK;
            }
        }
        return lanes;
    }();
    return table;
}

// Each byte of no-call bits spread to its eight polonies.
const std::array<MaskLanes, 256>& noCallLanes() {
    static const std::array<MaskLanes, 256> table = [] {
        std::array<MaskLanes, 256> lanes{};
        for (uint32_t byte = 0; byte < 256; ++byte) {
            for (uint64_t k = 0; k < POLONIES_PER_GROUP; ++k) {
                lanes[byte][k] = static_cast<uint16_t>((byte >> k) & 1U);
            }
        }
        return lanes;
    }();
    return table;
}

// Sets the no-call bit of every polony in [0, numCalled) whose score is 0 and
// returns the highest score there.
uint8_t markZeroScores(const uint8_t* scores, uint64_t numCalled, uint8_t* noCalls) {
    uint64_t p = 0;
    uint8_t highest = 0;
#if defined(__SSE2__)
    constexpr uint64_t LANES = 16;
    __m128i highestLanes = _mm_setzero_si128();
    for (; p + LANES <= numCalled; p += LANES) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scores + p));
        highestLanes = _mm_max_epu8(highestLanes, values);
        const auto zero = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(values, _mm_setzero_si128())));
        noCalls[p / POLONIES_PER_GROUP] = static_cast<uint8_t>(zero);
        noCalls[p / POLONIES_PER_GROUP + 1] = static_cast<uint8_t>(zero >> POLONIES_PER_GROUP);
    }
    std::array<uint8_t, LANES> lanes{};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.data()), highestLanes);
    highest = *std::max_element(lanes.begin(), lanes.end());
#endif
    for (; p < numCalled; ++p) {
        highest = std::max(highest, scores[p]);
        if (scores[p] == 0) {
            noCalls[p / POLONIES_PER_GROUP] |= static_cast<uint8_t>(1U << (p % POLONIES_PER_GROUP));
        }
    }
    return highest;
}

} // namespace

void IndexCycles::reset(uint64_t numPolonies) {
    this->numPolonies = numPolonies;
    count = 0;
}

IndexCycles::Cycle& IndexCycles::started() {
    if (count == 0) {
        throw std::logic_error("No index cycle started");
    }
    return cycles[count - 1];
}

IndexCycles::Cycle& IndexCycles::begun(size_t cycleIndex) {
    if (cycleIndex >= count) {
        throw std::logic_error("Index cycle " + std::to_string(cycleIndex) + " not started");
    }
    return cycles[cycleIndex];
}

size_t IndexCycles::begin() {
    if (count == cycles.size()) {
        cycles.emplace_back();
    }
    Cycle& cycle = cycles[count++];
    const uint64_t numGroups = (numPolonies + POLONIES_PER_GROUP - 1) / POLONIES_PER_GROUP;
    // Resized, not cleared: every byte is written before it is read.
    cycle.calls.resize(numGroups * CALL_BYTES_PER_GROUP);
    cycle.noCalls.resize(numGroups);
    cycle.taken = false;
    return count - 1;
}

void IndexCycles::take(const std::string& filename, const Bases::CycleBlocks& blocks) {
    started(); // refuses a call before any begin
    take(count - 1, filename, blocks);
}

void IndexCycles::take(size_t cycleIndex, const std::string& filename, const Bases::CycleBlocks& blocks) {
    Cycle& cycle = begun(cycleIndex);
    if (blocks.numScores != numPolonies) {
        throw InvalidFileError("Num quality scores in bases file (" + std::to_string(blocks.numScores) +
                               ") did not match num polonies (" + std::to_string(numPolonies) + ") for " + filename);
    }
    // Only whole call bytes are in the file; the polonies after them have no call.
    const uint64_t numCallBytes = std::min<uint64_t>(blocks.numCallBytes, numPolonies / POLONIES_PER_CALL_BYTE);
    std::copy(blocks.calls, blocks.calls + numCallBytes, cycle.calls.begin());
    std::fill(cycle.calls.begin() + static_cast<std::ptrdiff_t>(numCallBytes), cycle.calls.end(), 0);
    std::fill(cycle.noCalls.begin(), cycle.noCalls.end(), 0);
    const uint64_t numCalled = numCallBytes * POLONIES_PER_CALL_BYTE;
    const uint8_t* const scores = blocks.scores;
    uint8_t highest = markZeroScores(scores, numCalled, cycle.noCalls.data());
    for (uint64_t p = numCalled; p < numPolonies; ++p) {
        highest = std::max(highest, scores[p]);
        cycle.noCalls[p / POLONIES_PER_GROUP] |= static_cast<uint8_t>(1U << (p % POLONIES_PER_GROUP));
    }
    cycle.taken = true;
    if (highest > Bases::MAX_QUALITY_SCORE) {
        const uint8_t* invalid =
            std::find_if(scores, scores + numPolonies, [](uint8_t score) { return score > Bases::MAX_QUALITY_SCORE; });
        throw InvalidFileError("Encountered invalid quality score (" + std::to_string(*invalid) + ") in " + filename);
    }
}

void IndexCycles::setNoCall() {
    started(); // refuses a call before any begin
    setNoCall(count - 1);
}

void IndexCycles::setNoCall(size_t cycleIndex) {
    Cycle& cycle = begun(cycleIndex);
    if (!cycle.taken) {
        std::fill(cycle.calls.begin(), cycle.calls.end(), 0);
        cycle.taken = true;
    }
    std::fill(cycle.noCalls.begin(), cycle.noCalls.end(), ALL_NO_CALLS);
}

bool IndexCycles::lastTaken() const {
    return count > 0 && cycles[count - 1].taken;
}

void IndexCycles::addToIndexKeys(uint32_t* keys, uint16_t* noCallMasks, int numCycles, int firstCycleIdx) const {
    if (count == 0) {
        return;
    }
    if (numCycles < 1 || numCycles > MAX_KEY_CYCLES || firstCycleIdx < 0 ||
        static_cast<uint64_t>(firstCycleIdx) + count > static_cast<uint64_t>(numCycles)) {
        throw std::invalid_argument("Cycles " + std::to_string(firstCycleIdx) + " to " +
                                    std::to_string(static_cast<uint64_t>(firstCycleIdx) + count - 1) + " of " +
                                    std::to_string(numCycles) + " cycles do not fit an index key");
    }
    std::array<const uint8_t*, MAX_KEY_CYCLES> calls{};
    std::array<const uint8_t*, MAX_KEY_CYCLES> noCalls{};
    for (size_t c = 0; c < count; ++c) {
        if (!cycles[c].taken) {
            throw std::logic_error("Index cycle neither taken nor set to no-call");
        }
        calls[c] = cycles[c].calls.data();
        noCalls[c] = cycles[c].noCalls.data();
    }
    // The first cycle is the most significant field: each cycle shifts the
    // earlier ones up, and the fields of the cycles after these stay free.
    const auto fieldsAfter = static_cast<uint32_t>(numCycles - firstCycleIdx) - static_cast<uint32_t>(count);
    const std::array<KeyLanes, 256>& keyTable = callLanes();
    const std::array<MaskLanes, 256>& maskTable = noCallLanes();
    constexpr uint64_t KEYS_PER_LANES = POLONIES_PER_GROUP / 2;
    const uint64_t numGroups = (numPolonies + POLONIES_PER_GROUP - 1) / POLONIES_PER_GROUP;
    for (uint64_t g = 0; g < numGroups; ++g) {
        KeyLanes low = {0, 0, 0, 0};
        KeyLanes high = {0, 0, 0, 0};
        MaskLanes masks = {0, 0, 0, 0, 0, 0, 0, 0};
        for (size_t c = 0; c < count; ++c) {
            low = (low << 2) | keyTable[calls[c][CALL_BYTES_PER_GROUP * g]];
            high = (high << 2) | keyTable[calls[c][CALL_BYTES_PER_GROUP * g + 1]];
            masks = (masks << 1) | maskTable[noCalls[c][g]];
        }
        low <<= 2 * fieldsAfter;
        high <<= 2 * fieldsAfter;
        masks <<= fieldsAfter;
        const uint64_t first = g * POLONIES_PER_GROUP;
        if (first + POLONIES_PER_GROUP <= numPolonies) {
            KeyLanes keysLow;
            KeyLanes keysHigh;
            MaskLanes masksNow;
            std::memcpy(&keysLow, keys + first, sizeof keysLow);
            std::memcpy(&keysHigh, keys + first + KEYS_PER_LANES, sizeof keysHigh);
            std::memcpy(&masksNow, noCallMasks + first, sizeof masksNow);
            keysLow |= low;
            keysHigh |= high;
            masksNow |= masks;
            std::memcpy(keys + first, &keysLow, sizeof keysLow);
            std::memcpy(keys + first + KEYS_PER_LANES, &keysHigh, sizeof keysHigh);
            std::memcpy(noCallMasks + first, &masksNow, sizeof masksNow);
        } else {
            for (uint64_t k = 0; first + k < numPolonies; ++k) {
                keys[first + k] |= k < KEYS_PER_LANES ? low[k] : high[k - KEYS_PER_LANES];
                noCallMasks[first + k] |= masks[k];
            }
        }
    }
}

} // namespace lumora
