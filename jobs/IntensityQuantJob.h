#pragma once

#include "run/TileJob.h"

#include <memory>
#include <string>
#include <string_view>

class ResultSink;
class CellMaskManager;
class RunSettings;

namespace lumora {
class BufferPools;
} // namespace lumora

// Intensity quantification of one tile and one imaging batch: for each of the
// batch's targets, the background-subtracted sums of the target's projection
// image over every cell and nucleus of the tile, handed to the statistics.
class IntensityQuantJob : public lumora::TileJob {
public:
    IntensityQuantJob(std::string_view tile, std::string_view batch, std::shared_ptr<const RunSettings> runSettings,
                      std::shared_ptr<ResultSink> aggregator, std::shared_ptr<CellMaskManager> cellMaskManager,
                      lumora::BufferPools* buffers = nullptr);

private:
    // Any failure leaves as "Intensity quant job failed <tile> <batch> because <reason>".
    void run() override;

    std::shared_ptr<const RunSettings> runSettings;
    std::shared_ptr<ResultSink> aggregator;
    std::shared_ptr<CellMaskManager> cellMaskManager;
    // The run's pools for the projection images, which outlive the job; null: allocated plainly.
    lumora::BufferPools* buffers;
};
