#pragma once

#include "results/CellBarcodeStats.h"

#include <memory>
#include <string>
#include <utility>

// The intensity-quantification result of one tile and imaging batch: per
// imaging target of the batch and per cell, the whole-cell and nuclear
// intensity sums. The intensity job fills it; the statistics only read it.
class IntensityQuantStats {
public:
    IntensityQuantStats(std::string tile, std::string batch, std::shared_ptr<CellBarcodeStats> cellBarcodeStats)
        : tile(std::move(tile)), batch(std::move(batch)), cellBarcodeStats(std::move(cellBarcodeStats)) {}

    std::string tile;
    std::string batch;
    std::shared_ptr<CellBarcodeStats> cellBarcodeStats;
};
