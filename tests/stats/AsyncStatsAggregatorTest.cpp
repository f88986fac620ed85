/*
 * Checks that tile results queued on an AsyncStatsAggregator fold into the same totals whichever
 * thread drains them, and that a record which cannot be folded is reported without losing the
 * others. The helpers turn a fixture run into settings and records; records go in through enqueue
 * and are folded by tryAggregate or aggregate, after which the tests read aggregatedStats or the
 * JSON built from it. Worker threads share one aggregator and one index counter, so they must be
 * joined before the last aggregate and the post-processing. The failure tests call aggregate again
 * after the exception to show that the queue still works.
 */
#include "stats/AsyncStatsAggregator.h"

#include "common/demultiplexing/indexing_stats.h"
#include "results/BarcodingStats.h"
#include "results/CellProfilerStats.h"
#include "results/IntensityQuantStats.h"
#include "run/FilesystemManager.h"
#include "run/RunOptions.h"
#include "run/RunSettings.h"
#include "run/TileJob.h"
#include "stats/RunStatsJson.h"
#include "stats/SpacerCountsJson.h"
#include "tests/stats/stats_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using quillon::test::makeMatrix;
using quillon::test::makeMorphology;
using quillon::test::makeOpsRecord;
using quillon::test::makeTileCyto;
using quillon::test::StatsRun;
using quillon::test::TempDir;

namespace {

// Run settings over the fixture run as the driver builds them, with its OPS
// batches put back after the tool check (the OPS tools are not needed here).
std::shared_ptr<RunSettings> makeSettings(const StatsRun& run, const TempDir& out) {
    auto options = std::make_shared<RunOptions>();
    options->runFolder = run.dir.path();
    options->output = out.path();
    // Only these two batches are named in the options, so a barcoding record for B9 can be queued
    // but has no batch to be folded into.
    options->batches = {"B1", "I1"};
    auto settings = std::make_shared<RunSettings>(run.panel, run.runParameters, options,
                                                  std::make_shared<FilesystemManager>(options));
    settings->opsBatches = {"D1", "D2"};
    settings->hasOpsBatches = true;
    settings->runManifest = run.runManifest;
    settings->spacerManifest = run.spacerManifest;
    return settings;
}

// Every result of the fixture run, each a job's hand-over to the aggregator.
std::vector<std::function<void(AsyncStatsAggregator&)>> jobResults(const StatsRun& run) {
    // The closures hold the records by captured pointer, so a list belongs to one aggregator;
    // runWithThreads builds a new one for every run.
    std::vector<std::function<void(AsyncStatsAggregator&)>> results;
    // The seed grows by one per tile, so tiles carry different numbers and a lost, repeated or
    // swapped record shows up in the totals.
    uint32_t seed = 1;
    for (const auto& tile : run.tiles) {
        const std::string well = run.runParameters->getWell(tile);
        const auto cyto = makeTileCyto(tile, makeMorphology({10 * seed, 20, 30}, {seed, 0, 1}), 1000, 100 + seed);
        results.push_back([cyto](AsyncStatsAggregator& aggregator) { aggregator.enqueue(cyto); });

        auto barcoding = std::make_shared<BarcodingStats>(tile, "B1", 3, 5, true);
        barcoding->indexingStats =
            std::make_shared<lumora::IndexingStats>(5, 1, 0, std::vector<char>{'C', 'A', 'G', 'T'});
        // Scaled by seed: the tile with seed 2 adds 8 perfect matches to target 1 and 2 mismatches
        // to target 3.
        barcoding->indexingStats->sample2AssignedCount[1].perfectMatchCount = 4 * seed;
        barcoding->indexingStats->sample2AssignedCount[3].mismatchCount = seed;
        // The remainder keeps the code inside the four-letter list given above: seeds 1, 2 and 3
        // log A, G and T.
        barcoding->indexingStats->logUnfoundSample(0, seed % 4, false);
        // Five rows of three, matching the 5 and 3 given to the constructor. The cast is needed
        // because an unsigned variable inside int braces would be a narrowing error.
        barcoding->cellBarcodeStats =
            makeMatrix({{1, 1, 1}, {static_cast<int>(seed), 0, 2}, {0, 0, 0}, {1, 1, 1}, {3, 0, 3}},
                       {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 1}});
        barcoding->polonyStats = std::make_shared<PolonyBarcodingStats>(tile, "B1", 3, 5);
        // The cyto already queued on its own is attached here too, so two records of a tile refer
        // to it and may be drained by different workers.
        barcoding->tileCytoStats = cyto;
        results.push_back([barcoding](AsyncStatsAggregator& aggregator) { aggregator.enqueue(barcoding); });

        auto intensity =
            std::make_shared<IntensityQuantStats>(tile, "I1", makeMatrix({{5, 6, 7}, {static_cast<int>(seed), 2, 3}}));
        results.push_back([intensity](AsyncStatsAggregator& aggregator) { aggregator.enqueue(intensity); });

        auto ops = makeOpsRecord(run, tile, well, "D1", 3);
        // Aligned reads stay below the total for every seed, for example 8 of 10 for seed 2.
        ops->spacerGroups.at("Site1").totalNumReads = 5 * seed;
        ops->spacerGroups.at("Site1").alignedReads = 4 * seed;
        ops->spacerGroups.at("Site1").cells[2].spacerCounts = {{"sgA", seed}};
        results.push_back([ops](AsyncStatsAggregator& aggregator) { aggregator.enqueue(ops); });
        ++seed;
    }
    return results;
}

// A barcoding record with one unassigned read, of a tile and a batch.
std::shared_ptr<BarcodingStats> barcodingRecord(const std::string& tile, const std::string& batch) {
    // The batch name is not checked here, which lets callers build a record for a batch that the
    // run does not have.
    auto barcoding = std::make_shared<BarcodingStats>(tile, batch, 3, 5, true);
    barcoding->indexingStats = std::make_shared<lumora::IndexingStats>(5, 1, 0, std::vector<char>{'C', 'A', 'G', 'T'});
    barcoding->indexingStats->logUnfoundSample(0, 2, false);
    barcoding->polonyStats = std::make_shared<PolonyBarcodingStats>(tile, batch, 3, 5);
    barcoding->tileCytoStats = makeTileCyto(tile, makeMorphology({10, 20, 30}), 1000, 100);
    return barcoding;
}

// A job that hands its record over and drains, as every tile job ends.
class HandOverJob : public lumora::TileJob {
public:
    // The base class is initialised before the members, so the tile and batch are read from the
    // record before it is moved away. The aggregator is held by reference and must outlive the
    // job.
    HandOverJob(AsyncStatsAggregator& aggregator, std::shared_ptr<IntensityQuantStats> record)
        : TileJob(record->tile, record->batch, "Intensity quant job"), aggregator(aggregator),
          record(std::move(record)) {}

private:
    void run() override {
        // Queued before draining, so the record is not lost if another thread holds the lock. The
        // drain may also fold records queued by others, so an exception here can concern a
        // different tile.
        aggregator.enqueue(record);
        aggregator.tryAggregate();
    }

    AsyncStatsAggregator& aggregator;
    std::shared_ptr<IntensityQuantStats> record;
};

// The two run-level files of one aggregation with `threads` workers.
std::pair<std::string, std::string> runWithThreads(const StatsRun& run, size_t threads) {
    // Declared first and so destroyed last, after the settings that hold its path.
    TempDir out;
    const auto settings = makeSettings(run, out);
    auto aggregator = std::make_shared<AsyncStatsAggregator>(settings);
    // Set before the workers start, so no thread can be draining while it changes.
    aggregator->keepDrainedRecords = true;
    const auto results = jobResults(run);
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            // The atomic increment gives each index to exactly one worker. Each worker stops at
            // its first index past the end, so with 12 results and 8 workers the counter finishes
            // at 20. An exception escaping this loop would end the process.
            for (size_t i = next++; i < results.size(); i = next++) {
                results[i](*aggregator);
                aggregator->tryAggregate();
            }
        });
    }
    // The workers use local variables by reference, so they must finish before this function goes
    // on to read the totals or returns.
    for (auto& worker : workers) {
        worker.join();
    }
    // A tryAggregate that found the lock taken can leave records queued after the last worker
    // ends; this call folds them.
    aggregator->aggregate();
    auto stats = aggregator->aggregatedStats;
    // Runs once, on complete totals, before either document is built.
    stats->PostProcess(run.runParameters);
    const std::string runStats = RunStatsJson(stats->runStats, run.runParameters, "qln.x").ToJson().dump(4);
    const std::string counts =
        SpacerCountsJson(settings->opsBatches, settings->tiles, run.runParameters, stats->spacerCounts, "qln.x")
            .toJson()
            .dump();
    return {runStats, counts};
}

} // namespace

TEST(AsyncStatsAggregatorTest, OneAndEightWorkersGiveTheSameFiles) {
    StatsRun run;
    const auto single = runWithThreads(run, 1);
    const auto eight = runWithThreads(run, 8);
    // Whole texts are compared, so a difference in element order fails as well as a difference in
    // a number.
    EXPECT_EQ(single.first, eight.first);
    EXPECT_EQ(single.second, eight.second);
    const auto document = nlohmann::json::parse(single.first);
    // Three cells in each of three tiles. Fixed values guard against both runs being wrong in the
    // same way.
    EXPECT_EQ(document["CytoStats"]["CellCount"], 9);
    EXPECT_EQ(document["DemuxStats"]["Batches"][0]["Targets"][1]["NumPolonies"], 24); // Custom_Protein_1: 4 + 8 + 12
}

TEST(AsyncStatsAggregatorTest, AFailedDrainLeavesTheOtherRecordsQueued) {
    StatsRun run;
    TempDir out;
    TempDir csvDir;
    auto aggregator = std::make_shared<AsyncStatsAggregator>(makeSettings(run, out));
    aggregator->keepDrainedRecords = true;
    std::string header;
    std::string row;
    for (size_t i = 0; i < CellProfilerStats::SizeShape::COLUMNS.size(); ++i) {
        header += (i == 0 ? "" : ",") + std::string(CellProfilerStats::SizeShape::COLUMNS[i]);
        row += (i == 0 ? "" : ",") + std::string("1");
    }
    quillon::test::writeFile(csvDir / "CellMaskObjects.csv", header + "\n" + row + "\n");
    auto unknown = std::make_shared<CellProfilerStats>(csvDir / "CellMaskObjects.csv",
                                                       CellProfilerStats::Mode::SizeShape, "L1R01C01S1", "", "");
    // Changed after construction with a supported mode, so the bad value is first met when the
    // record is folded.
    unknown->mode = static_cast<CellProfilerStats::Mode>(3);
    aggregator->enqueue(unknown);
    aggregator->enqueue(makeOpsRecord(run, "L1R01C01S1", "A1", "D1", 2));
    try {
        aggregator->aggregate();
        ADD_FAILURE() << "an unknown mode was aggregated";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "folding the CellProfiler record of tile L1R01C01S1 failed: Unsupported cellprofiler stats mode");
    }
    // The at calls show that the D1 slot exists, while the null shows that the OPS record was not
    // folded before the failure.
    EXPECT_EQ(aggregator->aggregatedStats->cellStats->tileStats.at("L1R01C01S1")->opsStats.at("D1"), nullptr);
    // The lock was released and the OPS record is still there for the next drain.
    aggregator->aggregate();
    // This second drain does not throw, so the faulty record was not put back in the queue.
    EXPECT_NE(aggregator->aggregatedStats->cellStats->tileStats.at("L1R01C01S1")->opsStats.at("D1"), nullptr);
}

TEST(AsyncStatsAggregatorTest, BarcodingRecordsPreparedOnTheJobsThreadFailOnDrainAsBefore) {
    StatsRun run;
    TempDir out;
    auto aggregator = std::make_shared<AsyncStatsAggregator>(makeSettings(run, out));
    const std::string tile = run.tiles.front();
    // Handing over prepares the record; the unknown batch is found only when it is folded in.
    aggregator->enqueue(barcodingRecord(tile, "B9"));
    aggregator->enqueue(barcodingRecord(tile, "B1"));
    try {
        aggregator->aggregate();
        ADD_FAILURE() << "a batch outside the run was aggregated";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "folding the barcoding record of tile " + tile +
                                                 " batch B9 failed: Batch B9 not defined in aggregated Demux Stats");
    }
    aggregator->aggregate();
    const auto batch = aggregator->aggregatedStats->runStats->demuxStats->batches.at("B1");
    // The one unassigned read, index 1 "G" (code 2 of C, A, G, T).
    EXPECT_THAT(batch->unassignedSequences.entries(), testing::ElementsAre(testing::Pair("G", 1u)));
}

TEST(AsyncStatsAggregatorTest, AFoldFailureNamesTheRecordsTileNotTheDrainingJobs) {
    StatsRun run;
    TempDir out;
    auto aggregator = std::make_shared<AsyncStatsAggregator>(makeSettings(run, out));
    // Stops the test before the second tile is read from a list that is too short.
    ASSERT_GE(run.tiles.size(), 2u);
    const std::string& faultyTile = run.tiles[0];
    const std::string& jobTile = run.tiles[1];
    // Queued by a job whose drain found the lock taken.
    aggregator->enqueue(barcodingRecord(faultyTile, "B9"));
    HandOverJob job(*aggregator,
                    std::make_shared<IntensityQuantStats>(jobTile, "I1", makeMatrix({{5, 6, 7}, {1, 2, 3}})));
    try {
        // The job's own record is valid; its drain fails on the record queued earlier, and execute
        // wraps that error with the job's name, tile and batch.
        job.execute();
        ADD_FAILURE() << "a batch outside the run was aggregated";
    } catch (const std::runtime_error& error) {
        // The outer part names the draining job's tile and the inner part the faulty record's, so
        // the two cannot be confused.
        EXPECT_EQ(std::string(error.what()), "Intensity quant job failed " + jobTile +
                                                 " I1 because folding the barcoding record of tile " + faultyTile +
                                                 " batch B9 failed: Batch B9 not defined in aggregated Demux Stats");
    }
}
