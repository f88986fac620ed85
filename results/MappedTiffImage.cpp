#include "results/MappedTiffImage.h"

#include "results/SegmentationMask.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>

namespace {

// libtiff's complaints about a file that is then read as usual would be
// printed twice: they are left to that read.
int ignoreMessage(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFreer {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Where the image's rows start in the file, when they lie there one after
// the other exactly as SegmentationMask would read them, `bitsPerSample`
// bits a pixel, within `fileSize` bytes; 0 otherwise (no image starts at the
// header).
uint64_t contiguousRowsOffset(TIFF* tiff, uint32_t rows, uint32_t cols, uint64_t fileSize, uint16_t bitsPerSample) {
    uint16_t fileBitsPerSample = 0;
    if (TIFFIsTiled(tiff) || TIFFIsByteSwapped(tiff) ||
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &fileBitsPerSample) != 1 || fileBitsPerSample != bitsPerSample) {
        return 0;
    }
    uint16_t compression = 0;
    uint16_t samplesPerPixel = 0;
    uint16_t planarConfig = 0;
    uint16_t fillOrder = 0;
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planarConfig);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // Any of these makes the read change the file's bytes (or skip some).
    if (compression != COMPRESSION_NONE || samplesPerPixel != 1 || planarConfig != PLANARCONFIG_CONTIG ||
        fillOrder != FILLORDER_MSB2LSB || rowsPerStrip == 0) {
        return 0;
    }
    rowsPerStrip = std::min(rowsPerStrip, rows);
    const uint64_t pixelBytes = bitsPerSample / 8U;
    const uint64_t rowBytes = uint64_t{cols} * pixelBytes;
    const uint32_t stripsNeeded = (rows + rowsPerStrip - 1) / rowsPerStrip;
    uint64_t* offsets = nullptr;
    uint64_t* byteCounts = nullptr;
    if (TIFFNumberOfStrips(tiff) < stripsNeeded || TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets) != 1 ||
        TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &byteCounts) != 1 || !offsets || !byteCounts) {
        return 0;
    }
    const uint64_t first = offsets[0];
    // A pixel must sit at an address of the page-aligned mapping aligned for its type.
    if (first == 0 || first % pixelBytes != 0 || first > fileSize || fileSize - first < rows * rowBytes) {
        return 0;
    }
    for (uint32_t strip = 0; strip < stripsNeeded; ++strip) {
        const uint64_t firstRow = uint64_t{strip} * rowsPerStrip;
        const uint64_t stripBytes = std::min<uint64_t>(rowsPerStrip, rows - firstRow) * rowBytes;
        // Each strip right after the previous one's rows, holding all of its
        // own, and, as the reader requires, wholly inside the file.
        if (offsets[strip] != first + firstRow * rowBytes || byteCounts[strip] < stripBytes ||
            byteCounts[strip] > fileSize - offsets[strip]) {
            return 0;
        }
    }
    return first;
}

} // namespace

std::unique_ptr<const MappedTiffImage> MappedTiffImage::tryMap(const std::filesystem::path& path,
                                                               uint16_t bitsPerSample) {
    std::error_code ec;
    if ((bitsPerSample != 8 && bitsPerSample != 16) || !std::filesystem::is_regular_file(path, ec)) {
        return nullptr;
    }
    const std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    if (!options) {
        return nullptr;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ignoreMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreMessage, nullptr);
    // "m": libtiff need not map the file as well.
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenExt(path.string().c_str(), "rm", options.get()));
    if (!tiff) {
        return nullptr;
    }
    uint32_t rows = 0;
    uint32_t cols = 0;
    if (TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &rows) != 1 ||
        TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &cols) != 1 || rows == 0 || cols == 0 ||
        uint64_t{rows} * cols > lumora::SegmentationMask<uint16_t>::MAX_PIXELS) {
        return nullptr;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_size <= 0) {
        close(fd);
        return nullptr;
    }
    const auto fileSize = static_cast<uint64_t>(status.st_size);
    const uint64_t offset = contiguousRowsOffset(tiff.get(), rows, cols, fileSize, bitsPerSample);
    // Populated at once: one call instead of a fault every few pages as the walk goes.
    void* const mapping =
        offset == 0 ? MAP_FAILED : mmap(nullptr, fileSize, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    close(fd);
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    const void* const firstPixel = static_cast<const uint8_t*>(mapping) + offset;
    return std::unique_ptr<const MappedTiffImage>(
        new MappedTiffImage(rows, cols, mapping, static_cast<size_t>(fileSize), firstPixel));
}

MappedTiffImage::MappedTiffImage(uint32_t rows, uint32_t cols, void* mapping, size_t mappedBytes, const void* first)
    : rows(rows), cols(cols), mapping(mapping), mappedBytes(mappedBytes), first(first) {}

MappedTiffImage::~MappedTiffImage() {
    munmap(mapping, mappedBytes);
}
