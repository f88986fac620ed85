#include "jobs/CellMaskManager.h"

#include "common/utils/buffer_pool.h"
#include "common/utils/errors.h"
#include "common/utils/logger.h"
#include "jobs/IntensityQuant.h"
#include "results/ResultSink.h"

#include <fmt/format.h>

#include <algorithm>

CellMaskManager::CellMaskManager(uint64_t expectedUses, lumora::BufferPools* buffers)
    : buffers(buffers), expectedUses(expectedUses) {}

template <typename T>
std::shared_ptr<const lumora::SegmentationMask<T>> CellMaskManager::loadSegmentationMask(
    const std::filesystem::path& segmentationDirectory, const std::string& tile, const std::string& well,
    lumora::SegmentationMaskFile::MaskType maskType, bool errorOnMissing, bool errorOnInvalid, bool requireNonEmpty,
    MaskSize expectedSize, lumora::BufferPools* buffers) {
    const std::filesystem::path path =
        lumora::SegmentationMaskFile::getFilenameFromSegmentationDir(segmentationDirectory, tile, well, maskType);
    try {
        // Read where they lie in their files when they can be: the tile's jobs only read them.
        auto mask = std::make_shared<const lumora::SegmentationMask<T>>(
            path, lumora::SegmentationMask<T>::Storage::MappedWherePossible, lumora::bufferPoolOf<T>(buffers));
        const bool sizeChecked = expectedSize.width != 0 || expectedSize.height != 0;
        if (sizeChecked && (mask->cols != expectedSize.width || mask->rows != expectedSize.height)) {
            // Every later look-up indexes the masks as one image grid.
            throw lumora::InvalidFileError(fmt::format("Segmentation mask of {} x {} pixels, expected {} x {}: {}",
                                                       mask->cols, mask->rows, expectedSize.width, expectedSize.height,
                                                       path.string()));
        }
        // Stops at the first non-zero pixel, which a mask with nuclei has near its start.
        const bool empty = requireNonEmpty &&
                           std::none_of(mask->data(), mask->data() + mask->size(), [](T value) { return value != 0; });
        if (empty) {
            lumora::Logger::warning(
                fmt::format("Nuclear segmentation file identifies 0 nuclei for {}: {}", tile, path.string()));
            return nullptr;
        }
        return mask;
    } catch (const lumora::InvalidFileError& e) {
        if (errorOnInvalid) {
            throw;
        }
        lumora::Logger::warning(e.what());
    } catch (const lumora::MissingFileError& e) {
        if (errorOnMissing) {
            throw;
        }
        lumora::Logger::warning(e.what());
    }
    return nullptr;
}

template std::shared_ptr<const lumora::CellMask> CellMaskManager::loadSegmentationMask<uint16_t>(
    const std::filesystem::path&, const std::string&, const std::string&, lumora::SegmentationMaskFile::MaskType, bool,
    bool, bool, MaskSize, lumora::BufferPools*);
template std::shared_ptr<const lumora::NuclearMask> CellMaskManager::loadSegmentationMask<uint8_t>(
    const std::filesystem::path&, const std::string&, const std::string&, lumora::SegmentationMaskFile::MaskType, bool,
    bool, bool, MaskSize, lumora::BufferPools*);

CellMaskManager::CellMaskPair CellMaskManager::tryLoadSegmentationMasks(
    const std::filesystem::path& segmentationDirectory, const std::string& tile, const std::string& well,
    bool errorOnMissing, bool errorOnInvalid, const std::shared_ptr<ResultSink>& aggregator,
    lumora::SpatialRunParameters::WellLayout wellLayout, MaskSize imageSize) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (loadAttempted) {
        return {cellMask, nuclearMask};
    }
    // Set first, so that a failed or skipped load is never retried by a later job.
    loadAttempted = true;
    cellMask = loadSegmentationMask<uint16_t>(segmentationDirectory, tile, well, lumora::SegmentationMaskFile::Cell,
                                              errorOnMissing, errorOnInvalid, false, imageSize, buffers);
    const MaskSize nuclearSize = cellMask ? MaskSize{cellMask->cols, cellMask->rows} : imageSize;
    nuclearMask =
        loadSegmentationMask<uint8_t>(segmentationDirectory, tile, well, lumora::SegmentationMaskFile::Nuclear,
                                      errorOnMissing, errorOnInvalid, true, nuclearSize, buffers);
    if (cellMask) {
        // Split at the background blocks' edges, so the intensity jobs can use the runs as they are.
        cellRuns = std::make_shared<const CellPixelRuns>(*cellMask, nuclearMask.get(), IntensityQuant::BLOCK_SIZE,
                                                         CellPixelRuns::Instructions::Best,
                                                         lumora::bufferPoolOf<CellPixelRuns::Run>(buffers));
        morphology = std::make_shared<const CellMorphologyStats>(*cellRuns);
        numCells = morphology->size();
        tileCytoStats = std::make_shared<TileCytoStats>(tile, morphology, wellLayout, cellMask->cols, cellMask->rows);
        if (aggregator) {
            aggregator->enqueue(tileCytoStats);
        }
    } else {
        lumora::Logger::warning(fmt::format("Skipping analysis of {} due to missing cell segmentation mask.", tile));
    }
    return {cellMask, nuclearMask};
}

void CellMaskManager::incrementBatchCounter() {
    const uint64_t finished = useCount.fetch_add(1) + 1;
    if (finished >= expectedUses) {
        // The lock keeps the release apart from a late tryLoadSegmentationMasks.
        const std::lock_guard<std::mutex> lock(mutex);
        cellMask.reset();
        nuclearMask.reset();
        cellRuns.reset();
        morphology.reset();
    }
}
