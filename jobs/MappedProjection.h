#pragma once

#include "results/MappedTiffImage.h"

#include <cstdint>
#include <filesystem>
#include <memory>

// A 16-bit projection image used where it lies in its file (see
// MappedTiffImage). Its pixels are then exactly those that ProjectionImage reads.
class MappedProjection {
public:
    // The mapped image, or null when the file is not laid out so, or cannot
    // be read at all (the caller then reads it as usual, which reports why).
    // Nothing is logged here.
    static std::unique_ptr<const MappedProjection> tryMap(const std::filesystem::path& path);

    // Row-major: row r, column c at r x cols + c.
    const uint16_t* pixels() const { return static_cast<const uint16_t*>(image->pixels()); }
    bool sameSizeAs(uint32_t otherRows, uint32_t otherCols) const { return rows == otherRows && cols == otherCols; }

    const uint32_t rows;
    const uint32_t cols;

private:
    explicit MappedProjection(std::unique_ptr<const MappedTiffImage> image);

    std::unique_ptr<const MappedTiffImage> image;
};
