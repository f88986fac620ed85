#include "results/SegmentationMask.h"

#include "common/utils/buffer_pool.h"
#include "common/utils/errors.h"
#include "common/utils/format_utils.h"
#include "results/MappedTiffImage.h"

#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace lumora {

namespace {

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

} // namespace

template <typename T>
SegmentationMask<T>::SegmentationMask(const std::filesystem::path& path, Storage storage,
                                      std::shared_ptr<BufferPool<T>> pool)
    : pool(std::move(pool)) {
    if (storage == Storage::MappedWherePossible) {
        std::unique_ptr<const MappedTiffImage> image = MappedTiffImage::tryMap(path, sizeof(T) * 8);
        if (image) {
            rows = image->rows;
            cols = image->cols;
            mappedPixels = image->pixels();
            mapped = std::move(image);
            return;
        }
    }
    const std::string name = path.string();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        throw MissingFileError(string_format("Tiff file does not exist: %s", name.c_str()));
    }
    const TiffHandle tiff(TIFFOpen(name.c_str(), "r"));
    if (!tiff) {
        throw InvalidFileError(string_format("Unable to read %s", name.c_str()));
    }
    uint32_t length = 0;
    uint32_t width = 0;
    uint16_t bitsPerSample = 0;
    if (TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &length) != 1 ||
        TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample) != 1) {
        throw InvalidFileError(string_format("Tiff metadata fields may be unset in %s", name.c_str()));
    }
    constexpr int expectedBits = static_cast<int>(sizeof(T) * 8);
    if (bitsPerSample != expectedBits) {
        throw InvalidFileError(string_format("Mismatch between expected bits per sample (%d) and tiff file (%d): %s",
                                             expectedBits, static_cast<int>(bitsPerSample), name.c_str()));
    }
    const uint64_t numPixels = uint64_t{length} * width;
    if (numPixels > MAX_PIXELS) {
        throw InvalidFileError(
            string_format("Tiff image of %u x %u pixels is too large: %s", width, length, name.c_str()));
    }
    // A header may claim any size up to the limit, and the pixel buffer is
    // allocated before the strips are decoded: a file far too small to hold the image,
    // even at the strongest compression a mask can have, is refused first.
    const uint64_t fileSize = std::filesystem::file_size(path, ec);
    if (ec || numPixels * sizeof(T) > fileSize * MAX_COMPRESSION_RATIO) {
        throw InvalidFileError(string_format("Unexpected num bytes read from %s", name.c_str()));
    }
    rows = length;
    cols = width;
    // Every byte is decoded over (a short read is refused below), so a
    // buffer of an earlier image serves as it is.
    pixels = BufferPool<T>::take(this->pool, numPixels);

    uint8_t* const buffer = reinterpret_cast<uint8_t*>(pixels.data());
    const uint64_t expectedBytes = numPixels * sizeof(T);
    uint64_t bytesRead = 0;
    const uint32_t numStrips = TIFFNumberOfStrips(tiff.get());
    for (uint32_t strip = 0; strip < numStrips && bytesRead < expectedBytes; ++strip) {
        // Each strip lands right after the previous one and never past the buffer.
        const tmsize_t decoded = TIFFReadEncodedStrip(tiff.get(), strip, buffer + bytesRead,
                                                      static_cast<tmsize_t>(expectedBytes - bytesRead));
        if (decoded < 0) {
            throw InvalidFileError(
                string_format("Failed to load strip %d from %s", static_cast<int>(strip) + 1, name.c_str()));
        }
        bytesRead += static_cast<uint64_t>(decoded);
    }
    if (bytesRead != expectedBytes) {
        throw InvalidFileError(string_format("Unexpected num bytes read from %s", name.c_str()));
    }
}

template <typename T>
SegmentationMask<T>::SegmentationMask(uint32_t rows, uint32_t cols, std::vector<T> pixels)
    : rows(rows), cols(cols), pixels(std::move(pixels)) {
    if (this->pixels.size() != uint64_t{rows} * cols) {
        throw std::invalid_argument("Segmentation mask pixels do not match its size");
    }
}

template <typename T>
SegmentationMask<T>::~SegmentationMask() {
    BufferPool<T>::giveBack(pool, std::move(pixels));
}

template <typename T>
T SegmentationMask<T>::maxValue() const {
    // A running maximum of values, unlike max_element's position, is taken
    // many pixels at a time.
    T largest = 0;
    const T* const values = data();
    const size_t count = size();
    for (size_t i = 0; i < count; ++i) {
        largest = std::max(largest, values[i]);
    }
    return largest;
}

template class SegmentationMask<uint16_t>;
template class SegmentationMask<uint8_t>;

} // namespace lumora
