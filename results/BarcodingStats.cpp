#include "results/BarcodingStats.h"

#include "common/utils/memory_utils.h"
#include "results/NuclearBits.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

BarcodingStats::BarcodingStats(std::string tile, std::string batch, uint64_t numCells, uint64_t numTargets,
                               bool hasNuclearMask, std::shared_ptr<lumora::BufferPool<PolonyBarcodingData>> polonyPool)
    : tile(std::move(tile)), batch(std::move(batch)), numCells(numCells), numTargets(numTargets),
      hasNuclearMask(hasNuclearMask), polonyStats(std::make_shared<PolonyBarcodingStats>(
                                          this->tile, this->batch, numCells, numTargets, std::move(polonyPool))),
      cellBarcodeStats(std::make_shared<CellBarcodeStats>(static_cast<int32_t>(numCells),
                                                          static_cast<int32_t>(numTargets), hasNuclearMask)) {}

namespace {

// Polonies lie all over masks and count matrices much larger than the
// caches, so the entries of a polony a little ahead are requested while the
// current one is handled.
constexpr size_t PREFETCH_DISTANCE = 32;

// A polony list grows to a quarter more than its planes need.
constexpr size_t SPARE_ROOM_DIVISOR = 4;

// A worker's copy of the nuclear mask as bits, rebuilt for each plane and
// kept from job to job.
NuclearBits& threadNuclearBits() {
    thread_local NuclearBits bits;
    return bits;
}

} // namespace

int16_t BarcodingStats::toMaskCoordinate(float location) {
    constexpr double lowest = std::numeric_limits<int16_t>::min();
    constexpr double highest = std::numeric_limits<int16_t>::max();
    // Truncating location + 0.5 and clamping it, without a call to trunc: the
    // conversion to an integer truncates, and it is made only inside the range,
    // where truncating first would not move a value across either bound.
    const double shifted = static_cast<double>(location) + 0.5;
    if (!(shifted > lowest)) { // NaN too
        return std::numeric_limits<int16_t>::min();
    }
    if (shifted >= highest) {
        return std::numeric_limits<int16_t>::max();
    }
    return static_cast<int16_t>(static_cast<int32_t>(shifted));
}

void BarcodingStats::updateZTile(const lumora::Demultiplexer::Output& output, const lumora::Locations* locations,
                                 const lumora::CellMask* cellMask, const lumora::NuclearMask* nuclearMask,
                                 uint64_t zIndex) {
    if (!locations || output.sampleNumber.size() != locations->numPolonies) {
        throw std::runtime_error("Polony count mismatch between demux output and existing tile data");
    }
    if (!indexingStats) {
        indexingStats = output.stats;
    } else if (output.stats) {
        accumulateIndexingStats(*output.stats);
    }

    assignPolonies(output.sampleNumber, locations->data(), cellMask, nuclearMask, zIndex);
}

void BarcodingStats::assignPolonies(const std::vector<uint16_t>& samples, const float* locations,
                                    const lumora::CellMask* cellMask, const lumora::NuclearMask* nuclearMask,
                                    uint64_t zIndex) {
    if (zIndex >= PolonyBarcodingStats::MAX_Z_PLANES) {
        throw std::runtime_error("Z plane index out of range for a polony record");
    }
    std::vector<PolonyBarcodingData>& polonies = *polonyStats->polonies;
    const size_t first = polonies.size();
    const size_t needed = first + samples.size();
    if (polonies.capacity() < needed) {
        // Grown by hand rather than by reserve, so that the advice reaches the
        // new block before the earlier planes' records are moved into it.
        // With room to spare: room never written takes no memory, and the
        // list goes back to the buffer pool for a later tile, whose planes may
        // hold a few more polonies than these. Without it the list would be
        // replaced, and its memory faulted in anew, about every other tile.
        std::vector<PolonyBarcodingData> grown;
        grown.reserve(needed + needed / SPARE_ROOM_DIVISOR);
        lumora::adviseHugePages(grown.data(), grown.capacity() * sizeof(PolonyBarcodingData));
        grown.insert(grown.end(), polonies.begin(), polonies.end());
        polonies.swap(grown);
    }
    const bool nuclearAligned = cellMask && nuclearMask && nuclearMask->sameSizeAs(cellMask->rows, cellMask->cols);
    NuclearBits& nuclearBits = threadNuclearBits();
    if (cellMask && nuclearMask) {
        nuclearBits.assign(*nuclearMask);
    }
    // Two passes over the plane: the records with the cells under them, then
    // the counts. Each is sequential over its own arrays, so the random reads
    // of the masks and the counts can be requested ahead of their use, and the
    // new records are read back once, not once per step.
    const size_t numPolonies = samples.size();
    // Each polony's mask position is worked out once, when the prefetch ahead
    // of it needs it, and kept until the polony's turn.
    struct MaskPoint {
        int16_t x;
        int16_t y;
    };
    const auto pointOf = [locations](size_t polony) {
        return MaskPoint{toMaskCoordinate(locations[2 * polony]), toMaskCoordinate(locations[2 * polony + 1])};
    };
    std::array<MaskPoint, PREFETCH_DISTANCE> ahead{};
    for (size_t i = 0; i < std::min(PREFETCH_DISTANCE, numPolonies); ++i) {
        ahead[i] = pointOf(i);
    }
    const auto plane = static_cast<uint16_t>(zIndex);
    for (size_t i = 0; i < numPolonies; ++i) {
        const MaskPoint point = ahead[i % PREFETCH_DISTANCE];
        if (i + PREFETCH_DISTANCE < numPolonies) {
            const MaskPoint next = pointOf(i + PREFETCH_DISTANCE);
            ahead[i % PREFETCH_DISTANCE] = next;
            if (cellMask && next.x >= 0 && next.y >= 0 && static_cast<uint32_t>(next.x) < cellMask->cols &&
                static_cast<uint32_t>(next.y) < cellMask->rows) {
                const size_t index = static_cast<size_t>(next.y) * cellMask->cols + static_cast<size_t>(next.x);
                __builtin_prefetch(cellMask->data() + index);
                if (nuclearAligned) {
                    __builtin_prefetch(nuclearBits.wordOf(index));
                }
            }
        }
        if (samples[i] == lumora::Demultiplexer::FILTERED) {
            continue;
        }
        // Filled in place: a record assembled field by field on the stack and
        // then copied whole makes the copy wait for the narrow stores.
        PolonyBarcodingData& polony = polonies.emplace_back();
        polony.x = point.x;
        polony.y = point.y;
        polony.zIndex = plane;
        polony.barcodeIndex = samples[i];
        // Positions outside a mask read as background.
        if (cellMask) {
            polony.cell = cellMask->at(point.y, point.x);
            polony.isNuclear = nuclearMask && nuclearBits.at(point.y, point.x);
        }
    }
    if (!cellMask) {
        return;
    }
    PolonyBarcodingData* const added = polonies.data() + first;
    const size_t numAdded = polonies.size() - first;
    CellBarcodeStats& counts = *cellBarcodeStats;
    const bool countNuclear = hasNuclearMask && nuclearMask;
    for (size_t j = 0; j < numAdded; ++j) {
        if (j + PREFETCH_DISTANCE < numAdded) {
            const PolonyBarcodingData& ahead = added[j + PREFETCH_DISTANCE];
            if (ahead.cell != 0 && counts.contains(ahead.barcodeIndex, ahead.cell)) {
                const size_t index = counts.index(ahead.barcodeIndex, ahead.cell);
                __builtin_prefetch(counts.cellCounts.data() + index, 1);
                if (countNuclear && ahead.isNuclear) {
                    __builtin_prefetch(counts.nuclearCounts.data() + index, 1);
                }
            }
        }
        const PolonyBarcodingData& polony = added[j];
        if (polony.cell != 0 && counts.contains(polony.barcodeIndex, polony.cell)) {
            const size_t index = counts.index(polony.barcodeIndex, polony.cell);
            ++counts.cellCounts[index];
            if (countNuclear && polony.isNuclear) {
                ++counts.nuclearCounts[index];
            }
        }
    }
}

void BarcodingStats::accumulateIndexingStats(const lumora::IndexingStats& other) {
    if (!indexingStats) {
        indexingStats = std::make_shared<lumora::IndexingStats>(other);
        return;
    }
    lumora::IndexingStats& sum = *indexingStats;
    if (sum.sample2AssignedCount.size() != other.sample2AssignedCount.size()) {
        throw std::runtime_error("Cannot sum indexing stats with different number of samples.");
    }
    sum.unassignedCount += other.unassignedCount;
    sum.hoppedCount += other.hoppedCount;
    for (size_t s = 0; s < other.sample2AssignedCount.size(); ++s) {
        lumora::AssignedCounts& to = sum.sample2AssignedCount[s];
        const lumora::AssignedCounts& from = other.sample2AssignedCount[s];
        to.perfectMatchCount += from.perfectMatchCount;
        to.mismatchCount += from.mismatchCount;
        to.i1MismatchCount += from.i1MismatchCount;
        to.i2MismatchCount += from.i2MismatchCount;
    }
    // Every plane's unassigned reads are kept, beyond the demultiplexer's own limit.
    for (const auto& [read, count] : other.sequence2UnassignedCount) {
        sum.sequence2UnassignedCount[read] += count;
    }
    // The totals are cached on first query; the sum must be counted afresh.
    sum.assignedCountsAreAccumulated = false;
    sum.accumulatedAssignedCounts = lumora::AssignedCounts{};
}
