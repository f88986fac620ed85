#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

// A single-channel TIFF image used where it lies in its file, mapped
// read-only, instead of copied into memory: possible when the file holds
// the image as one contiguous span of rows, in the machine's byte order and
// uncompressed, which is how the instrument's uncompressed images are
// written. Its pixels are then exactly those that SegmentationMask reads.
class MappedTiffImage {
public:
    // The mapped image of `bitsPerSample` (8 or 16) bits a pixel, or null
    // when the file is not laid out so, or cannot be read at all (the
    // caller then reads it as usual, which reports why). Nothing is logged here.
    static std::unique_ptr<const MappedTiffImage> tryMap(const std::filesystem::path& path, uint16_t bitsPerSample);

    MappedTiffImage(const MappedTiffImage&) = delete;
    MappedTiffImage& operator=(const MappedTiffImage&) = delete;
    ~MappedTiffImage();

    // Row-major: row r, column c at r x cols + c, aligned for the pixel's type.
    const void* pixels() const { return first; }

    const uint32_t rows;
    const uint32_t cols;

private:
    MappedTiffImage(uint32_t rows, uint32_t cols, void* mapping, size_t mappedBytes, const void* first);

    void* mapping;
    size_t mappedBytes;
    const void* first;
};
