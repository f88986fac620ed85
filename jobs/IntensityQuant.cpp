#include "jobs/IntensityQuant.h"

#include "common/utils/buffer_pool.h"
#include "common/utils/errors.h"
#include "common/utils/logger.h"
#include "jobs/IntensityQuantInputFiles.h"
#include "jobs/MappedProjection.h"
#include "results/CellBarcodeStats.h"
#include "results/CellMorphologyStats.h"
#include "results/CellPixelRuns.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t COUNTER_LANES = 4;
// Runs up to this long (most of them) are read and copied as one group of
// pixels, with no loop whose end depends on the run's length.
constexpr size_t GROUP_PIXELS = 16;
constexpr size_t PREFETCH_AHEAD = 1024; // pixels
constexpr size_t TOTALS_AHEAD = 8;      // runs
// Target images walked together over the runs at most: each is held mapped
// while the walk lasts.
constexpr size_t MAX_IMAGES_PER_WALK = 2;
// Interleaved counters only while they stay in a core's cache (256 KB).
constexpr size_t MAX_LANED_RANGE = 16384;

// Counts of each value from `lowest` on, in `lanes` interleaved tables of
// `range` counters each (lane l counts values l, l + lanes, ... of the
// list). Neighbouring values are often equal; interleaved tables keep each
// increment from waiting on the previous one to the same counter.
template <size_t LANES>
void countValues(const uint16_t* values, size_t count, uint16_t lowest, size_t range, uint32_t* counts) {
    size_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        for (size_t lane = 0; lane < LANES; ++lane) {
            ++counts[lane * range + (values[i + lane] - lowest)];
        }
    }
    for (; i < count; ++i) {
        ++counts[values[i] - lowest];
    }
}

// The smallest and the largest of some values, and how many equal the smallest.
struct ValueRange {
    uint16_t lowest = std::numeric_limits<uint16_t>::max();
    uint16_t highest = 0;
    size_t atLowest = 0;
};

// Written once and compiled twice, for the build's target and for 256-bit
// vectors (chosen at run time): each pass is one vector operation per group
// of values, and 256-bit vectors take twice the values per operation, with
// the unsigned 16-bit minimum and maximum that the baseline lacks.
__attribute__((always_inline)) inline ValueRange scanValueRange(const uint16_t* values, size_t count) {
    ValueRange found;
    for (size_t i = 0; i < count; ++i) {
        found.lowest = std::min(found.lowest, values[i]);
        found.highest = std::max(found.highest, values[i]);
    }
    // Counted a vector at a time, in 32-bit partial counts.
    constexpr size_t CHUNK = size_t{1} << 16;
    for (size_t first = 0; first < count; first += CHUNK) {
        const size_t last = std::min(count, first + CHUNK);
        uint32_t partial = 0;
        for (size_t i = first; i < last; ++i) {
            partial += values[i] == found.lowest ? 1U : 0U;
        }
        found.atLowest += partial;
    }
    return found;
}

ValueRange valueRangeBaseline(const uint16_t* values, size_t count) {
    return scanValueRange(values, count);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) ValueRange valueRangeWide(const uint16_t* values, size_t count) {
    return scanValueRange(values, count);
}

ValueRange valueRange(const uint16_t* values, size_t count) {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide ? valueRangeWide(values, count) : valueRangeBaseline(values, count);
}
#else
ValueRange valueRange(const uint16_t* values, size_t count) {
    return valueRangeBaseline(values, count);
}
#endif

// x(rank) and x(rank + 1) of the values in ascending order (1-based ranks,
// rank + 1 <= count), exactly, from a count of every value between the
// smallest and the largest: one counting pass, which costs far less than a
// sort or a selection for the block sizes in use.
std::pair<uint16_t, uint16_t> adjacentOrderStatistics(const uint16_t* values, size_t count, size_t rank) {
    // An image clipped at its floor holds its smallest value in many pixels
    // (the generator's images in about 40% of the in-cell ones); when those
    // reach past the rank, both order statistics are that value and nothing
    // needs counting.
    const ValueRange found = valueRange(values, count);
    const uint16_t lowest = found.lowest;
    const uint16_t highest = found.highest;
    const size_t atLowest = found.atLowest;
    if (atLowest >= rank + 1) {
        return {lowest, lowest};
    }
    const size_t range = size_t{highest} - lowest + 1;
    const size_t lanes = range <= MAX_LANED_RANGE ? COUNTER_LANES : 1;
    // Kept from block to block: up to 256 KB.
    thread_local std::vector<uint32_t> counts;
    counts.assign(lanes * range, 0);
    if (lanes == COUNTER_LANES) {
        countValues<COUNTER_LANES>(values, count, lowest, range, counts.data());
    } else {
        countValues<1>(values, count, lowest, range, counts.data());
    }
    const auto countOf = [&](size_t offset) {
        uint32_t total = 0;
        for (size_t lane = 0; lane < lanes; ++lane) {
            total += counts[lane * range + offset];
        }
        return total;
    };
    size_t seen = 0; // values below lowest + offset
    size_t offset = 0;
    while (seen + countOf(offset) < rank) {
        seen += countOf(offset);
        ++offset;
    }
    const auto first = static_cast<uint16_t>(lowest + offset);
    if (seen + countOf(offset) >= rank + 1) {
        return {first, first}; // a tie
    }
    // rank + 1 <= count: a larger value exists.
    ++offset;
    while (countOf(offset) == 0) {
        ++offset;
    }
    return {first, static_cast<uint16_t>(lowest + offset)};
}

int32_t saturateToInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Every image of a tile is read at the cell mask's pixel index.
void requireCellMaskSize(const char* image, uint32_t rows, uint32_t cols, const lumora::CellMask& cellMask) {
    if (!cellMask.sameSizeAs(rows, cols)) {
        throw std::invalid_argument(fmt::format("{} of {} x {} pixels does not match the cell mask of {} x {}", image,
                                                cols, rows, cellMask.cols, cellMask.rows));
    }
}

// Adds the walked sums into one target row of the record; negative results become 0.
void storeSums(int32_t* row, const std::vector<int64_t>& sums) {
    for (size_t i = 0; i < sums.size(); ++i) {
        row[i] = std::max(saturateToInt32(int64_t{row[i]} + sums[i]), 0);
    }
}

// Each cell's pixel count and nuclear pixel count, and for each of
// `numImages` images walked together the sums over the cell's pixels and
// over its nuclear pixels, before any background is taken off. A cell's
// totals lie side by side (the counts, then the sums, then the nuclear
// sums), so that one run's lie together; the counts are the same for every
// image and are kept once.
struct RawSums {
    RawSums(size_t numCells, size_t numImages, bool withNuclei)
        : numImages(numImages), withNuclei(withNuclei), totals(numCells * stride()) {}

    size_t stride() const { return FIRST_SUM + 2 * numImages; }
    size_t numCells() const { return totals.size() / stride(); }

    static constexpr size_t PIXELS = 0;
    static constexpr size_t NUCLEAR_PIXELS = 1;
    static constexpr size_t FIRST_SUM = 2;
    size_t numImages;
    bool withNuclei;
    std::vector<int64_t> totals;
};

// The sum of `count` pixels. Partial sums of up to 65,536 values fit 32 bits,
// which lets the compiler add many pixels at once.
int64_t sumPixels(const uint16_t* pixels, size_t count) {
    constexpr size_t CHUNK = size_t{1} << 16;
    int64_t sum = 0;
    for (size_t first = 0; first < count; first += CHUNK) {
        const size_t last = std::min(count, first + CHUNK);
        uint32_t partial = 0;
        for (size_t i = first; i < last; ++i) {
            partial += pixels[i];
        }
        sum += partial;
    }
    return sum;
}

// GROUP_PIXELS all-ones masks followed by as many zeros: the masks from
// GROUP_PIXELS - count on keep the first `count` pixels of a group.
constexpr std::array<uint16_t, 2 * GROUP_PIXELS> KEEP_MASKS = [] {
    std::array<uint16_t, 2 * GROUP_PIXELS> masks{};
    for (size_t i = 0; i < GROUP_PIXELS; ++i) {
        masks[i] = std::numeric_limits<uint16_t>::max();
    }
    return masks;
}();

// The sum of the first `count` (<= GROUP_PIXELS) of the GROUP_PIXELS pixels
// from `pixels` on, all of which may be read, with no branch on `count`.
uint32_t sumGroupStart(const uint16_t* pixels, size_t count) {
    const uint16_t* const keep = KEEP_MASKS.data() + GROUP_PIXELS - count;
#if defined(__SSE2__)
    static_assert(GROUP_PIXELS == 16, "two vectors of eight pixels");
    const __m128i zero = _mm_setzero_si128();
    const auto load = [](const uint16_t* from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)); };
    const __m128i first = _mm_and_si128(load(pixels), load(keep));
    const __m128i second = _mm_and_si128(load(pixels + 8), load(keep + 8));
    __m128i sum = _mm_add_epi32(_mm_unpacklo_epi16(first, zero), _mm_unpackhi_epi16(first, zero));
    sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_unpacklo_epi16(second, zero), _mm_unpackhi_epi16(second, zero)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
#else
    uint32_t sum = 0;
    for (size_t i = 0; i < GROUP_PIXELS; ++i) {
        sum += static_cast<uint16_t>(pixels[i] & keep[i]);
    }
    return sum;
#endif
}

// One pass over the in-cell pixels of K target images of the cell mask's
// size, run by run: the runs are decoded once for all K. With `sums`, each
// run is summed whole in each image and added to its cell's totals: cell k
// (label k + 1) has one row of `sums->totals` at k * STRIDE, holding its
// pixel and nuclear pixel counts, then image i's sum at FIRST_SUM + i and
// its nuclear sum at FIRST_SUM + K + i (see RawSums). With `tables` whose
// blocks exist (the runs split at their edges), each whole block's in-cell
// values of each image are gathered, a band of block rows at a time, and its
// background taken. Order statistics and integer sums do not depend on the
// order the pixels come in, and 64 bits hold any image's sum exactly, so the
// results are those of walking each image's pixels one by one.
template <size_t K>
void walkRuns(const std::array<const uint16_t*, K>& images, const CellPixelRuns& runs, float percentile,
              const std::array<IntensityQuant::BlockBackground*, K>& tables, RawSums* sums) {
    static_assert(K >= 1, "at least one image");
    IntensityQuant::BlockBackground* const table = tables[0];
    const bool withBlocks = table && !table->values.empty();
    if (withBlocks && runs.splitWidth != table->blockSize) {
        throw std::logic_error("Cell pixel runs not split at the background blocks' edges");
    }
    const size_t blockSize = withBlocks ? table->blockSize : 0;
    const size_t blocksAcross = withBlocks ? table->blocksAcross : 0;
    // Each block's values, with room for a whole group past the last; image
    // i's slots after those of the images before it.
    const size_t slotPixels = blockSize * blockSize + GROUP_PIXELS;
    const size_t imageSlots = slotPixels * blocksAcross;
    // Kept from job to job: a band's values take a few megabytes.
    thread_local std::vector<uint16_t> scratch;
    std::vector<size_t> collected(blocksAcross, 0);
    if (withBlocks) {
        scratch.resize(std::max(scratch.size(), K * imageSlots));
    }
    // A run whose group of pixels ends inside the image can be read as a whole group.
    const size_t numPixels = size_t{runs.rows} * runs.cols;
    const size_t numCells = sums ? sums->numCells() : 0;
    int64_t* const totals = sums ? sums->totals.data() : nullptr;
    constexpr size_t STRIDE = RawSums::FIRST_SUM + 2 * K;
    const CellPixelRuns::Run* const lastRun = runs.runs.data() + runs.runs.size();
    for (uint32_t r = 0; r < runs.rows; ++r) {
        const size_t rowOffset = size_t{r} * runs.cols;
        const size_t band = withBlocks ? r / blockSize : 0;
        const bool gather = withBlocks && band < table->blocksDown;
        size_t block = 0;
        size_t nextEdge = blockSize;
        for (const CellPixelRuns::Run* run = runs.rowBegin(r); run != runs.rowEnd(r); ++run) {
            const size_t runOffset = rowOffset + run->column;
            // The walk moves forward through the images: the pixels a few
            // runs ahead are asked for while this one is added up.
#pragma GCC unroll 4
            for (size_t i = 0; i < K; ++i) {
                __builtin_prefetch(images[i] + runOffset + PREFETCH_AHEAD);
            }
            // So are the totals of the cell a few runs ahead: a tile's cells
            // take more than a core's cache, and this would wait for them.
            if (numCells > 0 && static_cast<size_t>(lastRun - run) > TOTALS_AHEAD) {
                const size_t ahead = std::min<size_t>(run[TOTALS_AHEAD].label, numCells) - 1U;
                __builtin_prefetch(totals + ahead * STRIDE, 1);
            }
            const bool oneGroup = run->length <= GROUP_PIXELS && runOffset + GROUP_PIXELS <= numPixels;
            if (sums) {
                if (run->label > numCells) {
                    throw std::out_of_range(fmt::format("Cell label {} is beyond the {} cells of the intensity record",
                                                        run->label, numCells));
                }
                int64_t* const cell = totals + (run->label - 1U) * STRIDE;
                // Added as 0 or 1 times: whether a run is in a nucleus is too
                // irregular to branch on. Runs made without nuclei are in none.
                const int64_t inNucleus = run->inNucleus ? 1 : 0;
                cell[RawSums::PIXELS] += run->length;
                cell[RawSums::NUCLEAR_PIXELS] += int64_t{run->length} * inNucleus;
#pragma GCC unroll 4
                for (size_t i = 0; i < K; ++i) {
                    const uint16_t* const runPixels = images[i] + runOffset;
                    const int64_t runSum =
                        oneGroup ? sumGroupStart(runPixels, run->length) : sumPixels(runPixels, run->length);
                    cell[RawSums::FIRST_SUM + i] += runSum;
                    cell[RawSums::FIRST_SUM + K + i] += runSum * inNucleus;
                }
            }
            if (gather) {
                while (run->column >= nextEdge) {
                    ++block;
                    nextEdge += blockSize;
                }
                if (block < blocksAcross) {
                    // Values past the run's end are written over by the next run or never read.
                    uint16_t* const slotEnd = scratch.data() + block * slotPixels + collected[block];
#pragma GCC unroll 4
                    for (size_t i = 0; i < K; ++i) {
                        if (oneGroup) {
                            std::memcpy(slotEnd + i * imageSlots, images[i] + runOffset,
                                        GROUP_PIXELS * sizeof(uint16_t));
                        } else {
                            std::memcpy(slotEnd + i * imageSlots, images[i] + runOffset,
                                        run->length * sizeof(uint16_t));
                        }
                    }
                    collected[block] += run->length;
                }
            }
        }
        if (gather && (r + 1) % blockSize == 0) {
            for (size_t j = 0; j < blocksAcross; ++j) {
                if (collected[j] > 0) {
                    for (size_t i = 0; i < K; ++i) {
                        tables[i]->values[band * blocksAcross + j] = static_cast<int32_t>(IntensityQuant::percentile(
                            scratch.data() + i * imageSlots + j * slotPixels, collected[j], percentile));
                    }
                }
                collected[j] = 0;
            }
        }
    }
}

// The block table of an image of the cell mask's size, every block's value 0.
IntensityQuant::BlockBackground emptyBlockTable(const lumora::CellMask& cellMask, uint32_t blockSize) {
    if (blockSize == 0) {
        throw std::invalid_argument("Background block size must be positive");
    }
    IntensityQuant::BlockBackground table;
    table.blockSize = blockSize;
    table.blocksAcross = cellMask.cols / blockSize;
    table.blocksDown = cellMask.rows / blockSize;
    table.values.assign(size_t{table.blocksAcross} * table.blocksDown, 0);
    return table;
}

// Takes each cell's background off its raw sums of image `image`, once per
// pixel, and adds the results into the record's row for the target.
void storeTarget(CellBarcodeStats& record, uint32_t targetIndex, const RawSums& sums, size_t image,
                 const int32_t* background) {
    const size_t numCells = sums.numCells();
    const size_t stride = sums.stride();
    std::vector<int64_t> net(numCells);
    const size_t rowStart = size_t{targetIndex} * numCells;
    const int64_t* const totals = sums.totals.data();
    for (size_t k = 0; k < numCells; ++k) {
        const int64_t* const cell = totals + k * stride;
        net[k] = cell[RawSums::FIRST_SUM + image] - cell[RawSums::PIXELS] * background[k];
    }
    storeSums(record.cellCounts.data() + rowStart, net);
    if (sums.withNuclei) {
        for (size_t k = 0; k < numCells; ++k) {
            const int64_t* const cell = totals + k * stride;
            net[k] = cell[RawSums::FIRST_SUM + sums.numImages + image] - cell[RawSums::NUCLEAR_PIXELS] * background[k];
        }
        storeSums(record.nuclearCounts.data() + rowStart, net);
    }
}

// The checks of a target's quantification, before anything is computed.
void requireQuantifiable(uint32_t projectionRows, uint32_t projectionCols, const lumora::CellMask& cellMask,
                         const lumora::NuclearMask* nuclearMask, const CellBarcodeStats& record, size_t backgroundCount,
                         uint32_t targetIndex) {
    requireCellMaskSize("Projection image", projectionRows, projectionCols, cellMask);
    if (nuclearMask) {
        requireCellMaskSize("Nuclear mask", nuclearMask->rows, nuclearMask->cols, cellMask);
    }
    if (targetIndex >= static_cast<uint32_t>(record.numTargets)) {
        throw std::out_of_range(
            fmt::format("Target {} is beyond the {} targets of the intensity record", targetIndex, record.numTargets));
    }
    const size_t numCells = static_cast<size_t>(record.numCells);
    if (backgroundCount < numCells) {
        throw std::invalid_argument(fmt::format("{} backgrounds given for {} cells", backgroundCount, numCells));
    }
}

} // namespace

double IntensityQuant::percentile(const uint16_t* values, size_t count, float p) {
    if (count == 0) {
        throw std::invalid_argument("The percentile of no values is undefined");
    }
    if (!(p >= 0.0f && p <= 1.0f)) {
        throw std::invalid_argument(fmt::format("Percentile {} is outside 0 to 1", p));
    }
    constexpr double ONE_THIRD = 1.0 / 3.0;
    const double h = (static_cast<double>(count) + ONE_THIRD) * static_cast<double>(p) + ONE_THIRD;
    const auto m = static_cast<size_t>(h);
    if (p == 0.0f || m == 0) {
        return *std::min_element(values, values + count);
    }
    if (p == 1.0f || m >= count) {
        return *std::max_element(values, values + count);
    }
    const auto [lower, upper] = adjacentOrderStatistics(values, count, m);
    return lower + (h - static_cast<double>(m)) * (static_cast<double>(upper) - static_cast<double>(lower));
}

IntensityQuant::BlockBackground IntensityQuant::calculateBlockBackground(
    const lumora::SegmentationMask<uint16_t>& projection, const lumora::CellMask& cellMask, uint32_t blockSize,
    float percentile) {
    BlockBackground table = emptyBlockTable(cellMask, blockSize);
    requireCellMaskSize("Projection image", projection.rows, projection.cols, cellMask);
    if (table.values.empty()) {
        return table;
    }
    const CellPixelRuns runs(cellMask, nullptr, blockSize);
    walkRuns<1>({projection.data()}, runs, percentile, {&table}, nullptr);
    return table;
}

int32_t IntensityQuant::BlockBackground::at(float x, float y) const {
    if (values.empty() || !std::isfinite(x) || !std::isfinite(y)) {
        return 0;
    }
    const auto blockOf = [this](float position, uint32_t blocks) -> size_t {
        if (position <= 0.0f) {
            return 0;
        }
        const uint64_t covered = uint64_t{blocks} * blockSize; // pixels covered by whole blocks
        if (static_cast<double>(position) >= static_cast<double>(covered)) {
            return blocks - 1;
        }
        return static_cast<size_t>(static_cast<uint64_t>(position) / blockSize);
    };
    return values[blockOf(y, blocksDown) * blocksAcross + blockOf(x, blocksAcross)];
}

std::vector<int32_t> IntensityQuant::calculateCellBackground(const lumora::SegmentationMask<uint16_t>& projection,
                                                             const lumora::CellMask& cellMask,
                                                             const CellMorphologyStats& morphology, uint32_t blockSize,
                                                             float percentile) {
    const BlockBackground table = calculateBlockBackground(projection, cellMask, blockSize, percentile);
    std::vector<int32_t> background;
    background.reserve(morphology.cells.size());
    for (const CellMorphologyStats::CellStats& cell : morphology.cells) {
        background.push_back(table.at(cell.x, cell.y));
    }
    return background;
}

void IntensityQuant::quantifyTargetIntensity(const lumora::SegmentationMask<uint16_t>& projection,
                                             const lumora::CellMask& cellMask, const lumora::NuclearMask* nuclearMask,
                                             CellBarcodeStats& record, const std::vector<int32_t>& background,
                                             uint32_t targetIndex) {
    requireQuantifiable(projection.rows, projection.cols, cellMask, nuclearMask, record, background.size(),
                        targetIndex);
    const CellPixelRuns runs(cellMask, nuclearMask, CellPixelRuns::NO_SPLIT);
    RawSums sums(static_cast<size_t>(record.numCells), 1, nuclearMask != nullptr);
    walkRuns<1>({projection.data()}, runs, BACKGROUND_PERCENTILE, {nullptr}, &sums);
    storeTarget(record, targetIndex, sums, 0, background.data());
}

void IntensityQuant::quantifyTarget(const lumora::SegmentationMask<uint16_t>& projection,
                                    const lumora::CellMask& cellMask, const lumora::NuclearMask* nuclearMask,
                                    const CellPixelRuns& runs, const CellMorphologyStats& morphology,
                                    CellBarcodeStats& record, uint32_t targetIndex) {
    quantifyTarget(projection.data(), projection.rows, projection.cols, cellMask, nuclearMask, runs, morphology, record,
                   targetIndex);
}

void IntensityQuant::quantifyTarget(const uint16_t* projection, uint32_t projectionRows, uint32_t projectionCols,
                                    const lumora::CellMask& cellMask, const lumora::NuclearMask* nuclearMask,
                                    const CellPixelRuns& runs, const CellMorphologyStats& morphology,
                                    CellBarcodeStats& record, uint32_t targetIndex) {
    quantifyTargets({projection}, projectionRows, projectionCols, cellMask, nuclearMask, runs, morphology, record,
                    {targetIndex});
}

void IntensityQuant::quantifyTargets(const std::vector<const uint16_t*>& projections, uint32_t projectionRows,
                                     uint32_t projectionCols, const lumora::CellMask& cellMask,
                                     const lumora::NuclearMask* nuclearMask, const CellPixelRuns& runs,
                                     const CellMorphologyStats& morphology, CellBarcodeStats& record,
                                     const std::vector<uint32_t>& targetIndices) {
    if (projections.size() != targetIndices.size()) {
        throw std::invalid_argument(
            fmt::format("{} images given for {} targets", projections.size(), targetIndices.size()));
    }
    for (const uint32_t targetIndex : targetIndices) {
        requireQuantifiable(projectionRows, projectionCols, cellMask, nuclearMask, record, morphology.cells.size(),
                            targetIndex);
    }
    if (!runs.sameSizeAs(cellMask) || runs.withNuclei != (nuclearMask != nullptr)) {
        throw std::logic_error("Cell pixel runs made from other masks");
    }
    const auto numCells = static_cast<size_t>(record.numCells);
    const auto quantify = [&](auto walkedTogether, size_t first) {
        constexpr size_t K = decltype(walkedTogether)::value;
        std::array<BlockBackground, K> tables;
        std::array<const uint16_t*, K> images{};
        std::array<BlockBackground*, K> tablePointers{};
        for (size_t i = 0; i < K; ++i) {
            tables[i] = emptyBlockTable(cellMask, BLOCK_SIZE);
            images[i] = projections[first + i];
            tablePointers[i] = &tables[i];
        }
        RawSums sums(numCells, K, nuclearMask != nullptr);
        walkRuns<K>(images, runs, BACKGROUND_PERCENTILE, tablePointers, &sums);
        std::vector<int32_t> background(morphology.cells.size());
        for (size_t i = 0; i < K; ++i) {
            for (size_t k = 0; k < background.size(); ++k) {
                background[k] = tables[i].at(morphology.cells[k].x, morphology.cells[k].y);
            }
            storeTarget(record, targetIndices[first + i], sums, i, background.data());
        }
    };
    size_t first = 0;
    for (; first + MAX_IMAGES_PER_WALK <= projections.size(); first += MAX_IMAGES_PER_WALK) {
        quantify(std::integral_constant<size_t, MAX_IMAGES_PER_WALK>{}, first);
    }
    for (; first < projections.size(); ++first) {
        quantify(std::integral_constant<size_t, 1>{}, first);
    }
}

void IntensityQuant::processAllTargets(IntensityQuantInputFiles& inputFiles, CellBarcodeStats& record,
                                       const CellMorphologyStats& morphology, std::vector<std::string> targets) {
    if (targets.size() != static_cast<size_t>(record.numTargets)) {
        throw std::invalid_argument(
            fmt::format("{} targets given for an intensity record of {} targets", targets.size(), record.numTargets));
    }
    // The masks' runs from the tile's cache, or made here once for every target.
    std::shared_ptr<const CellPixelRuns> runs = inputFiles.cellRuns;
    for (size_t t = 0; t < targets.size();) {
        // An uncompressed image is walked where it lies in its file, not
        // copied first; those of the targets that follow it in the list are
        // mapped too where they can be, and walked with it.
        std::vector<std::unique_ptr<const MappedProjection>> mapped;
        try {
            mapped.push_back(inputFiles.mapTargetProjectionImage(targets[t]));
            if (!mapped.front() && !inputFiles.loadTargetProjectionImage(targets[t])) {
                record.setTargetInvalid(static_cast<int32_t>(t));
                ++t;
                continue;
            }
            while (mapped.front() && mapped.size() < MAX_IMAGES_PER_WALK && t + mapped.size() < targets.size()) {
                std::unique_ptr<const MappedProjection> next;
                try {
                    next = inputFiles.mapTargetProjectionImage(targets[t + mapped.size()]);
                } catch (const std::exception&) {
                    // That target comes first in the next round, which reports it.
                }
                if (!next) {
                    break;
                }
                mapped.push_back(std::move(next));
            }
            if (!inputFiles.cellMask) {
                throw std::invalid_argument("No cell mask to quantify intensities in");
            }
            const lumora::NuclearMask* const nuclearMask = inputFiles.nuclearMask.get();
            if (!runs || runs->splitWidth != BLOCK_SIZE || !runs->sameSizeAs(*inputFiles.cellMask) ||
                runs->withNuclei != (nuclearMask != nullptr)) {
                runs = std::make_shared<const CellPixelRuns>(
                    *inputFiles.cellMask, nuclearMask, BLOCK_SIZE, CellPixelRuns::Instructions::Best,
                    lumora::bufferPoolOf<CellPixelRuns::Run>(inputFiles.buffers));
            }
            if (mapped.front()) {
                std::vector<const uint16_t*> images;
                std::vector<uint32_t> indices;
                for (size_t i = 0; i < mapped.size(); ++i) {
                    images.push_back(mapped[i]->pixels());
                    indices.push_back(static_cast<uint32_t>(t + i));
                }
                quantifyTargets(images, mapped.front()->rows, mapped.front()->cols, *inputFiles.cellMask, nuclearMask,
                                *runs, morphology, record, indices);
            } else {
                quantifyTarget(*inputFiles.projection, *inputFiles.cellMask, nuclearMask, *runs, morphology, record,
                               static_cast<uint32_t>(t));
            }
        } catch (const lumora::MissingFileError&) {
            throw; // only an image the run's policy makes fatal gets here
        } catch (const lumora::InvalidFileError&) {
            throw;
        } catch (const std::exception& e) {
            // Every target of a walk fails with it, each as it would alone:
            // what stops a walk depends on the masks only.
            for (size_t i = 0; i < std::max<size_t>(mapped.size(), 1); ++i) {
                lumora::Logger::warning(fmt::format("Failed to quantify intensities for target {} in {} {} because {}",
                                                    targets[t + i], inputFiles.tile, inputFiles.batch, e.what()));
                record.setTargetInvalid(static_cast<int32_t>(t + i));
            }
        }
        t += std::max<size_t>(mapped.size(), 1);
    }
}
