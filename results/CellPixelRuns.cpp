#include "results/CellPixelRuns.h"

#include "common/utils/buffer_pool.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

constexpr size_t GROUP = 4; // pixels compared at once
constexpr uint64_t EVERY_LABEL = 0x0001000100010001ULL;
constexpr uint32_t EVERY_BYTE = 0x01010101U;
constexpr uint32_t EVERY_HIGH_BIT = 0x80808080U;

// Whether the four labels from `labels` on all equal the label repeated in `four`.
bool fourLabelsAre(const uint16_t* labels, uint64_t four) {
    uint64_t word = 0;
    std::memcpy(&word, labels, sizeof(word));
    return word == four;
}

// Whether the eight labels from `labels` on are all background.
bool eightBackgroundLabels(const uint16_t* labels) {
    uint64_t words[2] = {0, 0};
    std::memcpy(words, labels, sizeof(words));
    return (words[0] | words[1]) == 0;
}

// Whether the four nuclear-mask bytes from `flags` on are all non-zero
// (`inside`) or all zero.
bool fourFlagsAre(const uint8_t* flags, bool inside) {
    uint32_t word = 0;
    std::memcpy(&word, flags, sizeof(word));
    if (!inside) {
        return word == 0;
    }
    const uint32_t zeroBytes = (word - EVERY_BYTE) & ~word & EVERY_HIGH_BIT;
    return zeroBytes == 0;
}

} // namespace

CellPixelRuns::CellPixelRuns(const lumora::CellMask& cellMask, const lumora::NuclearMask* nuclearMask,
                             uint32_t splitWidth)
    : rows(cellMask.rows), cols(cellMask.cols), splitWidth(splitWidth), withNuclei(nuclearMask != nullptr) {
    if (splitWidth == 0) {
        throw std::invalid_argument("The split width of cell pixel runs must be positive");
    }
    runs = lumora::BufferPool<Run>::takeEmpty();
    rowStarts.reserve(size_t{rows} + 1);
    rowStarts.push_back(0);
    const bool nuclearAligned = nuclearMask && nuclearMask->sameSizeAs(rows, cols);
    // A row's nucleus flags when they cannot be read from the nuclear mask in place.
    std::vector<uint8_t> rowFlags(nuclearAligned ? 0 : cols, 0);
    const uint16_t* const labels = cellMask.pixels.data();
    for (uint32_t r = 0; r < rows; ++r) {
        const uint16_t* const rowLabels = labels + size_t{r} * cols;
        const uint8_t* flags = rowFlags.data();
        if (nuclearAligned) {
            flags = nuclearMask->pixels.data() + size_t{r} * cols;
        } else if (nuclearMask) {
            for (uint32_t c = 0; c < cols; ++c) {
                rowFlags[c] = nuclearMask->at(r, c) != 0 ? 1 : 0;
            }
        }
        uint64_t nextSplit = splitWidth;
        uint32_t c = 0;
        while (c < cols) {
            const uint16_t label = rowLabels[c];
            if (label == 0) {
                ++c;
                while (c + 2 * GROUP <= cols && eightBackgroundLabels(rowLabels + c)) {
                    c += 2 * GROUP;
                }
                if (c + GROUP <= cols && fourLabelsAre(rowLabels + c, 0)) {
                    c += GROUP;
                }
                continue;
            }
            while (nextSplit <= c) {
                nextSplit += splitWidth;
            }
            const auto end = static_cast<uint32_t>(std::min<uint64_t>(cols, nextSplit));
            const bool inNucleus = flags[c] != 0;
            const uint64_t four = label * EVERY_LABEL;
            uint32_t e = c + 1;
            while (e + GROUP <= end && fourLabelsAre(rowLabels + e, four) && fourFlagsAre(flags + e, inNucleus)) {
                e += GROUP;
            }
            while (e < end && rowLabels[e] == label && (flags[e] != 0) == inNucleus) {
                ++e;
            }
            runs.push_back(Run{c, e - c, label, inNucleus});
            largestLabel = std::max(largestLabel, label);
            c = e;
        }
        rowStarts.push_back(runs.size());
    }
}

CellPixelRuns::~CellPixelRuns() {
    lumora::BufferPool<Run>::giveBack(std::move(runs));
}
