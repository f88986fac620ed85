#pragma once

#include "results/SegmentationMask.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CellBarcodeStats;
class CellMorphologyStats;
class CellPixelRuns;
class IntensityQuantInputFiles;

// Background-subtracted target intensities per cell and nucleus. A cell's
// background is the 5th percentile of the in-cell pixels of the square block
// that holds its centroid; it is subtracted from every pixel of the cell
// before summing. Everything here works on images already in memory.
class IntensityQuant {
public:
    static constexpr uint32_t BLOCK_SIZE = 304; // side of a background block, pixels
    static constexpr float BACKGROUND_PERCENTILE = 0.05f;

    // The background of every whole block, row-major (block row i, block
    // column j at i x blocksAcross + j). Remainder rows and columns of an
    // image whose size is not a multiple of the block size form no block.
    struct BlockBackground {
        uint32_t blockSize = 0;
        uint32_t blocksAcross = 0;
        uint32_t blocksDown = 0;
        std::vector<int32_t> values;

        // The background of the block holding a centroid. A centroid in the
        // remainder takes the nearest whole block; a NaN centroid (a label no
        // pixel carries) or an image without whole blocks gives 0.
        int32_t at(float x, float y) const;
    };

    // Quantifies every target of the batch, in list order, into `record`
    // (row t for targets[t]). A target whose projection image is skipped, or
    // whose quantification fails otherwise, is marked not measured with a
    // warning; a missing or invalid image that the run's policy makes fatal
    // is thrown.
    static void processAllTargets(IntensityQuantInputFiles& inputFiles, CellBarcodeStats& record,
                                  const CellMorphologyStats& morphology, std::vector<std::string> targets);

    // One background per morphology record, in record order. Pixels rank as
    // the unsigned values they are, so a background can exceed the signed
    // 16-bit range; it is held in 32 bits.
    static std::vector<int32_t> calculateCellBackground(const lumora::SegmentationMask<uint16_t>& projection,
                                                        const lumora::CellMask& cellMask,
                                                        const CellMorphologyStats& morphology, uint32_t blockSize,
                                                        float percentile);
    static BlockBackground calculateBlockBackground(const lumora::SegmentationMask<uint16_t>& projection,
                                                    const lumora::CellMask& cellMask, uint32_t blockSize,
                                                    float percentile);

    // Adds the sums of target `targetIndex` over each cell's pixels (and its
    // nuclear pixels, when `nuclearMask` is given) into the record, then
    // clamps that target's negative sums to 0. Sums saturate at the limits
    // of the record's 32-bit values.
    static void quantifyTargetIntensity(const lumora::SegmentationMask<uint16_t>& projection,
                                        const lumora::CellMask& cellMask, const lumora::NuclearMask* nuclearMask,
                                        CellBarcodeStats& record, const std::vector<int32_t>& background,
                                        uint32_t targetIndex);

    // Both of the above for one target in one walk over the masks' runs
    // (split at the background blocks' edges, with the nuclear mask's flags
    // when it is given): the background of each cell from the block holding
    // its morphology centroid.
    static void quantifyTarget(const lumora::SegmentationMask<uint16_t>& projection, const lumora::CellMask& cellMask,
                               const lumora::NuclearMask* nuclearMask, const CellPixelRuns& runs,
                               const CellMorphologyStats& morphology, CellBarcodeStats& record, uint32_t targetIndex);
    // The same for an image given as its rows x cols pixels, row-major.
    static void quantifyTarget(const uint16_t* projection, uint32_t projectionRows, uint32_t projectionCols,
                               const lumora::CellMask& cellMask, const lumora::NuclearMask* nuclearMask,
                               const CellPixelRuns& runs, const CellMorphologyStats& morphology,
                               CellBarcodeStats& record, uint32_t targetIndex);
    // The same for several targets, the image of targetIndices[i] at
    // projections[i], each rows x cols: their pixels are walked together, so
    // the runs are gone through once for every two targets.
    static void quantifyTargets(const std::vector<const uint16_t*>& projections, uint32_t projectionRows,
                                uint32_t projectionCols, const lumora::CellMask& cellMask,
                                const lumora::NuclearMask* nuclearMask, const CellPixelRuns& runs,
                                const CellMorphologyStats& morphology, CellBarcodeStats& record,
                                const std::vector<uint32_t>& targetIndices);

    // The sample quantile of definition 8 of Hyndman and Fan (median-unbiased)
    // of `count` (>= 1) values, 0 <= p <= 1, in double precision.
    static double percentile(const uint16_t* values, size_t count, float p);
};
