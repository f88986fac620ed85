#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

class MappedTiffImage;

namespace lumora {

template <typename T>
class BufferPool;

// One single-channel, strip-organised TIFF image held in memory, or mapped
// where it lies in its file: a 16-bit cell mask (one label per cell, 0 for
// background), an 8-bit nuclear mask (non-zero inside a nucleus) or a 16-bit
// projection image. Immutable once read; shared by reference count between
// the mask cache and the jobs.
template <typename T>
class SegmentationMask {
public:
    // A header may claim any size; larger images than this are refused before
    // anything is allocated (the instrument's images have about 20 million pixels).
    static constexpr uint64_t MAX_PIXELS = uint64_t{1} << 28;
    // Image bytes per file byte beyond any strip compression libtiff offers
    // for masks (deflate stops near 1032, LZW near 2730).
    static constexpr uint64_t MAX_COMPRESSION_RATIO = 4096;

    // Where the pixels of an image read from a file are held.
    enum class Storage {
        Copied,             // in `pixels`
        MappedWherePossible // where they lie in the file, when it is laid out so (see MappedTiffImage)
    };

    // Reads the file. Failures are MissingFileError (no such file) or
    // InvalidFileError (unreadable, tags unset, wrong bit depth, too large,
    // strip error, short data); a file that can be mapped is one that reads
    // without failure, with the same pixels. Copied pixels are held in a
    // buffer of `pool`, given back when the image is destroyed; without a
    // pool they are allocated plainly.
    explicit SegmentationMask(const std::filesystem::path& path, Storage storage = Storage::Copied,
                              std::shared_ptr<BufferPool<T>> pool = nullptr);
    // An image already in memory; `pixels` must hold rows x cols values.
    SegmentationMask(uint32_t rows, uint32_t cols, std::vector<T> pixels);
    SegmentationMask(const SegmentationMask&) = default;
    SegmentationMask(SegmentationMask&&) noexcept = default;
    SegmentationMask& operator=(const SegmentationMask&) = default;
    SegmentationMask& operator=(SegmentationMask&&) noexcept = default;
    // The pixel buffer goes back to its pool for the next image read.
    ~SegmentationMask();

    // The value at a position, or 0 for a position outside the image.
    T at(int64_t row, int64_t col) const {
        if (row < 0 || col < 0 || row >= rows || col >= cols) {
            return 0;
        }
        return data()[static_cast<size_t>(row) * cols + static_cast<size_t>(col)];
    }
    // The rows x cols pixels, row-major, wherever they are held.
    const T* data() const { return mapped ? static_cast<const T*>(mappedPixels) : pixels.data(); }
    size_t size() const { return size_t{rows} * cols; }
    // Largest pixel value, 0 for an image without pixels.
    T maxValue() const;
    bool sameSizeAs(uint32_t otherRows, uint32_t otherCols) const { return rows == otherRows && cols == otherCols; }

    uint32_t rows = 0;
    uint32_t cols = 0;
    std::vector<T> pixels; // row-major: row r, column c at r x cols + c; empty when mapped

private:
    std::shared_ptr<BufferPool<T>> pool; // where `pixels` goes back to; null for none
    std::shared_ptr<const MappedTiffImage> mapped;
    const void* mappedPixels = nullptr;
};

using CellMask = SegmentationMask<uint16_t>;
using NuclearMask = SegmentationMask<uint8_t>;

extern template class SegmentationMask<uint16_t>;
extern template class SegmentationMask<uint8_t>;

} // namespace lumora
