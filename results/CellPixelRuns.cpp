#include "results/CellPixelRuns.h"

#include "common/utils/buffer_pool.h"

#include <algorithm>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Pixels whose run boundaries are found at once.
constexpr uint32_t CHUNK = 16;

// Bit i set: a run may not go on from pixel c + i - 1 to pixel c + i, for
// `count` (<= CHUNK) pixels from c (>= 1) on. A run ends at a label change,
// and inside a cell where the nucleus flag (a non-zero byte) changes.
uint32_t boundaryBits(const uint16_t* labels, const uint8_t* flags, uint32_t c, uint32_t count) {
    uint32_t bits = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = c + i;
        const bool labelChanges = labels[at] != labels[at - 1];
        const bool flagChanges = labels[at] != 0 && (flags[at] != 0) != (flags[at - 1] != 0);
        bits |= static_cast<uint32_t>(labelChanges || flagChanges) << i;
    }
    return bits;
}

#if defined(__SSE2__)
// The same for eight pixels, in the low eight bits.
uint32_t boundaryBits8(const uint16_t* labels, const uint8_t* flags, uint32_t c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(labels + c));
    const __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(labels + c - 1));
    const __m128i sameLabel = _mm_cmpeq_epi16(current, previous);
    const __m128i background = _mm_cmpeq_epi16(current, zero);
    const __m128i currentOff = _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(flags + c)), zero);
    const __m128i previousOff = _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(flags + c - 1)), zero);
    const __m128i flagChange8 = _mm_xor_si128(currentOff, previousOff);
    const __m128i flagChange = _mm_unpacklo_epi8(flagChange8, flagChange8);
    // Goes on: same label, and the flag stays or the pixel is background.
    const __m128i goesOn =
        _mm_and_si128(sameLabel, _mm_or_si128(background, _mm_xor_si128(flagChange, _mm_set1_epi8(-1))));
    const int goesOnBits = _mm_movemask_epi8(_mm_packs_epi16(goesOn, zero));
    return ~static_cast<uint32_t>(goesOnBits) & 0xFFU;
}
#endif

uint32_t chunkBoundaryBits(const uint16_t* labels, const uint8_t* flags, uint32_t c) {
#if defined(__SSE2__)
    return boundaryBits8(labels, flags, c) | boundaryBits8(labels, flags, c + CHUNK / 2) << (CHUNK / 2);
#else
    return boundaryBits(labels, flags, c, CHUNK);
#endif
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
        // The stretch of pixels from `start` on, up to the next boundary,
        // becomes runs unless it is background; a run also ends at each
        // multiple of the split width.
        uint32_t start = 0;
        uint64_t nextSplit = splitWidth;
        const auto endStretch = [&](uint32_t end) {
            const uint16_t label = rowLabels[start];
            if (label != 0) {
                const bool inNucleus = flags[start] != 0;
                while (nextSplit <= start) {
                    nextSplit += splitWidth;
                }
                while (end > nextSplit) {
                    const auto split = static_cast<uint32_t>(nextSplit);
                    runs.push_back(Run{start, split - start, label, inNucleus});
                    start = split;
                    nextSplit += splitWidth;
                }
                runs.push_back(Run{start, end - start, label, inNucleus});
                largestLabel = std::max(largestLabel, label);
            }
            start = end;
        };
        const auto endStretches = [&](uint32_t c, uint32_t bits) {
            while (bits != 0) {
                endStretch(c + static_cast<uint32_t>(__builtin_ctz(bits)));
                bits &= bits - 1;
            }
        };
        uint32_t c = 1;
        for (; c + CHUNK <= cols; c += CHUNK) {
            endStretches(c, chunkBoundaryBits(rowLabels, flags, c));
        }
        if (c < cols) {
            endStretches(c, boundaryBits(rowLabels, flags, c, cols - c));
        }
        if (cols > 0) {
            endStretch(cols);
        }
        rowStarts.push_back(runs.size());
    }
}

CellPixelRuns::~CellPixelRuns() {
    lumora::BufferPool<Run>::giveBack(std::move(runs));
}
