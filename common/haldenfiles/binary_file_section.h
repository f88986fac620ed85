#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumora {

// One entry of a binary run file's section table: the shape of one section's
// data (cycles x channels x subtiles of fixed-width entries) and its
// kind-specific definitions bytes.
class BinaryFileSection {
public:
    // Bytes of an entry before its subtile counts: definitions length, bit
    // width, cycles, channels and the subtile count.
    static constexpr size_t FIXED_FIELDS_SIZE = 20;

    // Parses the entry starting at `entry`; `availableBytes` is what is left of
    // the section table from there, and the entry must lie within it.
    BinaryFileSection(const uint8_t* entry, size_t availableBytes);

    // Byte offset of the (cycle, channel, subtile) block from the start of the
    // section's data; a negative subtile means the whole cycle-and-channel block.
    int64_t getDataBufferOffset(int32_t cycleIndex, int32_t channelIndex, int32_t subtileIndex) const;
    int64_t getTotalDataBufferSize() const;

    // Sum of the entries of every subtile.
    int64_t getTotalEntries() const;

    uint64_t numBytes = 0;
    int32_t bitWidth = 0;
    int32_t numCycles = 0;
    int32_t numChannels = 0;
    std::vector<int32_t> numEntriesPerSubtile;
    std::vector<uint8_t> dataDefinitions;
};

} // namespace lumora
