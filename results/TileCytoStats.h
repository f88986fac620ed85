#pragma once

#include "common/haldenfiles/run_parameters.h"
#include "results/CellMorphologyStats.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumora {
class GZipDecompressor;
}

// A tile's confluency record: how many of its pixels lie inside the well and
// how much cell area has its centre there, with the tile's cell morphology.
// Built once per tile by the mask cache and only read afterwards.
class TileCytoStats {
public:
    // The built-in well masks have the instrument's image size.
    static constexpr uint32_t WELL_MASK_WIDTH = 5472;
    static constexpr uint32_t WELL_MASK_HEIGHT = 3648;
    static constexpr size_t WELL_MASK_SIZE = size_t{WELL_MASK_WIDTH} * WELL_MASK_HEIGHT;

    // `width` is the cell mask's width; a centroid beyond it, or beyond the
    // well mask, counts as outside the well.
    TileCytoStats(std::string tile, std::shared_ptr<const CellMorphologyStats> morphology,
                  lumora::SpatialRunParameters::WellLayout wellLayout, uint32_t width, uint32_t height);

    // The tile's well mask, WELL_MASK_WIDTH x WELL_MASK_HEIGHT bytes row after
    // row, 1 inside the well and 0 outside. The masks are drawn from the well
    // geometry rather than unpacked, so the decompressor is not used; the
    // parameter keeps the one call form that every caller, each with a
    // decompressor of its own, already uses. A tile name too short to hold
    // its row and column throws std::out_of_range.
    static std::vector<uint8_t> getConfluencyMask(const std::string& tile,
                                                  lumora::SpatialRunParameters::WellLayout wellLayout,
                                                  const lumora::GZipDecompressor& decompressor);
    // The same mask as one column range per row, without its 20 MB of bytes:
    // entry r holds the first and last columns of row r inside the well, the
    // first above the last for a row wholly outside.
    struct InsideColumns {
        int32_t first;
        int32_t last;
        bool contains(uint32_t column) const {
            return static_cast<int64_t>(column) >= first && static_cast<int64_t>(column) <= last;
        }
    };
    static std::vector<InsideColumns> getConfluencyRows(const std::string& tile,
                                                        lumora::SpatialRunParameters::WellLayout wellLayout);
    // The name of the built-in mask that a tile of that layout uses
    // ("center_bin_gz", "TwelveWellStandard_mask_NE_bin_gz", ...).
    static std::string getConfluencyMaskName(const std::string& tile,
                                             lumora::SpatialRunParameters::WellLayout wellLayout);

    std::string tile;
    uint32_t wellPixelCount = 0; // non-zero pixels of the tile's well mask
    uint32_t cellAreaInWell = 0; // area of the cells whose rounded centroid lies inside the well
    std::shared_ptr<const CellMorphologyStats> morphology;
};
