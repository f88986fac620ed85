#include "jobs/IntensityQuant.h"

#include "common/utils/errors.h"
#include "common/utils/logger.h"
#include "jobs/IntensityQuantInputFiles.h"
#include "results/CellBarcodeStats.h"
#include "results/CellMorphologyStats.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

constexpr size_t BYTE_VALUES = 256;
constexpr size_t COUNTER_LANES = 4;

// Counts of `key`(value) over the values, keys below `numKeys`. Neighbouring
// values often share a key; counting them in interleaved tables keeps each
// increment from waiting on the previous one to the same counter.
template <size_t MAX_KEYS, typename Key>
std::array<uint32_t, MAX_KEYS> countKeys(const uint16_t* values, size_t count, Key key) {
    std::array<std::array<uint32_t, MAX_KEYS>, COUNTER_LANES> lanes{};
    size_t i = 0;
    for (; i + COUNTER_LANES <= count; i += COUNTER_LANES) {
        for (size_t lane = 0; lane < COUNTER_LANES; ++lane) {
            ++lanes[lane][key(values[i + lane])];
        }
    }
    for (; i < count; ++i) {
        ++lanes[0][key(values[i])];
    }
    for (size_t lane = 1; lane < COUNTER_LANES; ++lane) {
        for (size_t k = 0; k < MAX_KEYS; ++k) {
            lanes[0][k] += lanes[lane][k];
        }
    }
    return lanes[0];
}

// x(rank) and x(rank + 1) of the values in ascending order (1-based ranks,
// rank + 1 <= count). Two counting passes, over the high and then the low
// byte, find them without ordering the values, which costs far less than a
// sort or a selection for the block sizes in use.
std::pair<uint16_t, uint16_t> adjacentOrderStatistics(const uint16_t* values, size_t count, size_t rank) {
    const std::array<uint32_t, BYTE_VALUES> highCounts =
        countKeys<BYTE_VALUES>(values, count, [](uint16_t value) { return value >> 8; });
    size_t below = 0; // values in the buckets before `bucket`
    unsigned bucket = 0;
    while (below + highCounts[bucket] < rank) {
        below += highCounts[bucket];
        ++bucket;
    }
    // Low-byte counts of the bucket that holds x(rank); the last slot takes
    // every value of another bucket so that the loop needs no branch.
    const std::array<uint32_t, BYTE_VALUES + 1> lowCounts = countKeys<BYTE_VALUES + 1>(
        values, count, [bucket](uint16_t value) { return (value >> 8) == bucket ? (value & 0xFFu) : BYTE_VALUES; });
    size_t seen = below;
    unsigned low = 0;
    while (seen + lowCounts[low] < rank) {
        seen += lowCounts[low];
        ++low;
    }
    const auto first = static_cast<uint16_t>(bucket << 8 | low);
    if (seen + lowCounts[low] >= rank + 1) {
        return {first, first}; // a tie
    }
    for (++low; low < BYTE_VALUES; ++low) {
        if (lowCounts[low] > 0) {
            return {first, static_cast<uint16_t>(bucket << 8 | low)};
        }
    }
    // x(rank) is the largest value of its bucket: x(rank + 1) is the smallest above it.
    const uint16_t threshold = static_cast<uint16_t>((bucket + 1) << 8);
    uint16_t smallestAbove = std::numeric_limits<uint16_t>::max();
    for (size_t i = 0; i < count; ++i) {
        smallestAbove = std::min(smallestAbove, values[i] >= threshold ? values[i] : smallestAbove);
    }
    return {first, smallestAbove};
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

// Whether the four labels from `labels` on are all background.
bool fourBackgroundLabels(const uint16_t* labels) {
    uint64_t four = 0;
    std::memcpy(&four, labels, sizeof(four));
    return four == 0;
}

// One pass over the image, row by row. A cell's pixels come in runs along
// a row; each run is summed in registers and added to its cell once, with
// the background taken off per pixel of the run, and background pixels are
// skipped four at a time. Integer sums do not depend on the order of the
// pixels, and 64 bits hold any image's sum exactly.
template <bool WITH_NUCLEI>
void sumCellPixels(const uint16_t* labels, const uint16_t* pixels, const uint8_t* nuclei, size_t numPixels,
                   const int32_t* background, std::vector<int64_t>& cellSums, std::vector<int64_t>& nuclearSums) {
    const size_t numCells = cellSums.size();
    size_t i = 0;
    while (i < numPixels) {
        const uint16_t label = labels[i];
        if (label == 0) {
            ++i;
            while (i + 4 <= numPixels && fourBackgroundLabels(labels + i)) {
                i += 4;
            }
            continue;
        }
        if (label > numCells) {
            throw std::out_of_range(
                fmt::format("Cell label {} is beyond the {} cells of the intensity record", label, numCells));
        }
        int64_t runSum = 0;
        int64_t runLength = 0;
        int64_t nuclearRunSum = 0;
        int64_t nuclearRunLength = 0;
        do {
            const int64_t value = pixels[i];
            runSum += value;
            ++runLength;
            if (WITH_NUCLEI) {
                const int64_t inNucleus = nuclei[i] != 0 ? 1 : 0;
                nuclearRunSum += value * inNucleus;
                nuclearRunLength += inNucleus;
            }
            ++i;
        } while (i < numPixels && labels[i] == label);
        const int64_t cellBackground = background[label - 1];
        cellSums[label - 1] += runSum - runLength * cellBackground;
        if (WITH_NUCLEI) {
            nuclearSums[label - 1] += nuclearRunSum - nuclearRunLength * cellBackground;
        }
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
    if (blockSize == 0) {
        throw std::invalid_argument("Background block size must be positive");
    }
    requireCellMaskSize("Projection image", projection.rows, projection.cols, cellMask);
    BlockBackground table;
    table.blockSize = blockSize;
    table.blocksAcross = cellMask.cols / blockSize;
    table.blocksDown = cellMask.rows / blockSize;
    table.values.assign(size_t{table.blocksAcross} * table.blocksDown, 0);
    if (table.values.empty()) {
        return table;
    }
    // The image is read row by row, as it lies in memory, one band of block
    // rows at a time; each block's in-cell values gather in its own slot.
    const size_t cols = cellMask.cols;
    const size_t blockPixels = size_t{blockSize} * blockSize;
    std::vector<uint16_t> scratch(blockPixels * table.blocksAcross);
    std::vector<size_t> collected(table.blocksAcross);
    for (uint32_t i = 0; i < table.blocksDown; ++i) {
        std::fill(collected.begin(), collected.end(), 0);
        for (size_t r = size_t{i} * blockSize; r < size_t{i + 1} * blockSize; ++r) {
            const uint16_t* labels = cellMask.pixels.data() + r * cols;
            const uint16_t* pixels = projection.pixels.data() + r * cols;
            for (uint32_t j = 0; j < table.blocksAcross; ++j) {
                uint16_t* slot = scratch.data() + j * blockPixels;
                size_t k = collected[j];
                const size_t first = size_t{j} * blockSize;
                for (size_t c = first; c < first + blockSize; ++c) {
                    // Written unconditionally and kept only inside a cell:
                    // k never passes the pixels seen so far, so it stays in the slot.
                    slot[k] = pixels[c];
                    k += labels[c] != 0 ? 1 : 0;
                }
                collected[j] = k;
            }
        }
        for (uint32_t j = 0; j < table.blocksAcross; ++j) {
            if (collected[j] > 0) {
                table.values[size_t{i} * table.blocksAcross + j] = static_cast<int32_t>(
                    IntensityQuant::percentile(scratch.data() + j * blockPixels, collected[j], percentile));
            }
        }
    }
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
    requireCellMaskSize("Projection image", projection.rows, projection.cols, cellMask);
    if (nuclearMask) {
        requireCellMaskSize("Nuclear mask", nuclearMask->rows, nuclearMask->cols, cellMask);
    }
    if (targetIndex >= static_cast<uint32_t>(record.numTargets)) {
        throw std::out_of_range(
            fmt::format("Target {} is beyond the {} targets of the intensity record", targetIndex, record.numTargets));
    }
    const size_t numCells = static_cast<size_t>(record.numCells);
    if (background.size() < numCells) {
        throw std::invalid_argument(fmt::format("{} backgrounds given for {} cells", background.size(), numCells));
    }
    std::vector<int64_t> cellSums(numCells, 0);
    std::vector<int64_t> nuclearSums(nuclearMask ? numCells : 0, 0);
    const size_t numPixels = cellMask.pixels.size();
    if (nuclearMask) {
        sumCellPixels<true>(cellMask.pixels.data(), projection.pixels.data(), nuclearMask->pixels.data(), numPixels,
                            background.data(), cellSums, nuclearSums);
    } else {
        sumCellPixels<false>(cellMask.pixels.data(), projection.pixels.data(), nullptr, numPixels, background.data(),
                             cellSums, nuclearSums);
    }
    const size_t rowStart = size_t{targetIndex} * numCells;
    storeSums(record.cellCounts.data() + rowStart, cellSums);
    if (nuclearMask) {
        storeSums(record.nuclearCounts.data() + rowStart, nuclearSums);
    }
}

void IntensityQuant::processAllTargets(IntensityQuantInputFiles& inputFiles, CellBarcodeStats& record,
                                       const CellMorphologyStats& morphology, std::vector<std::string> targets) {
    if (targets.size() != static_cast<size_t>(record.numTargets)) {
        throw std::invalid_argument(
            fmt::format("{} targets given for an intensity record of {} targets", targets.size(), record.numTargets));
    }
    for (size_t t = 0; t < targets.size(); ++t) {
        const auto target = static_cast<uint32_t>(t);
        try {
            if (!inputFiles.loadTargetProjectionImage(targets[t])) {
                record.setTargetInvalid(static_cast<int32_t>(target));
                continue;
            }
            if (!inputFiles.cellMask) {
                throw std::invalid_argument("No cell mask to quantify intensities in");
            }
            const std::vector<int32_t> background = calculateCellBackground(
                *inputFiles.projection, *inputFiles.cellMask, morphology, BLOCK_SIZE, BACKGROUND_PERCENTILE);
            quantifyTargetIntensity(*inputFiles.projection, *inputFiles.cellMask, inputFiles.nuclearMask.get(), record,
                                    background, target);
        } catch (const lumora::MissingFileError&) {
            throw; // only an image the run's policy makes fatal gets here
        } catch (const lumora::InvalidFileError&) {
            throw;
        } catch (const std::exception& e) {
            lumora::Logger::warning(fmt::format("Failed to quantify intensities for target {} in {} {} because {}",
                                                targets[t], inputFiles.tile, inputFiles.batch, e.what()));
            record.setTargetInvalid(static_cast<int32_t>(target));
        }
    }
}
