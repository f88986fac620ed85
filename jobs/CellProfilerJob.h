#pragma once

#include "run/TileJob.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class ResultSink;
class CellProfiler;
class RunSettings;

// One CellProfiler run as a tile job: the size and shape of a tile's cells,
// or the morphology of one imaging target of a batch in them. The records go
// to the statistics aggregation; a run that measured nothing only warns.
class CellProfilerJob : public lumora::TileJob {
public:
    // A size-shape job.
    CellProfilerJob(std::shared_ptr<const CellProfiler> cellProfiler, std::string_view tile,
                    std::shared_ptr<const RunSettings> runSettings, std::shared_ptr<ResultSink> aggregator);
    // A morphology job for one target of one imaging batch.
    CellProfilerJob(std::shared_ptr<const CellProfiler> cellProfiler, std::string_view tile, std::string_view batch,
                    std::string_view target, std::shared_ptr<const RunSettings> runSettings,
                    std::shared_ptr<ResultSink> aggregator);

private:
    void run() override;

    int32_t mode; // a CellProfilerStats::Mode value: SizeShape or Morphology
    std::string target;
    std::shared_ptr<const CellProfiler> cellProfiler;
    std::shared_ptr<const RunSettings> runSettings;
    std::shared_ptr<ResultSink> aggregator;
};
