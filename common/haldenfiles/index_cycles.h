#pragma once

#include "common/haldenfiles/bases.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumora {

// The barcode cycles of one Z plane, each kept compactly (its call bytes and
// one no-call bit per polony) until every cycle has been read, and then packed
// into the demultiplexer's index keys in one pass. Packing each cycle as its
// file is read walks the plane's keys once per cycle, which costs more than
// reading the files; here the keys are written once. The memory is kept from
// plane to plane.
class IndexCycles {
public:
    // Forgets the cycles held, for a plane of `numPolonies` polonies.
    void reset(uint64_t numPolonies);

    // Starts the next cycle, as yet without calls and without no-calls, and
    // returns its position among the cycles held.
    size_t begin();
    // Takes the started cycle's calls and scores from its file's blocks: a
    // score of 0, or a call not in the file, is a no-call. A file of another
    // polony count is refused before anything is taken; an invalid score is
    // reported once the whole cycle has been taken (see
    // `Bases::addCycleToIndexKeys`).
    void take(const std::string& filename, const Bases::CycleBlocks& blocks);
    // Every call of the started cycle becomes a no-call; calls already taken stay.
    void setNoCall();
    // The same for any cycle begun, by its position: cycles begun together
    // can be taken at the same time on different threads.
    void take(size_t cycleIndex, const std::string& filename, const Bases::CycleBlocks& blocks);
    void setNoCall(size_t cycleIndex);
    // Whether the started cycle's calls were taken (also when `take` then
    // reported an invalid score).
    bool lastTaken() const;

    // Adds the cycles held, the i-th as cycle `firstCycleIdx` + i of an index
    // of `numCycles` cycles, to `keys` and `noCallMasks` (one entry per
    // polony) in the layout `Bases::addCycleToIndexKeys` gives. The fields
    // written must start at 0.
    void addToIndexKeys(uint32_t* keys, uint16_t* noCallMasks, int numCycles, int firstCycleIdx) const;

    size_t size() const { return count; }

private:
    struct Cycle {
        // Two bits per polony, the first polony in the low bits, padded with
        // zero calls to whole groups of eight polonies.
        std::vector<uint8_t> calls;
        // One bit per polony, the first in the low bit, set for a no-call.
        std::vector<uint8_t> noCalls;
        bool taken = false;
    };
    Cycle& started();
    Cycle& begun(size_t cycleIndex);

    uint64_t numPolonies = 0;
    // Cycles beyond `count` are spares from earlier planes.
    std::vector<Cycle> cycles;
    size_t count = 0;
};

} // namespace lumora
