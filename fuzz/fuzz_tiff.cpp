// The TIFF paths: the 16-bit cell mask, the 8-bit nuclear mask and the 16-bit
// projection image, read or mapped in place. A bad image is a
// lumora::InvalidFileError.
#include "common/utils/errors.h"
#include "fuzz/fuzz_input.h"
#include "jobs/ProjectionImage.h"
#include "results/MappedTiffImage.h"
#include "results/SegmentationMask.h"

#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>

namespace {

using namespace lumora;
using quillon::fuzz::FuzzInput;

enum Reader : uint8_t { Cell, Nuclear, Projection, NUM_READERS };

template <typename Image>
void readImage(const std::filesystem::path& path) {
    const Image image(path);
    // Every pixel the reader reports must be in its buffer.
    if (!image.pixels.empty()) {
        image.at(image.rows - 1, image.cols - 1);
        image.maxValue();
    }
}

// An image mapped where it lies in its file, as a mask or a projection
// image is where it can be, must be one the reader reads, with the same pixels.
template <typename Image>
void readImageAndMapped(const std::filesystem::path& path) {
    using Pixel = std::remove_cv_t<std::remove_pointer_t<decltype(std::declval<const Image&>().data())>>;
    const std::unique_ptr<const MappedTiffImage> mapped = MappedTiffImage::tryMap(path, sizeof(Pixel) * 8);
    try {
        const Image image(path);
        if (mapped &&
            (!image.sameSizeAs(mapped->rows, mapped->cols) ||
             !std::equal(image.pixels.begin(), image.pixels.end(), static_cast<const Pixel*>(mapped->pixels())))) {
            __builtin_trap();
        }
    } catch (const InvalidFileError&) {
        if (mapped) {
            __builtin_trap();
        }
        throw;
    }
    readImage<Image>(path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInput::quietLogging();
    // The reader reports through its exception; libtiff's own lines are noise here.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    const quillon::fuzz::Selected in = quillon::fuzz::select(input, inputSize, NUM_READERS);
    try {
        switch (in.reader) {
        case Cell:
            readImageAndMapped<CellMask>(FuzzInput::write("T_Cell.tif", in.data, in.size));
            break;
        case Nuclear:
            readImageAndMapped<NuclearMask>(FuzzInput::write("T_Nuclear.tif", in.data, in.size));
            break;
        case Projection:
            readImageAndMapped<ProjectionImage>(FuzzInput::write("I01_T_P.tif", in.data, in.size));
            break;
        default:
            break;
        }
    } catch (const InvalidFileError&) {
    }
    return 0;
}
