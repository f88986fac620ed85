#pragma once

#include "results/SegmentationMask.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// A cell mask as runs of same-label pixels along its rows, made in one pass
// over the mask: the per-cell passes of a tile (morphology, each target's
// background and sums) walk the runs instead of the mask, so background
// pixels are skipped once per tile and each run is handled whole. A run ends
// at a label change, at the end of its row, at each multiple of `splitWidth`
// columns and, with a nuclear mask, where a pixel's nucleus flag changes.
// Runs come in pixel order; background (label 0) pixels are in none.
class CellPixelRuns {
public:
    // A split width that splits nothing.
    static constexpr uint32_t NO_SPLIT = std::numeric_limits<uint32_t>::max();

    struct Run {
        uint32_t column; // of the first pixel
        uint32_t length; // pixels, at least 1
        uint16_t label;  // never 0
        bool inNucleus;  // every pixel of the run is inside a nucleus (never without a nuclear mask)
    };

    // The instructions the mask is scanned with; the runs are the same.
    enum class Instructions {
        Best,     // 256-bit vectors where the processor has them
        Baseline, // those of the build's target
    };
    // Whether this processor has what Instructions::Best uses beyond the baseline.
    static bool wideInstructionsAvailable();

    // `nuclearMask` may be null; it is read at the cell pixel's position, and a
    // position it does not cover is outside every nucleus. `splitWidth` > 0.
    // The runs are held in a buffer of `pool`, given back when they are
    // destroyed; without a pool they are allocated plainly.
    CellPixelRuns(const lumora::CellMask& cellMask, const lumora::NuclearMask* nuclearMask, uint32_t splitWidth,
                  Instructions instructions = Instructions::Best,
                  std::shared_ptr<lumora::BufferPool<Run>> pool = nullptr);
    CellPixelRuns(const CellPixelRuns&) = default;
    CellPixelRuns(CellPixelRuns&&) noexcept = default;
    CellPixelRuns& operator=(const CellPixelRuns&) = default;
    CellPixelRuns& operator=(CellPixelRuns&&) noexcept = default;
    // The runs' buffer goes back to its pool for the next tile.
    ~CellPixelRuns();

    bool sameSizeAs(const lumora::CellMask& mask) const { return mask.sameSizeAs(rows, cols); }
    // The runs of row `row`.
    const Run* rowBegin(uint32_t row) const { return runs.data() + rowStarts[row]; }
    const Run* rowEnd(uint32_t row) const { return runs.data() + rowStarts[size_t{row} + 1]; }

    uint32_t rows = 0;
    uint32_t cols = 0;
    uint32_t splitWidth = NO_SPLIT;
    bool withNuclei = false;   // made with a nuclear mask
    uint16_t largestLabel = 0; // the cell mask's largest value
    std::vector<Run> runs;
    std::vector<size_t> rowStarts; // rows + 1 offsets into `runs`

private:
    std::shared_ptr<lumora::BufferPool<Run>> pool; // where `runs` goes back to; null for none
};
