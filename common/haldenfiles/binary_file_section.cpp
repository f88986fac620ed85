#include "common/haldenfiles/binary_file_section.h"

#include "common/haldenfiles/little_endian.h"
#include "common/utils/errors.h"

#include <algorithm>
#include <initializer_list>

namespace lumora {

namespace {

constexpr size_t WORD_SIZE = 4;

// Every offset and size of the section is a product of these four values (or
// of smaller ones); zero factors count as one so that no partial product,
// taken in any order, can overflow once this bound fits in 64 bits.
bool sectionBitsFit(int64_t totalEntries, int32_t bitWidth, int32_t numCycles, int32_t numChannels) {
    int64_t bits = std::max<int64_t>(totalEntries, 1);
    for (const int32_t factor : {bitWidth, numCycles, numChannels}) {
        if (__builtin_mul_overflow(bits, std::max<int64_t>(factor, 1), &bits)) {
            return false;
        }
    }
    return true;
}

} // namespace

BinaryFileSection::BinaryFileSection(const uint8_t* entry, size_t availableBytes) {
    if (availableBytes < FIXED_FIELDS_SIZE) {
        throw InvalidFileError("Section table entry runs past the data offset.");
    }
    const int32_t defBytes = readLittleEndian<int32_t>(entry);
    bitWidth = readLittleEndian<int32_t>(entry + 4);
    numCycles = readLittleEndian<int32_t>(entry + 8);
    numChannels = readLittleEndian<int32_t>(entry + 12);
    const int32_t numSubtiles = readLittleEndian<int32_t>(entry + 16);
    numBytes = FIXED_FIELDS_SIZE;

    if (numSubtiles < 0) {
        throw InvalidFileError("Encountered negative number of subtiles.");
    }
    if (bitWidth < 0 || numCycles < 0 || numChannels < 0) {
        throw InvalidFileError("Encountered negative section dimension.");
    }
    const uint64_t countsBytes = uint64_t{WORD_SIZE} * static_cast<uint64_t>(numSubtiles);
    const uint64_t definitionsBytes = defBytes > 0 ? static_cast<uint64_t>(defBytes) : 0;
    if (countsBytes + definitionsBytes > availableBytes - FIXED_FIELDS_SIZE) {
        throw InvalidFileError("Section table entry runs past the data offset.");
    }

    numEntriesPerSubtile.reserve(static_cast<size_t>(numSubtiles));
    int64_t totalEntries = 0;
    for (int32_t i = 0; i < numSubtiles; ++i) {
        const int32_t count = readLittleEndian<int32_t>(entry + numBytes);
        if (count < 0) {
            throw InvalidFileError("Encountered negative subtile length.");
        }
        numEntriesPerSubtile.push_back(count);
        totalEntries += count; // at most 2^31 subtiles of 2^31 entries: no overflow
        numBytes += WORD_SIZE;
    }
    if (!sectionBitsFit(totalEntries, bitWidth, numCycles, numChannels)) {
        throw InvalidFileError("Section data size exceeds the addressable range.");
    }

    if (definitionsBytes > 0) {
        dataDefinitions.assign(entry + numBytes, entry + numBytes + definitionsBytes);
        numBytes += definitionsBytes;
    }
}

int64_t BinaryFileSection::getTotalEntries() const {
    int64_t total = 0;
    for (const int32_t count : numEntriesPerSubtile) {
        total += count;
    }
    return total;
}

int64_t BinaryFileSection::getDataBufferOffset(int32_t cycleIndex, int32_t channelIndex, int32_t subtileIndex) const {
    if (cycleIndex < 0 || cycleIndex >= numCycles) {
        throw InvalidFileError("Cycle index is negative or exceeds the number of cycles.");
    }
    if (channelIndex < 0 || channelIndex >= numChannels) {
        throw InvalidFileError("Channel index is negative or exceeds the number of channels.");
    }
    if (subtileIndex >= 0 && static_cast<size_t>(subtileIndex) >= numEntriesPerSubtile.size()) {
        throw InvalidFileError("Subtile index exceeds the number of subtiles");
    }
    int64_t subtileOffset = 0;
    for (int32_t i = 0; i < subtileIndex; ++i) {
        subtileOffset += numEntriesPerSubtile[static_cast<size_t>(i)];
    }
    const int64_t blockIndex = int64_t{cycleIndex} * numChannels + channelIndex;
    return (subtileOffset + getTotalEntries() * blockIndex) * bitWidth / 8;
}

int64_t BinaryFileSection::getTotalDataBufferSize() const {
    return getTotalEntries() * numCycles * bitWidth * numChannels / 8;
}

} // namespace lumora
