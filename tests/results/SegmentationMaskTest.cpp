#include "results/SegmentationMask.h"

#include "common/utils/buffer_pool.h"
#include "common/utils/errors.h"
#include "tests/results/mask_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using lumora::CellMask;
using lumora::NuclearMask;
using quillon::test::rampPixels;
using quillon::test::TempDir;
using quillon::test::TiffOptions;
using quillon::test::writeTiff;

namespace {

template <typename Error, typename Read>
std::string failureOf(Read read) {
    try {
        read();
    } catch (const Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no failure of the expected kind";
    return "";
}

} // namespace

TEST(SegmentationMaskTest, ReadsStripsRowMajorWhateverTheirSizeAndCompression) {
    TempDir dir;
    const uint32_t rows = 7;
    const uint32_t cols = 5;
    const std::vector<uint16_t> pixels = rampPixels(rows, cols);
    const std::vector<TiffOptions> layouts = {
        {1, COMPRESSION_NONE, 0},
        {3, COMPRESSION_NONE, 0}, // last strip shorter than the others
        {7, COMPRESSION_ADOBE_DEFLATE, 0},
        {2, COMPRESSION_LZW, 0},
    };
    for (size_t i = 0; i < layouts.size(); ++i) {
        SCOPED_TRACE(i);
        const auto path = dir / ("mask" + std::to_string(i) + ".tif");
        writeTiff(path, rows, cols, pixels, layouts[i]);
        const CellMask mask(path);
        EXPECT_EQ(mask.rows, rows);
        EXPECT_EQ(mask.cols, cols);
        EXPECT_EQ(mask.pixels, pixels);
        EXPECT_EQ(mask.at(1, 0), pixels[5]); // row 1 starts after one row of 5 columns
    }
}

// In a run an image's pixels are a buffer of the run's pool, given back when
// the image is destroyed (even after the pools are gone) and filled whole by
// the next image read; without a pool they are the image's own.
TEST(SegmentationMaskTest, PixelsReadWithAPoolGoBackToIt) {
    TempDir dir;
    const uint32_t rows = 1024;
    const uint32_t cols = 600; // above the smallest buffer a pool keeps
    const std::vector<uint16_t> first = rampPixels(rows, cols);
    std::vector<uint16_t> second = first;
    std::reverse(second.begin(), second.end());
    writeTiff(dir / "first.tif", rows, cols, first, {16, COMPRESSION_ADOBE_DEFLATE, 0});
    writeTiff(dir / "second.tif", rows, cols, second, {16, COMPRESSION_ADOBE_DEFLATE, 0});

    std::shared_ptr<lumora::BufferPool<uint16_t>> pool;
    const uint16_t* memory = nullptr;
    {
        lumora::BufferPools pools(1);
        pool = pools.of<uint16_t>();
        const CellMask mask(dir / "first.tif", CellMask::Storage::Copied, pool);
        EXPECT_EQ(mask.pixels, first);
        memory = mask.pixels.data();
    }
    {
        const CellMask mask(dir / "second.tif", CellMask::Storage::Copied, pool);
        EXPECT_EQ(mask.pixels.data(), memory);
        EXPECT_EQ(mask.pixels, second);
    }
    const CellMask plain(dir / "first.tif");
    EXPECT_EQ(plain.pixels, first);
    EXPECT_NE(plain.pixels.data(), memory);
}

TEST(SegmentationMaskTest, ReadsEightBitNuclearMasks) {
    TempDir dir;
    const std::vector<uint8_t> pixels = {0, 1, 0, 255, 7, 0};
    writeTiff(dir / "nuclear.tif", 2, 3, pixels);
    const NuclearMask mask(dir / "nuclear.tif");
    EXPECT_EQ(mask.pixels, pixels);
    EXPECT_EQ(mask.maxValue(), 255);
}

TEST(SegmentationMaskTest, MasksMappedWherePossibleHoldThePixelsTheReaderReads) {
    TempDir dir;
    const uint32_t rows = 7;
    const uint32_t cols = 5;
    const std::vector<uint16_t> labels = rampPixels(rows, cols);
    std::vector<uint8_t> flags(labels.size());
    for (size_t i = 0; i < flags.size(); ++i) {
        flags[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : 200 + i);
    }
    // Uncompressed rows in place are mapped; the others are read into `pixels`.
    struct Layout {
        TiffOptions options;
        bool mapped;
    };
    const std::vector<Layout> layouts = {
        {{1, COMPRESSION_NONE, 0}, true},           {{3, COMPRESSION_NONE, 0}, true},
        {{7, COMPRESSION_ADOBE_DEFLATE, 0}, false}, {{2, COMPRESSION_NONE, 0, true}, false}, // the other byte order
        {{2, COMPRESSION_NONE, 3}, false}, // strips shorter than their rows
    };
    for (size_t i = 0; i < layouts.size(); ++i) {
        SCOPED_TRACE(i);
        const auto cellPath = dir / ("cell" + std::to_string(i) + ".tif");
        const auto nuclearPath = dir / ("nuclear" + std::to_string(i) + ".tif");
        writeTiff(cellPath, rows, cols, labels, layouts[i].options);
        writeTiff(nuclearPath, rows, cols, flags, layouts[i].options);
        if (layouts[i].options.bytesPerStrip != 0) {
            EXPECT_THROW(CellMask(cellPath, CellMask::Storage::MappedWherePossible), lumora::InvalidFileError);
            EXPECT_THROW(NuclearMask(nuclearPath, NuclearMask::Storage::MappedWherePossible), lumora::InvalidFileError);
            continue;
        }
        std::unique_ptr<CellMask> cells = std::make_unique<CellMask>(cellPath, CellMask::Storage::MappedWherePossible);
        const NuclearMask nuclei(nuclearPath, NuclearMask::Storage::MappedWherePossible);
        EXPECT_EQ(cells->pixels.empty(), layouts[i].mapped);
        EXPECT_EQ(nuclei.pixels.empty(), layouts[i].mapped);
        EXPECT_EQ(nuclei.size(), flags.size());
        EXPECT_EQ(std::vector<uint8_t>(nuclei.data(), nuclei.data() + nuclei.size()), flags);
        EXPECT_EQ(nuclei.maxValue(), *std::max_element(flags.begin(), flags.end()));
        // A copy keeps the pixels after the mask it was made from is gone.
        const CellMask copy = *cells;
        cells.reset();
        EXPECT_TRUE(copy.sameSizeAs(rows, cols));
        EXPECT_EQ(std::vector<uint16_t>(copy.data(), copy.data() + copy.size()), labels);
        EXPECT_EQ(copy.at(1, 0), labels[5]);
        EXPECT_EQ(copy.at(rows, 0), 0);
    }
}

TEST(SegmentationMaskTest, PositionsOutsideTheImageReadAsBackground) {
    const CellMask mask(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(mask.at(1, 2), 6);
    for (const auto& [row, col] :
         std::vector<std::pair<int64_t, int64_t>>{{-1, 0}, {0, -1}, {2, 0}, {0, 3}, {0, 40000}}) {
        EXPECT_EQ(mask.at(row, col), 0) << row << "," << col;
    }
}

TEST(SegmentationMaskTest, MissingFileIsAMissingFileError) {
    TempDir dir;
    const auto path = dir / "absent.tif";
    EXPECT_EQ(failureOf<lumora::MissingFileError>([&] { CellMask mask(path); }),
              "Tiff file does not exist: " + path.string());
}

TEST(SegmentationMaskTest, MalformedFilesAreInvalidFiles) {
    TempDir dir;
    const auto notTiff = dir / "text.tif";
    quillon::test::writeFile(notTiff, "not an image");
    EXPECT_EQ(failureOf<lumora::InvalidFileError>([&] { CellMask mask(notTiff); }),
              "Unable to read " + notTiff.string());

    const auto eightBit = dir / "eight.tif";
    writeTiff(eightBit, 2, 2, std::vector<uint8_t>{1, 2, 3, 4});
    EXPECT_EQ(failureOf<lumora::InvalidFileError>([&] { CellMask mask(eightBit); }),
              "Mismatch between expected bits per sample (16) and tiff file (8): " + eightBit.string());

    const auto sixteenBit = dir / "sixteen.tif";
    writeTiff(sixteenBit, 2, 2, std::vector<uint16_t>{1, 2, 3, 4});
    EXPECT_EQ(failureOf<lumora::InvalidFileError>([&] { NuclearMask mask(sixteenBit); }),
              "Mismatch between expected bits per sample (8) and tiff file (16): " + sixteenBit.string());
}

TEST(SegmentationMaskTest, StripsHoldingLessThanTheImageAreRejected) {
    TempDir dir;
    const auto path = dir / "short.tif";
    // Each two-row strip carries only one row.
    writeTiff(path, 4, 3, rampPixels(4, 3), {2, COMPRESSION_NONE, 6});
    // The decoder notices the short strip itself.
    EXPECT_EQ(failureOf<lumora::InvalidFileError>([&] { CellMask mask(path); }),
              "Failed to load strip 1 from " + path.string());
}

namespace {

// A one-strip, uncompressed 16-bit TIFF header claiming `width` x `length`
// pixels, followed by 8 bytes of pixel data. Written by hand, as no writer
// would make such a file.
std::string handMadeTiff(uint32_t width, uint32_t length) {
    std::string bytes("II*\0\x08\0\0\0", 8);
    const auto put16 = [&](uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    const auto put32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        put16(tag);
        put16(type);
        put32(1);
        if (type == TIFF_SHORT) {
            put16(static_cast<uint16_t>(value));
            put16(0);
        } else {
            put32(value);
        }
    };
    const uint16_t numEntries = 9;
    const uint32_t dataOffset = 8 + 2 + numEntries * 12 + 4;
    put16(numEntries);
    entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, width);
    entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, length);
    entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 16);
    entry(TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_NONE);
    entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK);
    entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, dataOffset);
    entry(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1);
    entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, length);
    entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 8);
    put32(0); // no further image
    bytes.append(8, '\x01');
    return bytes;
}

} // namespace

TEST(SegmentationMaskTest, HeaderClaimingAHugeImageIsRefusedBeforeAllocating) {
    TempDir dir;
    const auto path = dir / "huge.tif";
    // 70000 x 70000 pixels: the 32-bit product of the sides wraps to a
    // plausible size, the 64-bit one is far beyond any mask.
    quillon::test::writeFile(path, handMadeTiff(70000, 70000));
    const std::string message = failureOf<lumora::InvalidFileError>([&] { CellMask mask(path); });
    EXPECT_NE(message.find("too large"), std::string::npos) << message;
}

TEST(SegmentationMaskTest, FileTooSmallForTheImageItClaimsIsRefusedBeforeAllocating) {
    TempDir dir;
    const auto path = dir / "claims.tif";
    // 2^28 pixels, the most a mask may have, in a file of about 150 bytes:
    // no compression holds that, so the 512 MiB of pixels are never allocated.
    quillon::test::writeFile(path, handMadeTiff(16384, 16384));
    EXPECT_EQ(failureOf<lumora::InvalidFileError>([&] { CellMask mask(path); }),
              "Unexpected num bytes read from " + path.string());
}
