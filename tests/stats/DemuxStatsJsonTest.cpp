/*
 * Checks how the demultiplexing tree becomes JSON and is read back. A helper builds one batch
 * whose polony count decides the outcome: at zero the counts and percentages turn into the
 * placeholder -999, otherwise real values appear. Whole objects are compared as text, which fixes
 * key order too. The second test writes a tree, parses the text and expects the same JSON again.
 */
#include "stats/DemuxStatsJson.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using nlohmann::ordered_json;

namespace {

std::shared_ptr<DemuxStats::Batch> batchWith(uint64_t numPolonies) {
    auto batch = std::make_shared<DemuxStats::Batch>("B1", 2);
    batch->numPolonies = numPolonies;
    // Half of the polonies are assigned, so 10 gives 5 / 10 = 50 percent, while 0 leaves no
    // denominator and gives the placeholder.
    batch->percentAssigned = {static_cast<int64_t>(numPolonies) / 2, static_cast<int64_t>(numPolonies)};
    batch->targets["CD3"] = std::make_shared<DemuxStats::Target>(1, "CD3", "ACGT");
    batch->wells["B2"] = std::make_shared<DemuxStats::Well>("B2");
    // Added after B2 but written before it, since the wells come out in byte order of their names.
    batch->wells["B10"] = std::make_shared<DemuxStats::Well>("B10");
    // The expected report lists only the two most frequent, CCCC with 8 and AAAA with 3; GGGG is
    // dropped.
    batch->unassignedSequences = {{"AAAA", 3}, {"CCCC", 8}, {"GGGG", 1}};
    return batch;
}

} // namespace

TEST(DemuxStatsJsonTest, BatchObjectsKeepKeyOrderAndPlaceholders) {
    const DemuxStatsJson::BatchJson empty(batchWith(0));
    EXPECT_EQ(
        empty.ToJson().dump(),
        R"({"BatchName":"B1","NumPolonies":-999,"PercentAssignedReads":-999.0,"PercentMismatch":-999.0,)"
        R"("Targets":[{"TargetName":"CD3","ExpectedSequence":"ACGT","NumPolonies":-999,"PercentMismatch":-999.0}],)"
        R"("Wells":[{"WellLocation":"B10","NumPolonies":-999,"PercentAssignedReads":-999.0,"PercentMismatch":-999.0},)"
        R"({"WellLocation":"B2","NumPolonies":-999,"PercentAssignedReads":-999.0,"PercentMismatch":-999.0}],)"
        R"("UnassignedSequences":[{"Count":8,"Sequence":"CCCC"},{"Count":3,"Sequence":"AAAA"}]})");

    // With polonies, a target that got none shows 0 and no mismatch share.
    const auto json = DemuxStatsJson::BatchJson(batchWith(10)).ToJson();
    EXPECT_EQ(json["NumPolonies"], 10);
    EXPECT_EQ(json["PercentAssignedReads"], 50.0);
    EXPECT_EQ(json["Targets"][0].dump(),
              R"({"TargetName":"CD3","ExpectedSequence":"ACGT","NumPolonies":0,"PercentMismatch":-999.0})");
}

TEST(DemuxStatsJsonTest, RunWithoutBatchesAndReadingBack) {
    auto tree = std::make_shared<DemuxStats::DemuxStats>();
    EXPECT_EQ(DemuxStatsJson(tree).ToJson().dump(),
              R"({"NumPolonies":-999,"PercentAssignedReads":-999.0,"PercentMismatch":-999.0,"Batches":[]})");
    tree->batches["B1"] = batchWith(10);
    // The run's count is set by hand here, next to the batch's own count.
    tree->numPolonies = 10;
    const auto written = DemuxStatsJson(tree).ToJson();
    const DemuxStatsJson read(ordered_json::parse(written.dump()));
    EXPECT_EQ(read.ToJson(), written);
    // The placeholder survives the round trip as the number -999, not as NaN or 0.
    EXPECT_EQ(read.batches[0].targets[0].percentMismatch, -999.0);
}
