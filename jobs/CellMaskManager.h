#pragma once

#include "common/haldenfiles/run_parameters.h"
#include "common/haldenfiles/segmentation_mask_file.h"
#include "results/CellMorphologyStats.h"
#include "results/CellPixelRuns.h"
#include "results/SegmentationMask.h"
#include "results/TileCytoStats.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

class ResultSink;

namespace lumora {
class BufferPools;
} // namespace lumora

// The size, in pixels, that a tile's masks must have; 0 x 0 accepts any size.
struct MaskSize {
    uint64_t width = 0;
    uint64_t height = 0;
};

// A tile's cell and nuclear masks, loaded once for all of the tile's
// barcoding, intensity and OPS jobs by whichever asks first, with the tile's
// morphology and confluency record, which goes to the statistics at once.
// The masks are dropped when the last counted job no longer needs them.
class CellMaskManager {
public:
    struct CellMaskPair {
        std::shared_ptr<const lumora::CellMask> cellMask;       // null when absent
        std::shared_ptr<const lumora::NuclearMask> nuclearMask; // null when absent or without nuclei
    };

    // `expectedUses`: how many jobs will call incrementBatchCounter. The
    // masks and their runs are held in buffers of `buffers` (the run's pools,
    // which outlive the cache's loads; none: allocated plainly).
    explicit CellMaskManager(uint64_t expectedUses, lumora::BufferPools* buffers = nullptr);

    // Loads the masks on the first call and returns them on every call (null
    // once a load failed or was skipped: a load is never retried). Under the
    // missing/invalid-file policies a bad mask is either fatal or a warning
    // and an absent mask. A cell mask must have `imageSize`, and a nuclear
    // mask the cell mask's size; otherwise it is an invalid file.
    CellMaskPair tryLoadSegmentationMasks(const std::filesystem::path& segmentationDirectory, const std::string& tile,
                                          const std::string& well, bool errorOnMissing, bool errorOnInvalid,
                                          const std::shared_ptr<ResultSink>& aggregator,
                                          lumora::SpatialRunParameters::WellLayout wellLayout, MaskSize imageSize);

    // A counted job is done with the masks; the last one releases them.
    void incrementBatchCounter();

    // One mask of a tile, or null when the policies turn its failure into a
    // warning, or when `requireNonEmpty` is set and it holds no non-zero pixel.
    // A copied mask is held in a buffer of `buffers` when given.
    template <typename T>
    static std::shared_ptr<const lumora::SegmentationMask<T>> loadSegmentationMask(
        const std::filesystem::path& segmentationDirectory, const std::string& tile, const std::string& well,
        lumora::SegmentationMaskFile::MaskType maskType, bool errorOnMissing, bool errorOnInvalid, bool requireNonEmpty,
        MaskSize expectedSize = {}, lumora::BufferPools* buffers = nullptr);

    std::shared_ptr<const lumora::CellMask> cellMask;
    std::shared_ptr<const lumora::NuclearMask> nuclearMask;
    std::shared_ptr<TileCytoStats> tileCytoStats;
    std::shared_ptr<const CellPixelRuns> cellRuns; // of both masks, split at the intensity background's blocks
    std::shared_ptr<const CellMorphologyStats> morphology;
    uint64_t numCells = 0;
    bool loadAttempted = false;

private:
    std::mutex mutex;
    lumora::BufferPools* const buffers;
    const uint64_t expectedUses;
    std::atomic<uint64_t> useCount{0};
};
