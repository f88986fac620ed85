#pragma once

#include "run/TileJob.h"

#include <memory>
#include <string>
#include <string_view>

class ResultSink;
class CellMaskManager;
class RunSettings;

// OPS analysis of one tile and one OPS batch: the tile's reads of every
// target site of its well are aligned against the site's spacers, counted
// per cell, and every cell is assigned to a spacer; the record goes to the
// statistics, also when the processing failed part way.
class OpsJob : public lumora::TileJob {
public:
    // The log level handed to the read-conversion tool.
    static constexpr const char* PTH_LOG_LEVEL = "INFO";

    OpsJob(std::string_view tile, std::string_view batch, std::shared_ptr<const RunSettings> runSettings,
           std::shared_ptr<ResultSink> aggregator, std::shared_ptr<CellMaskManager> cellMaskManager);

private:
    // Failures outside the processing step leave as
    // "OPS job failed <tile> <batch> because <reason>"; a failed processing
    // step is a warning.
    void run() override;

    std::shared_ptr<const RunSettings> runSettings;
    std::shared_ptr<ResultSink> aggregator;
    std::shared_ptr<CellMaskManager> cellMaskManager;
};
