#pragma once

#include "results/SegmentationMask.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The 16-bit projection image of one tile, imaging batch and target: the
// target's signal as the instrument imaged it. Read by the same TIFF reader,
// with the same checks and messages, as the cell mask.
class ProjectionImage : public lumora::SegmentationMask<uint16_t> {
public:
    explicit ProjectionImage(const std::filesystem::path& path,
                             std::shared_ptr<lumora::BufferPool<uint16_t>> pool = nullptr)
        : lumora::SegmentationMask<uint16_t>(path, Storage::Copied, std::move(pool)) {}
    ProjectionImage(uint32_t rows, uint32_t cols, std::vector<uint16_t> pixels)
        : lumora::SegmentationMask<uint16_t>(rows, cols, std::move(pixels)) {}

    // runDirectory/Projection/Well<well>/<batch>_<tile>_<target>.tif. The
    // names come from the run's files; one holding a path separator (or a
    // NUL) could point the read outside the run directory and is refused
    // with std::invalid_argument.
    static std::filesystem::path getFilename(const std::filesystem::path& runDirectory, const std::string& well,
                                             const std::string& tile, const std::string& batch,
                                             const std::string& target);
};
