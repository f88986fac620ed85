#pragma once

#include "run/TileJob.h"

#include <memory>
#include <string>

namespace lumora {
class Demultiplexer;
class RunConcurrency;
} // namespace lumora
class ResultSink;
class CellMaskManager;
class RunSettings;

// Barcoding of one tile and one barcoding batch: demultiplexes every Z plane's
// polonies against the batch's barcodes, assigns them to the cells under
// them, writes the tile's barcode table for the batch and hands the result to
// the statistics.
class BarcodingJob : public lumora::TileJob {
public:
    BarcodingJob(std::string tile, std::string batch, std::shared_ptr<const RunSettings> runSettings,
                 std::shared_ptr<const lumora::Demultiplexer> demultiplexer, std::shared_ptr<ResultSink> aggregator,
                 std::shared_ptr<CellMaskManager> maskCache, lumora::RunConcurrency& concurrency);

private:
    // Any failure leaves as "Barcoding job failed <tile> <batch> because <reason>".
    void run() override;

    std::shared_ptr<const RunSettings> runSettings;
    std::shared_ptr<const lumora::Demultiplexer> demultiplexer;
    std::shared_ptr<ResultSink> aggregator;
    std::shared_ptr<CellMaskManager> maskCache;
    // The run's concurrency, which outlives the job: the cycle files and the
    // table's columns are pieces of its sharing, the polony list is a buffer
    // of its pools, and its committer syncs the table and renames it into
    // place, so that the worker does not wait for the disk.
    lumora::RunConcurrency& concurrency;
};
