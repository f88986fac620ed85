#include "results/TileCytoStats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// Image centre, about which the corner arcs are drawn.
constexpr double CENTRE_COLUMN = 2735.5;
constexpr double CENTRE_ROW = 1823.5;

// Tile positions repeat with the well pattern: a one-well flow cell has 21
// tile rows and 11 tile columns per well, a twelve-well one 3 and 4.
constexpr long MEGAWELL_ROW_PERIOD = 21;
constexpr long MEGAWELL_COLUMN_PERIOD = 11;
constexpr long TWELVE_WELL_ROW_PERIOD = 3;
constexpr long TWELVE_WELL_COLUMN_PERIOD = 4;

// Outline of one well layout's edge tiles: the first row and column inside
// on the north and west sides, the last inside on the south and east, and the
// radius of the corner arc, which meets both edges.
struct WellEdges {
    int northRow;
    int southRow;
    int westColumn;
    int eastColumn;
    double cornerRadius;
};
constexpr WellEdges ONE_WELL_EDGES{1121, 2526, 2033, 3438, 702.7};
constexpr WellEdges TWELVE_WELL_EDGES{621, 3026, 1533, 3938, 1202.8};

struct WellMaskShape {
    const char* name;
    const WellEdges* edges; // null: the whole image is inside
    bool north, south, east, west;
};

constexpr WellMaskShape CENTER{"center_bin_gz", nullptr, false, false, false, false};
constexpr WellMaskShape ONE_N{"OneWell_mask_N_bin_gz", &ONE_WELL_EDGES, true, false, false, false};
constexpr WellMaskShape ONE_S{"OneWell_mask_S_bin_gz", &ONE_WELL_EDGES, false, true, false, false};
constexpr WellMaskShape ONE_W{"OneWell_mask_W_bin_gz", &ONE_WELL_EDGES, false, false, false, true};
constexpr WellMaskShape ONE_NW{"OneWell_mask_NW_bin_gz", &ONE_WELL_EDGES, true, false, false, true};
constexpr WellMaskShape ONE_SW{"OneWell_mask_SW_bin_gz", &ONE_WELL_EDGES, false, true, false, true};
constexpr WellMaskShape TWELVE_N{"TwelveWellStandard_mask_N_bin_gz", &TWELVE_WELL_EDGES, true, false, false, false};
constexpr WellMaskShape TWELVE_S{"TwelveWellStandard_mask_S_bin_gz", &TWELVE_WELL_EDGES, false, true, false, false};
constexpr WellMaskShape TWELVE_E{"TwelveWellStandard_mask_E_bin_gz", &TWELVE_WELL_EDGES, false, false, true, false};
constexpr WellMaskShape TWELVE_W{"TwelveWellStandard_mask_W_bin_gz", &TWELVE_WELL_EDGES, false, false, false, true};
constexpr WellMaskShape TWELVE_NE{"TwelveWellStandard_mask_NE_bin_gz", &TWELVE_WELL_EDGES, true, false, true, false};
constexpr WellMaskShape TWELVE_NW{"TwelveWellStandard_mask_NW_bin_gz", &TWELVE_WELL_EDGES, true, false, false, true};
constexpr WellMaskShape TWELVE_SE{"TwelveWellStandard_mask_SE_bin_gz", &TWELVE_WELL_EDGES, false, true, true, false};
constexpr WellMaskShape TWELVE_SW{"TwelveWellStandard_mask_SW_bin_gz", &TWELVE_WELL_EDGES, false, true, false, true};

// The decimal number at `position` of a tile name (L1R02C03S1: row at 3,
// column at 6), with an optional sign and up to the first non-digit; 0 when
// no digit follows. substr throws std::out_of_range for a name too short.
long tileNumberAt(const std::string& tile, size_t position) {
    const std::string rest = tile.substr(position);
    return std::strtol(rest.c_str(), nullptr, 10);
}

const WellMaskShape& chooseShape(const std::string& tile, lumora::SpatialRunParameters::WellLayout wellLayout) {
    using Layout = lumora::SpatialRunParameters;
    const long row = tileNumberAt(tile, 3);
    const long column = tileNumberAt(tile, 6);
    if (wellLayout != Layout::MEGAWELL && wellLayout != Layout::TWELVE_WELL_STANDARD) {
        return CENTER;
    }
    // The remainder keeps the sign, so a negative number matches neither 1
    // nor, unless it is a multiple, 0.
    if (wellLayout == Layout::MEGAWELL) {
        const long r = row % MEGAWELL_ROW_PERIOD;
        const long c = column % MEGAWELL_COLUMN_PERIOD;
        if (r == 1) {
            return c == 1 ? ONE_SW : c == 0 ? ONE_NW : ONE_W;
        }
        return c == 1 ? ONE_S : c == 0 ? ONE_N : CENTER;
    }
    const long r = row % TWELVE_WELL_ROW_PERIOD;
    const long c = column % TWELVE_WELL_COLUMN_PERIOD;
    if (r == 2) {
        return c == 1 ? TWELVE_S : c == 0 ? TWELVE_N : CENTER;
    }
    if (r == 1) {
        return c == 1 ? TWELVE_SW : c == 0 ? TWELVE_NW : TWELVE_W;
    }
    return c == 1 ? TWELVE_SE : c == 0 ? TWELVE_NE : TWELVE_E;
}

// The inside columns [first, last] of one row of a mask; first > last for a
// row wholly outside. The straight edges bound each row, and in the corner
// quadrant the arc about the image centre bounds it further.
struct RowSpan {
    int first;
    int last;
    int length() const { return last >= first ? last - first + 1 : 0; }
};

RowSpan insideSpan(const WellMaskShape& shape, int row) {
    constexpr int width = static_cast<int>(TileCytoStats::WELL_MASK_WIDTH);
    constexpr int height = static_cast<int>(TileCytoStats::WELL_MASK_HEIGHT);
    constexpr RowSpan OUTSIDE{0, -1};
    if (row < 0 || row >= height) {
        return OUTSIDE;
    }
    if (!shape.edges) {
        return {0, width - 1};
    }
    const WellEdges& edges = *shape.edges;
    if ((shape.north && row < edges.northRow) || (shape.south && row > edges.southRow)) {
        return OUTSIDE;
    }
    RowSpan span{shape.west ? edges.westColumn : 0, shape.east ? edges.eastColumn : width - 1};
    const bool hasCorner = (shape.north || shape.south) && (shape.east || shape.west);
    const bool cornerRow = hasCorner && ((shape.north && row < CENTRE_ROW) || (shape.south && row > CENTRE_ROW));
    if (cornerRow) {
        const double dy = row - CENTRE_ROW;
        const double radiusSquared = edges.cornerRadius * edges.cornerRadius;
        const double reach = radiusSquared >= dy * dy ? std::sqrt(radiusSquared - dy * dy) : -1.0;
        // Columns beyond the centre toward the corner are inside only within the arc.
        if (shape.east) {
            span.last = reach < 0 ? static_cast<int>(CENTRE_COLUMN)
                                  : std::min(span.last, static_cast<int>(std::floor(CENTRE_COLUMN + reach)));
        } else {
            span.first = reach < 0 ? static_cast<int>(CENTRE_COLUMN) + 1
                                   : std::max(span.first, static_cast<int>(std::ceil(CENTRE_COLUMN - reach)));
        }
    }
    return span;
}

std::vector<uint8_t> drawMask(const WellMaskShape& shape) {
    std::vector<uint8_t> mask(TileCytoStats::WELL_MASK_SIZE, 0);
    for (int row = 0; row < static_cast<int>(TileCytoStats::WELL_MASK_HEIGHT); ++row) {
        const RowSpan span = insideSpan(shape, row);
        if (span.length() > 0) {
            std::memset(mask.data() + static_cast<size_t>(row) * TileCytoStats::WELL_MASK_WIDTH + span.first, 1,
                        static_cast<size_t>(span.length()));
        }
    }
    return mask;
}

} // namespace

std::string TileCytoStats::getConfluencyMaskName(const std::string& tile,
                                                 lumora::SpatialRunParameters::WellLayout wellLayout) {
    return chooseShape(tile, wellLayout).name;
}

std::vector<uint8_t> TileCytoStats::getConfluencyMask(const std::string& tile,
                                                      lumora::SpatialRunParameters::WellLayout wellLayout,
                                                      const lumora::GZipDecompressor& /*decompressor*/) {
    std::vector<uint8_t> mask = drawMask(chooseShape(tile, wellLayout));
    if (mask.size() != WELL_MASK_SIZE) {
        throw std::runtime_error("Unexpected size in confluency mask");
    }
    return mask;
}

std::vector<TileCytoStats::InsideColumns> TileCytoStats::getConfluencyRows(
    const std::string& tile, lumora::SpatialRunParameters::WellLayout wellLayout) {
    const WellMaskShape& shape = chooseShape(tile, wellLayout);
    std::vector<InsideColumns> rows;
    rows.reserve(WELL_MASK_HEIGHT);
    for (int row = 0; row < static_cast<int>(WELL_MASK_HEIGHT); ++row) {
        const RowSpan span = insideSpan(shape, row);
        rows.push_back({span.first, span.last});
    }
    return rows;
}

TileCytoStats::TileCytoStats(std::string tile, std::shared_ptr<const CellMorphologyStats> morphology,
                             lumora::SpatialRunParameters::WellLayout wellLayout, uint32_t width, uint32_t /*height*/)
    : tile(std::move(tile)), morphology(std::move(morphology)) {
    // The counts come from the mask's row spans: the record never needs the
    // mask's bytes, and the mask cache's lock is held for less time.
    const WellMaskShape& shape = chooseShape(this->tile, wellLayout);
    for (int row = 0; row < static_cast<int>(WELL_MASK_HEIGHT); ++row) {
        wellPixelCount += static_cast<uint32_t>(insideSpan(shape, row).length());
    }
    if (!this->morphology) {
        return;
    }
    const int64_t columnLimit = std::min<int64_t>(width, WELL_MASK_WIDTH);
    for (const CellMorphologyStats::CellStats& cell : this->morphology->cells) {
        if (cell.area == 0 || !std::isfinite(cell.x) || !std::isfinite(cell.y)) {
            continue;
        }
        // Truncation toward zero of centroid + 0.5 rounds the centroid to its pixel.
        const auto column = static_cast<int64_t>(static_cast<double>(cell.x) + 0.5);
        const auto row = static_cast<int64_t>(static_cast<double>(cell.y) + 0.5);
        if (column < 0 || column >= columnLimit || row < 0 || row >= WELL_MASK_HEIGHT) {
            continue;
        }
        const RowSpan span = insideSpan(shape, static_cast<int>(row));
        if (column >= span.first && column <= span.last) {
            cellAreaInWell += cell.area;
        }
    }
}
