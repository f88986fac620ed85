#pragma once

#include "app/TileJob.h"

#include <memory>
#include <string>
#include <string_view>

class AsyncStatsAggregator;
class CellMaskManager;
class RunSettings;

// Intensity quantification of one tile and one imaging batch: for each of the
// batch's targets, the background-subtracted sums of the target's projection
// image over every cell and nucleus of the tile, handed to the statistics.
class IntensityQuantJob : public lumora::TileJob {
public:
    IntensityQuantJob(std::string_view tile, std::string_view batch, std::shared_ptr<const RunSettings> runSettings,
                      std::shared_ptr<AsyncStatsAggregator> aggregator,
                      std::shared_ptr<CellMaskManager> cellMaskManager);

    // Any failure leaves as "Intensity quant job failed <tile> <batch> because <reason>".
    void execute() override;

private:
    void run();

    std::string batch;
    std::shared_ptr<const RunSettings> runSettings;
    std::shared_ptr<AsyncStatsAggregator> aggregator;
    std::shared_ptr<CellMaskManager> cellMaskManager;
};
