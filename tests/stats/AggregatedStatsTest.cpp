/*
 * Checks how AggregatedStats turns the results of single tiles into totals for demultiplexing,
 * cytometry and spacers. makeStats() lays out the batches, wells and targets beforehand, the
 * accumulating calls add to them in place, and PostProcess() then rolls wells up and may run only
 * once. A ratio's numerator and denominator often come from different calls, so the tests read
 * them apart, and a denominator can still be 0 when its numerator is filled. The last test feeds
 * the same results forwards and backwards, with PostProcess() last both times, and expects equal
 * exports.
 */
#include "stats/AggregatedStats.h"

#include "common/demultiplexing/indexing_stats.h"
#include "common/haldenfiles/gzip_decompressor.h"
#include "results/PolonyBarcodingStats.h"
#include "stats/RunStatsJson.h"
#include "stats/SpacerCountsJson.h"
#include "tests/stats/stats_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using quillon::test::LineLogCapture;
using quillon::test::makeMatrix;
using quillon::test::makeMorphology;
using quillon::test::makeOpsRecord;
using quillon::test::makeTileCyto;
using quillon::test::StatsRun;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using testing::UnorderedElementsAre;

namespace {

// Keeps the map's iteration order, so ElementsAre on the result checks the order as well as the
// names.
template <typename Map>
std::vector<std::string> keys(const Map& map) {
    std::vector<std::string> names;
    for (const auto& entry : map) {
        names.push_back(entry.first);
    }
    return names;
}

// Only std::out_of_range is caught; an exception of another type leaves the helper and fails the
// test. As message is a std::string, the comparison is by text and not by pointer.
void expectOutOfRange(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no failure, expected: " << message;
    } catch (const std::out_of_range& error) {
        EXPECT_EQ(error.what(), message);
    }
}

// Sample counts of B1: index = sample number.
std::shared_ptr<lumora::IndexingStats> makeIndexingStats(const std::vector<std::pair<uint32_t, uint32_t>>& samples) {
    // Index 1 has two bases and index 2 has one. A base's place in the list is its code in a
    // packed read: C is 0, A is 1, G is 2 and T is 3.
    auto stats = std::make_shared<lumora::IndexingStats>(static_cast<int>(samples.size()), 2, 1,
                                                         std::vector<char>{'C', 'A', 'G', 'T'});
    for (size_t i = 0; i < samples.size(); ++i) {
        stats->sample2AssignedCount[i].perfectMatchCount = samples[i].first;
        stats->sample2AssignedCount[i].mismatchCount = samples[i].second;
    }
    return stats;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(AggregatedStatsTest, InitializeLaysOutEveryBranch) {
    StatsRun run;
    // Has to exist before makeStats(), which writes its warnings while it lays out the branches.
    LineLogCapture log;
    const auto stats = run.makeStats();
    const auto& demux = stats->runStats->demuxStats->batches;
    ASSERT_THAT(keys(demux), ElementsAre("B1"));
    // "Unassigned" is sample 0 and gets no target; the others keep their sample numbers.
    EXPECT_THAT(keys(demux.at("B1")->targets), ElementsAre("CD3", "Custom_Protein_1", "Custom_Protein_2", "NegCtrl"));
    EXPECT_EQ(demux.at("B1")->targets.at("Custom_Protein_1")->index, 1);
    EXPECT_EQ(demux.at("B1")->targets.at("NegCtrl")->index, 4);
    EXPECT_EQ(demux.at("B1")->targets.at("NegCtrl")->expectedSequence, "T");
    EXPECT_THAT(keys(demux.at("B1")->wells), ElementsAre("A1", "A2"));

    const auto& wells = stats->runStats->cytoStats->wells;
    ASSERT_THAT(keys(wells), ElementsAre("A1", "A2"));
    const auto& a1 = wells.at("A1")->batches;
    EXPECT_THAT(keys(a1), ElementsAre("B1", "I1"));
    EXPECT_THAT(keys(a1.at("B1")->controlTargets), ElementsAre("NegCtrl"));
    EXPECT_EQ(a1.at("B1")->controlTargets.at("NegCtrl")->index, 4u);
    EXPECT_THAT(keys(a1.at("I1")->controlTargets), ElementsAre("Actin"));
    // The label belongs to the well, not to the panel: the same target can carry another label, or
    // be absent, in another well.
    EXPECT_EQ(a1.at("B1")->antibodyTargets.at("Custom_Protein_1")->manifestLabel, "CD45");
    EXPECT_EQ(a1.at("B1")->antibodyTargets.at("Custom_Protein_2")->manifestLabel, "CD8");
    // A2 names only its first custom protein.
    EXPECT_THAT(keys(wells.at("A2")->batches.at("B1")->antibodyTargets), ElementsAre("Custom_Protein_1"));
    EXPECT_TRUE(
        contains(log.lines(), "[warning] Custom protein target 2 in panel does not have a label in run manifest"));

    // Each OPS batch's wells hold only the sites of that batch, so the two
    // batches' different sites never meet.
    const auto& ops = stats->runStats->spacerStats->batches;
    ASSERT_THAT(keys(ops), ElementsAre("D1", "D2"));
    EXPECT_THAT(keys(ops.at("D1")->spacerGroups), ElementsAre("Site1"));
    EXPECT_THAT(keys(ops.at("D1")->wells.at("A1")->spacerGroups), ElementsAre("Site1"));
    EXPECT_THAT(keys(ops.at("D1")->wells.at("A2")->spacerGroups), ElementsAre("Site1"));
    EXPECT_THAT(keys(ops.at("D2")->spacerGroups), ElementsAre("Site3"));
    EXPECT_THAT(keys(ops.at("D2")->wells.at("A1")->spacerGroups), ElementsAre("Site3"));
    EXPECT_THAT(keys(ops.at("D2")->wells.at("A2")->spacerGroups), IsEmpty());

    ASSERT_NE(stats->cellStats, nullptr);
    EXPECT_EQ(stats->cellStats->tileStats.at("L1R02C03S1")->tileIndex, 2u);
    // No result has been added yet, so the roll-up has to cope with ratios of 0 over 0.
    EXPECT_NO_THROW(stats->PostProcess(run.runParameters));
}

TEST(AggregatedStatsTest, InitializeFailsForWellsAndBatchesTheRecordsLack) {
    StatsRun run;
    auto manifest = quillon::test::statsRunManifestJson();
    // Removes the second well, A2, from the manifest while the run still has a tile in it.
    manifest["Wells"].erase(1);
    StatsRun withoutA2(quillon::test::statsRunParametersJson(), quillon::test::statsPanelJson(), manifest);
    EXPECT_THROW(withoutA2.makeStats(), std::out_of_range);
    // A requested OPS batch the panel lacks is an error and is not passed over.
    EXPECT_THROW(run.makeStats({"D9"}), std::out_of_range);
}

TEST(AggregatedStatsTest, SitesWithoutCellAssignmentAreLeftOutOfTheWells) {
    // Site2 is a target site of D1 without cell assignment; Site9 is in no batch.
    auto manifest = quillon::test::statsRunManifestJson();
    // Entry 1 is well A2, which already names Site1. Neither added site may reach its groups, and
    // the one that no batch knows is also reported by name.
    manifest["Wells"][1]["TargetSiteNames"].push_back("Site2");
    manifest["Wells"][1]["TargetSiteNames"].push_back("Site9");
    StatsRun run(quillon::test::statsRunParametersJson(), quillon::test::statsPanelJson(), manifest);
    LineLogCapture log;
    const auto stats = run.makeStats({"D1"});
    EXPECT_THAT(keys(stats->runStats->spacerStats->batches.at("D1")->wells.at("A2")->spacerGroups),
                ElementsAre("Site1"));
    EXPECT_TRUE(contains(log.lines(),
                         "[warning] Target site Site9 of well A2 is not a target site of any OPS batch in the panel"));
    EXPECT_NO_THROW(stats->PostProcess(run.runParameters));
}

TEST(AggregatedStatsTest, DemuxAccumulationAddsTargetsWellsAndIndexOneSequences) {
    StatsRun run;
    const auto stats = run.makeStats();
    // Each pair holds perfect matches and mismatches. Sample 1 has 10 and 2, so two passes give 24
    // polonies, 4 of them with a mismatch.
    auto indexing = makeIndexingStats({{0, 0}, {10, 2}, {0, 0}, {5, 0}, {1, 1}});
    // Index 1 sits in the upper half of the packed read. Reads "AG"+"T" and
    // "AG"+"C" differ only in index 2 and share one entry.
    indexing->logUnfoundSample(0, (uint64_t{6} << 32) | 3u, false);
    indexing->logUnfoundSample(0, uint64_t{6} << 32, false);
    indexing->logUnfoundSample(0, uint64_t{6} << 32, false);
    indexing->logUnfoundSample(0, uint64_t{1} << 32, false);
    stats->DemuxBatchAccumulator(indexing, "B1", "A2");
    // The same input a second time shows that the call adds to the totals and does not overwrite
    // them.
    stats->DemuxBatchAccumulator(indexing, "B1", "A2");

    const auto& batch = stats->runStats->demuxStats->batches.at("B1");
    EXPECT_EQ(batch->targets.at("Custom_Protein_1")->numPolonies, 24u);
    EXPECT_EQ(batch->targets.at("Custom_Protein_1")->percentMismatch.numerator, 4);
    EXPECT_EQ(batch->targets.at("Custom_Protein_1")->percentMismatch.denominator, 24);
    EXPECT_EQ(batch->targets.at("Custom_Protein_2")->numPolonies, 0u);
    const auto& well = batch->wells.at("A2");
    EXPECT_EQ(well->numPolonies, 2u * indexing->numPoloniesPF());
    EXPECT_EQ(well->percentAssigned.numerator, 2 * int64_t{indexing->numPoloniesAssigned()});
    EXPECT_EQ(well->percentMismatch.numerator, 2 * int64_t{indexing->numAssignedWithMismatch()});
    // Accumulation fills a well's numerators only; its denominators wait for PostProcess(). A
    // target, in contrast, has both parts already.
    EXPECT_EQ(well->percentAssigned.denominator, 0);
    // AG is seen three times per pass and CA once, so two passes give 6 and 2.
    EXPECT_THAT(batch->unassignedSequences.entries(), ElementsAre(Pair("AG", 6u), Pair("CA", 2u)));
}

TEST(AggregatedStatsTest, DemuxAccumulationFailures) {
    StatsRun run;
    const auto stats = run.makeStats();
    expectOutOfRange(
        [&] {
            stats->DemuxBatchAccumulator(makeIndexingStats({{1, 0}}), "B9", "A1");
        },
        "Batch B9 not defined in aggregated Demux Stats");
    expectOutOfRange(
        [&] {
            // The counts cover samples 0 and 1, and CD3, the first target by name, has a sample
            // number beyond them.
            stats->DemuxBatchAccumulator(makeIndexingStats({{1, 0}, {1, 0}}), "B1", "A1");
        },
        "Batch B1 , target CD3 mapping is out of range");
    // Five samples cover every target of B1, so this call gets past the targets and fails at the
    // well.
    const auto full = makeIndexingStats({{0, 0}, {3, 0}, {0, 0}, {0, 0}, {0, 0}});
    expectOutOfRange([&] { stats->DemuxBatchAccumulator(full, "B1", "Z9"); },
                     "Well Z9 not defined in aggregated Demux Stats batch B1");
    // The targets were counted before the well was found missing.
    EXPECT_EQ(stats->runStats->demuxStats->batches.at("B1")->targets.at("Custom_Protein_1")->numPolonies, 3u);
    // The plain lookups return null for an unknown name, where the accumulating call throws, so
    // their callers have to check the result.
    EXPECT_EQ(stats->getDemuxBatch("B9"), nullptr);
    EXPECT_EQ(AggregatedStats::getDemuxWell(stats->getDemuxBatch("B1"), "Z9"), nullptr);
}

TEST(AggregatedStatsTest, CountMatricesSkipUnmeasuredEntriesAndRowsTheyDoNotHave) {
    StatsRun run;
    const auto stats = run.makeStats();
    constexpr int32_t NOT_MEASURED = CellBarcodeStats::INVALID;
    // Rows are samples or targets and columns are cells, here two rows of three cells.
    const auto matrix = makeMatrix({{5, 0, 7}, {2, NOT_MEASURED, 4}});

    // Barcoding: row 0 (no target) is skipped; NegCtrl's row 4 lies beyond
    // the two rows and counts as not there.
    stats->AccumulateTileBatchCytoStats(matrix, "B1", "A1", "L1R01C01S1", true);
    const auto& barcoding = stats->runStats->cytoStats->wells.at("A1")->batches.at("B1");
    // Row 1 gives 2 + 4 = 6. The 12 of row 0 stay out, and so does the entry that was not
    // measured.
    EXPECT_EQ(barcoding->meanAssignedCountPerCell.numerator, 6);
    EXPECT_EQ(barcoding->assignedCountsPerMM2.numerator, 6);
    EXPECT_EQ(stats->runStats->cytoStats->wells.at("A1")->meanAssignedBarcodingCountPerCell.numerator, 6);
    EXPECT_EQ(barcoding->controlTargets.at("NegCtrl")->meanAssignedCountPerCell.numerator, 0);
    // The cell table holds the very matrix that was passed in, so changing it afterwards would
    // change the table too.
    EXPECT_EQ(stats->cellStats->tileStats.at("L1R01C01S1")->counts.at("B1"), matrix);

    // Intensity: every row counts; the control Actin (row 1) adds its measured values.
    stats->AccumulateTileBatchCytoStats(makeMatrix({{5, 0, 7}, {-3, NOT_MEASURED, 5}}), "I1", "A1", "L1R01C01S1",
                                        false);
    const auto& intensity = stats->runStats->cytoStats->wells.at("A1")->batches.at("I1");
    // Row 0 gives 5 + 0 + 7 and row 1 adds 5, which makes 17; the -3 is not part of the batch
    // total. Actin's own total does take it: -3 + 5 = 2.
    EXPECT_EQ(intensity->meanAssignedCountPerCell.numerator, 17);
    // An intensity batch gets no count per area, although its control target does.
    EXPECT_EQ(intensity->assignedCountsPerMM2.numerator, 0);
    EXPECT_EQ(intensity->controlTargets.at("Actin")->meanAssignedCountPerCell.numerator, 2);
    EXPECT_EQ(intensity->controlTargets.at("Actin")->assignedCountPerMM2.numerator, 2);

    // A matrix shorter than its declared shape is read only as far as it goes.
    auto truncated = makeMatrix({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {9, 9}});
    // Five rows of two make ten entries, and eight are left. Rows 1 to 3 give 2 each, so the total
    // is 6, and the two 9s of row 4 are gone although the shape still declares them.
    truncated->cellCounts.resize(8);
    stats->AccumulateTileBatchCytoStats(truncated, "B1", "A2", "L1R02C03S1", true);
    EXPECT_EQ(stats->runStats->cytoStats->wells.at("A2")->batches.at("B1")->meanAssignedCountPerCell.numerator, 6);
}

TEST(AggregatedStatsTest, AntibodyTargetsTakeNuclearFractionOnlyWhereBothAreMeasured) {
    StatsRun run;
    const auto stats = run.makeStats();
    constexpr int32_t NOT_MEASURED = CellBarcodeStats::INVALID;
    // Both tables have the same layout: row 1 is Custom_Protein_1, row 2 is Custom_Protein_2, and
    // each column is a cell.
    const std::vector<std::vector<int32_t>> whole{{0, 0}, {4, 6}, {10, 20}, {0, 0}, {0, 0}};
    const std::vector<std::vector<int32_t>> nuclear{
        {0, 0}, {NOT_MEASURED, NOT_MEASURED}, {5, NOT_MEASURED}, {0, 0}, {0, 0}};
    stats->AccumulateTileBatchCytoStats(makeMatrix(whole, nuclear), "B1", "A1", "L1R01C01S1", true);
    const auto& targets = stats->runStats->cytoStats->wells.at("A1")->batches.at("B1")->antibodyTargets;
    // The whole-cell total 4 + 6 does not depend on whether the nucleus was measured.
    EXPECT_EQ(targets.at("Custom_Protein_1")->meanAssignedCountPerCell.numerator, 10);
    EXPECT_EQ(targets.at("Custom_Protein_1")->nuclearFraction.numerator, 0);
    EXPECT_EQ(targets.at("Custom_Protein_1")->nuclearFraction.denominator, 0);
    EXPECT_EQ(targets.at("Custom_Protein_2")->nuclearFraction.numerator, 5);
    // Only the first cell has both values, so the fraction is 5 of 10. Taking in the second cell's
    // 20 would give 5 of 30 and make the fraction too small.
    EXPECT_EQ(targets.at("Custom_Protein_2")->nuclearFraction.denominator, 10);
}

TEST(AggregatedStatsTest, PoloniesOfImagesOfAnotherWidthReadTheWellMaskByOffset) {
    // A polony's offset in its image, row after row of the image's width, is
    // looked up as the same offset in the built-in mask.
    const std::string tile = "L1R03C04S1"; // a corner: rows and columns both matter
    const lumora::GZipDecompressor decompressor;
    const auto mask =
        TileCytoStats::getConfluencyMask(tile, lumora::SpatialRunParameters::TWELVE_WELL_STANDARD, decompressor);
    // The second width is three short of twice the mask's, so the mask column at which an image
    // row starts shifts from row to row. Looking up x and y directly in the mask would give
    // another count.
    for (const uint32_t width : {1000U, 2 * TileCytoStats::WELL_MASK_WIDTH - 3}) {
        SCOPED_TRACE(width);
        StatsRun run;
        const auto stats = run.makeStats();
        auto polonies = std::make_shared<PolonyBarcodingStats>(tile, "B1", 3, 5);
        int64_t expected = 0;
        for (uint32_t y = 0; y < TileCytoStats::WELL_MASK_HEIGHT; y += 7) {
            // A polony keeps its coordinates in 16 signed bits, so wider images are sampled only
            // up to that limit. Steps of 7 and 13 spare a polony for every pixel.
            for (uint32_t x = 0; x < std::min<uint32_t>(width, INT16_MAX); x += 13) {
                PolonyBarcodingData polony;
                polony.x = static_cast<int16_t>(x);
                polony.y = static_cast<int16_t>(y);
                // A sample and a cell other than 0 make the polony count as cellular, so the mask
                // alone decides whether it is counted.
                polony.barcodeIndex = 1;
                polony.cell = 1;
                polonies->polonies->push_back(polony);
                // At width 1000, x 13 and y 7 give offset 7013. An offset past the end of the mask
                // counts as outside the well.
                const size_t position = size_t{y} * width + x;
                expected += position < mask.size() && mask[position] != 0 ? 1 : 0;
            }
        }
        // Without a single polony inside the well, the comparison below would pass as 0 against 0
        // and prove nothing.
        ASSERT_GT(expected, 0);
        const auto cyto = makeTileCyto(tile, makeMorphology({10}), 1000, 300);
        stats->AccumulatePolonyBarcodingStats(polonies, cyto, "A1", tile, "B1",
                                              lumora::SpatialRunParameters::TWELVE_WELL_STANDARD, width,
                                              TileCytoStats::WELL_MASK_HEIGHT);
        const auto& batch = stats->runStats->cytoStats->wells.at("A1")->batches.at("B1");
        EXPECT_EQ(batch->cellularDensity.numerator, expected);
    }
}

TEST(AggregatedStatsTest, PoloniesCountInsideTheWellRegionOnly) {
    StatsRun run;
    const auto stats = run.makeStats();
    const std::string tile = "L1R01C01S1";
    const lumora::GZipDecompressor decompressor;
    const auto mask =
        TileCytoStats::getConfluencyMask(tile, lumora::SpatialRunParameters::TWELVE_WELL_STANDARD, decompressor);
    constexpr uint32_t width = TileCytoStats::WELL_MASK_WIDTH;
    constexpr uint32_t height = TileCytoStats::WELL_MASK_HEIGHT;
    // One pixel inside and one outside the well region, found in the mask itself.
    const auto inside = std::find_if(mask.begin(), mask.end(), [](uint8_t v) { return v != 0; }) - mask.begin();
    const auto outside = std::find(mask.begin(), mask.end(), 0) - mask.begin();
    ASSERT_LT(static_cast<size_t>(inside), mask.size());
    ASSERT_LT(static_cast<size_t>(outside), mask.size());
    // Splits an offset back into column and row, the reverse of y * width + x.
    auto at = [&](ptrdiff_t position, uint16_t sample, uint16_t cell) {
        PolonyBarcodingData polony;
        polony.x = static_cast<int16_t>(position % width);
        polony.y = static_cast<int16_t>(position / width);
        polony.barcodeIndex = sample;
        polony.cell = cell;
        return polony;
    };
    // Five polonies follow: one in a cell, one in no cell (cell 0), one without a sample (sample
    // 0), one outside the well and one beyond the last column. Only the first two count, one
    // towards each density.
    auto polonies = std::make_shared<PolonyBarcodingStats>(tile, "B1", 3, 5);
    *polonies->polonies =
        std::vector<PolonyBarcodingData>{at(inside, 1, 2), at(inside, 3, 0), at(inside, 0, 2), at(outside, 1, 2)};
    PolonyBarcodingData beyond = at(inside, 1, 2);
    // The first column past the image. Taken as a bare offset it would name the first pixel of the
    // next row.
    beyond.x = static_cast<int16_t>(width);
    polonies->polonies->push_back(beyond);

    const auto cyto = makeTileCyto(tile, makeMorphology({10}), 1000, 300);
    stats->AccumulatePolonyBarcodingStats(polonies, cyto, "A1", tile, "B1",
                                          lumora::SpatialRunParameters::TWELVE_WELL_STANDARD, width, height);
    const auto& batch = stats->runStats->cytoStats->wells.at("A1")->batches.at("B1");
    EXPECT_EQ(batch->cellularDensity.numerator, 1);
    EXPECT_EQ(batch->cellularDensity.denominator, 300);
    EXPECT_EQ(batch->extraCellularDensity.numerator, 1);
    // The well has 1000 pixels in this tile and cells cover 300 of them, which leaves 700 as the
    // area outside cells.
    EXPECT_EQ(batch->extraCellularDensity.denominator, 700);

    // An image size beyond the built-in mask reads no further than the mask.
    PolonyBarcodingData last;
    last.x = 100;
    // With the doubled width this row starts at (height - 1) * 2 * width, far past the mask's
    // width * height entries.
    last.y = static_cast<int16_t>(height - 1);
    last.barcodeIndex = 1;
    last.cell = 1;
    *polonies->polonies = std::vector<PolonyBarcodingData>{last};
    EXPECT_NO_THROW(stats->AccumulatePolonyBarcodingStats(
        polonies, cyto, "A1", tile, "B1", lumora::SpatialRunParameters::TWELVE_WELL_STANDARD, 2 * width, height));

    // Starts only here, so lines logged by the calls above cannot mix with the one expected.
    LineLogCapture log;
    stats->AccumulatePolonyBarcodingStats(polonies, nullptr, "A1", tile, "B1",
                                          lumora::SpatialRunParameters::TWELVE_WELL_STANDARD, width, height);
    EXPECT_THAT(log.lines(),
                ElementsAre("[warning] Skipping aggregation of polony barcoding stats due to null TileCytoStats"));
}

TEST(AggregatedStatsTest, TileCytometryFillsDenominatorsOfEveryBranch) {
    StatsRun run;
    const auto stats = run.makeStats();
    // The areas add up to 60, the basis of the counts per area. Two of the three values in the
    // second list are above 0, which gives two nucleated cells.
    const auto morphology = makeMorphology({10, 20, 30}, {0, 5, 1});
    stats->AccumulateTileCytoStats(makeTileCyto("L1R01C01S1", morphology, 1000, 50), "A1", run.panel);
    // A separate call from the one above: that one fills the run totals, this one files the tile
    // in the cell table.
    stats->AccumulateTileCellMorphologyStats(morphology, "L1R01C01S1", "A1", "Control");

    const auto& well = stats->runStats->cytoStats->wells.at("A1");
    EXPECT_EQ(well->cellCount, 3u);
    EXPECT_EQ(well->percentConfluency.numerator, 50);
    EXPECT_EQ(well->percentConfluency.denominator, 1000);
    EXPECT_EQ(well->percentNucleatedCells.numerator, 2);
    // The run's own nucleated ratio grows with each tile and does not wait for PostProcess().
    EXPECT_EQ(stats->runStats->cytoStats->percentNucleatedCells.denominator, 3);
    EXPECT_EQ(well->assignedCountsPerMM2.denominator, 60);
    EXPECT_THAT(well->cellAreas, ElementsAre(10u, 20u, 30u));
    // Cell area is the per-mm² basis of barcoding batches only, and of antibody targets always.
    EXPECT_EQ(well->batches.at("B1")->assignedCountsPerMM2.denominator, 60);
    EXPECT_EQ(well->batches.at("I1")->assignedCountsPerMM2.denominator, 0);
    EXPECT_EQ(well->batches.at("I1")->controlTargets.at("Actin")->assignedCountPerMM2.denominator, 0);
    EXPECT_EQ(well->batches.at("I1")->controlTargets.at("Actin")->meanAssignedCountPerCell.denominator, 3);
    EXPECT_EQ(well->batches.at("B1")->antibodyTargets.at("Custom_Protein_2")->assignedCountPerMM2.denominator, 60);
    // A well without OPS results still gets its cells in its target sites.
    const auto& site = stats->runStats->spacerStats->batches.at("D2")->wells.at("A1")->spacerGroups.at("Site3");
    EXPECT_EQ(site->percentUnassignedLowCountCells.denominator, 3);
    EXPECT_EQ(site->assignedCountsPerMM2.denominator, 60);

    const auto& entry = stats->cellStats->tileStats.at("L1R01C01S1");
    EXPECT_EQ(entry->wellLabel, "Control");
    EXPECT_EQ(entry->morphology, morphology);
    // A tile missing from the cell table is tolerated here, whereas a well missing from the totals
    // is an error below.
    EXPECT_NO_THROW(stats->AccumulateTileCellMorphologyStats(morphology, "L9R99C99S9", "A1", "Control"));

    expectOutOfRange(
        [&] { stats->AccumulateTileCytoStats(makeTileCyto("L1R01C01S1", morphology, 1, 1), "Z9", run.panel); },
        "Well Z9 requested for aggregation not found in runStats->CytoStats->Wells");
    // The message names the level at which the search ended. Cytometry is searched by well and
    // then batch, spacer stats by batch and then well.
    expectOutOfRange([&] { stats->getCytoWellBatchStats("A1", "B9"); },
                     "Well A1 batch B9 requested for aggregation not found in runStats->CytoStats->Wells[]->Batches");
    expectOutOfRange([&] { stats->getWellBatchSpacerStats("A1", "D9"); },
                     "Batch D9 requested for aggregation not found in runStats->SpacerStats->Batches");
    expectOutOfRange([&] { stats->getWellBatchSpacerStats("Z9", "D1"); },
                     "Well Z9 requested for aggregation not found in runStats->SpacerStats->Batches[D1]->Wells");
}

TEST(AggregatedStatsTest, OpsResultsAddToTheirSitesTheTableAndTheTargetCounts) {
    StatsRun run;
    const auto stats = run.makeStats();
    auto record = makeOpsRecord(run, "L1R01C02S1", "A1", "D1", 3);
    ASSERT_THAT(keys(record->spacerGroups), ElementsAre("Site1"));
    // Filled by hand with the figures of one tile of three cells. Cell 2 gets no spacer counts, to
    // show how such a cell is treated.
    auto& site = record->spacerGroups.at("Site1");
    site.alignedReads = 10;
    site.perfectReads = 7;
    site.totalNumReads = 12;
    site.alignedInCellReads = 8;
    site.assignedPureCells = 1;
    site.unassignedLowCountCells = 2;
    site.cellularPolonyCount = 8;
    site.cellularPixelCount = 30;
    site.numSpacers = 2;
    site.assignedSpacers = {"sgA"};
    site.cells[1].spacerCounts = {{"sgA", 5}, {"sgB", 1}};
    site.cells[3].spacerCounts = {{"sgB", 2}};
    site.unassignedSequences = {{"TTTT", 4}};
    stats->AccumulateTileBatchSpacerStats(record, run.panel, run.spacerManifest, "A1", "L1R01C02S1", "D1", 3);

    const auto& total = stats->runStats->spacerStats->batches.at("D1")->wells.at("A1")->spacerGroups.at("Site1");
    EXPECT_EQ(total->percentAssigned.numerator, 10);
    EXPECT_EQ(total->percentAssigned.denominator, 12);
    // Mismatches are the aligned reads that are not perfect: 10 - 7 = 3.
    EXPECT_EQ(total->percentMismatch.numerator, 3);
    EXPECT_EQ(total->meanAssignedCountPerCell.numerator, 8);
    EXPECT_EQ(total->numTargets, 2u);
    EXPECT_THAT(total->assignedTargets, ElementsAre("sgA"));
    // Each cell with spacers gives its highest count: 5 for cell 1 and 2 for cell 3. Cell 2 has
    // none and adds no entry, not even a 0.
    EXPECT_THAT(total->abundantTargetCounts, ElementsAre(5u, 2u));
    // Cell 1 has two different spacers and cell 3 has one, so 3 over the 2 cells that have any.
    EXPECT_EQ(total->uniqueTargetsPerCell.numerator, 3);
    EXPECT_EQ(total->uniqueTargetsPerCell.denominator, 2);
    EXPECT_EQ(total->unassignedSequences.at("TTTT")->count, 4u);

    // One assignment for each cell, the one without counts included.
    EXPECT_EQ(record->spacerAssignments.size(), 3u);
    EXPECT_EQ(stats->cellStats->tileStats.at("L1R01C02S1")->opsStats.at("D1"), record);
    // Tile index 1: cell ids start at 65536.
    const auto& cells = stats->spacerCounts->batches.at("D1").wells.at("A1").cells;
    // Cell 1 of tile 1 becomes 65536 + 1, which keeps equal cell numbers of different tiles apart.
    // Cell 2, at 65538, is listed too, with an empty set of spacers.
    EXPECT_THAT(keys(cells.at(65537).spacerGroups.at("Site1").spacers), ElementsAre("sgA", "sgB"));
    EXPECT_EQ(cells.size(), 3u);
    EXPECT_TRUE(cells.at(65538).spacerGroups.at("Site1").spacers.empty());
}

TEST(AggregatedStatsTest, OpsResultFailuresAndSkips) {
    StatsRun run;
    const auto stats = run.makeStats();
    auto record = makeOpsRecord(run, "L1R01C02S1", "A1", "D1", 2);
    // The record now has a site that was not laid out for D1, and such a site is refused, not
    // added.
    record->spacerGroups.emplace("Site9", OpsTileBatchStats::SpacerGroupStats("Site9"));
    expectOutOfRange(
        [&] {
            stats->AccumulateTileBatchSpacerStats(record, run.panel, run.spacerManifest, "A1", "L1R01C02S1", "D1", 2);
        },
        "SpacerGroup Site9 requested for aggregation not found in "
        "runStats->SpacerStats->Batches[D1]->Wells[A1]->SpacerGroups");

    LineLogCapture log;
    auto empty = makeOpsRecord(run, "L1R02C03S1", "A2", "D1", 0);
    stats->AccumulateTileBatchSpacerStats(empty, run.panel, run.spacerManifest, "A2", "L1R02C03S1", "D1", 0);
    EXPECT_THAT(log.lines(), ElementsAre("[warning] Skipping aggregation of spacer stats for tile with 0 cells"));
    // A tile without cells leaves its place in the table null, as if no result had come.
    EXPECT_EQ(stats->cellStats->tileStats.at("L1R02C03S1")->opsStats.at("D1"), nullptr);
    // Holds for the call that threw as well: it had put nothing into the counts by then.
    EXPECT_TRUE(stats->spacerCounts->batches.empty());

    // A null record for a tile of 4 cells still counts: all 4 become unassigned cells with a low
    // count, so the tile is not lost from the well's figures.
    stats->AccumulateTileBatchSpacerStats(nullptr, run.panel, run.spacerManifest, "A2", "L1R02C03S1", "D1", 4);
    EXPECT_EQ(stats->runStats->spacerStats->batches.at("D1")
                  ->wells.at("A2")
                  ->spacerGroups.at("Site1")
                  ->percentUnassignedLowCountCells.numerator,
              4);
}

TEST(AggregatedStatsTest, PostProcessRollsUpDemultiplexingWells) {
    StatsRun run;
    const auto stats = run.makeStats();
    const auto& batch = stats->runStats->demuxStats->batches.at("B1");
    // Sets a well as accumulation leaves it, with numerators but no denominators.
    auto setWell = [&](const std::string& name, uint64_t pf, int64_t assigned, int64_t mismatched) {
        batch->wells.at(name)->numPolonies = pf;
        batch->wells.at(name)->percentAssigned.numerator = assigned;
        batch->wells.at(name)->percentMismatch.numerator = mismatched;
    };
    setWell("A1", 100, 80, 8);
    setWell("A2", 50, 30, 3);
    // The wells add up to 100 + 50 = 150 polonies, 80 + 30 = 110 assigned and 8 + 3 = 11
    // mismatched. Mismatches are a share of the assigned polonies, so their denominator is 110 and
    // not 150.
    stats->PostProcess(run.runParameters);
    EXPECT_EQ(batch->numPolonies, 150u);
    EXPECT_EQ(batch->percentAssigned.numerator, 110);
    EXPECT_EQ(batch->percentAssigned.denominator, 150);
    EXPECT_EQ(batch->percentMismatch.numerator, 11);
    EXPECT_EQ(batch->percentMismatch.denominator, 110);
    EXPECT_EQ(batch->wells.at("A1")->percentAssigned.denominator, 100);
    EXPECT_EQ(batch->wells.at("A1")->percentMismatch.denominator, 80);
    EXPECT_EQ(batch->wells.at("A2")->percentMismatch.denominator, 30);
    EXPECT_EQ(stats->runStats->demuxStats->numPolonies, 150);
    EXPECT_EQ(stats->runStats->demuxStats->percentMismatch.denominator, 110);

    // A second pass would add every total again.
    EXPECT_THROW(stats->PostProcess(run.runParameters), std::logic_error);
    // The refused pass throws before it has added anything.
    EXPECT_EQ(batch->numPolonies, 150u);
}

TEST(AggregatedStatsTest, PostProcessAveragesPositiveWellDensities) {
    StatsRun run; // 2 micrometres per pixel: 250000 pixels per mm²
    const auto stats = run.makeStats();
    auto& wells = stats->runStats->cytoStats->wells;
    // 2 counts on 1000 pixels are 2 * 250000 / 1000 = 500 per mm². A2 has no counts and is left
    // out of the average; taken as 0 it would pull the result down to 250.
    wells.at("A1")->assignedCountsPerMM2 = CountRatio{2, 1000};
    wells.at("A1")->cellCount = 7;
    stats->PostProcess(run.runParameters);
    EXPECT_DOUBLE_EQ(stats->runStats->cytoStats->averageAssignedCountsPerMM2, 500.0);
    EXPECT_EQ(stats->runStats->cytoStats->cellCount, 7u);

    const auto none = run.makeStats();
    none->PostProcess(run.runParameters);
    // With no well to average, the result is -999, which must not be read as a density.
    EXPECT_EQ(none->runStats->cytoStats->averageAssignedCountsPerMM2, -999.0);
}

TEST(AggregatedStatsTest, PostProcessMergesWellSitesIntoTheirBatch) {
    StatsRun run;
    const auto stats = run.makeStats();
    const auto& batch = stats->runStats->spacerStats->batches.at("D1");
    auto fill = [&](const std::string& well, uint64_t count, uint32_t abundant) {
        auto& site = batch->wells.at(well)->spacerGroups.at("Site1");
        // Each well has its own object for the same sequence, so the merge has two counts to bring
        // together under one key.
        site->unassignedSequences["ACGT"] = std::make_shared<SpacerStats::UnassignedSequence>("ACGT", count);
        site->percentAssigned = CountRatio{1, 2};
        site->abundantTargetCounts.push_back(abundant);
        // The same number in both wells: the batch is expected to keep 3 and not to add up to 6.
        site->numTargets = 3;
        site->assignedTargets.insert(well == "A1" ? "sgA" : "sgB");
    };
    fill("A1", 4, 9);
    fill("A2", 6, 1);
    stats->PostProcess(run.runParameters);
    const auto& total = batch->spacerGroups.at("Site1");
    EXPECT_EQ(total->unassignedSequences.at("ACGT")->count, 10u);
    // The batch counts in an object of its own. Sharing the first well's object would raise that
    // well from 4 to 10 as well.
    EXPECT_EQ(batch->wells.at("A1")->spacerGroups.at("Site1")->unassignedSequences.at("ACGT")->count, 4u);
    EXPECT_EQ(total->percentAssigned.denominator, 4);
    // The wells' entries are put together in one list and not summed, while the assigned targets
    // below are joined as a set.
    EXPECT_THAT(total->abundantTargetCounts, ElementsAre(9u, 1u));
    EXPECT_EQ(total->numTargets, 3u);
    EXPECT_THAT(total->assignedTargets, ElementsAre("sgA", "sgB"));
}

namespace {

// One step of feeding a tile's results, as a drain would.
using Step = std::function<void(AggregatedStats&)>;

// Makes four steps for each of three tiles: cytometry with morphology, barcoding, intensity and
// OPS. Each step holds its inputs by value, so the steps can run in any order and after this
// function has returned.
std::vector<Step> runResults(const StatsRun& run) {
    std::vector<Step> steps;
    const auto panel = run.panel;
    const auto spacerManifest = run.spacerManifest;
    const std::vector<std::pair<std::string, std::string>> tileWells{
        {"L1R01C01S1", "A1"}, {"L1R01C02S1", "A1"}, {"L1R02C03S1", "A2"}};
    // Gives each tile different figures, so that results filed under the wrong tile or well would
    // change the exports.
    uint32_t seed = 1;
    for (const auto& [tile, well] : tileWells) {
        const auto morphology = makeMorphology({10 * seed, 20, 30 + seed}, {seed, 0, 4});
        const auto cyto = makeTileCyto(tile, morphology, 1000 * seed, 100 + seed);
        const std::string label = run.runManifest->location2Label.at(well);
        // tile and well are structured bindings, which a plain [=] cannot capture before C++20, so
        // they are copied by name.
        steps.push_back([=, tile = tile, well = well](AggregatedStats& stats) {
            stats.AccumulateTileCytoStats(cyto, well, panel);
            stats.AccumulateTileCellMorphologyStats(morphology, tile, well, label);
        });
        auto indexing = makeIndexingStats({{seed, 1}, {3 * seed, 1}, {2, seed}, {0, 0}, {7, 0}});
        indexing->logUnfoundSample(0, uint64_t{seed} << 32, false);
        const auto counts = makeMatrix({{1, 2, 3}, {static_cast<int>(seed), 0, 4}, {2, 2, 2}, {0, 1, 0}, {5, -1, 5}},
                                       {{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {0, 0, 0}, {2, 0, 2}});
        auto polonies = std::make_shared<PolonyBarcodingStats>(tile, "B1", 3, 5);
        PolonyBarcodingData polony;
        polony.x = static_cast<int16_t>(2000 + seed);
        polony.y = 1800;
        polony.barcodeIndex = 1;
        // Puts the polony in cell 1 for seeds 1 and 3 and outside the cells for seed 2, so both
        // kinds take part.
        polony.cell = static_cast<uint16_t>(seed % 2);
        polonies->polonies->push_back(polony);
        steps.push_back([=, tile = tile, well = well](AggregatedStats& stats) {
            stats.DemuxBatchAccumulator(indexing, "B1", well);
            stats.AccumulateTileBatchCytoStats(counts, "B1", well, tile, true);
            stats.AccumulatePolonyBarcodingStats(polonies, cyto, well, tile, "B1",
                                                 lumora::SpatialRunParameters::TWELVE_WELL_STANDARD, 5472, 3648);
        });
        const auto intensity = makeMatrix({{100, 200, 300}, {static_cast<int>(seed), 5, 6}});
        steps.push_back([=, tile = tile, well = well](AggregatedStats& stats) {
            stats.AccumulateTileBatchCytoStats(intensity, "I1", well, tile, false);
        });
        auto ops = makeOpsRecord(run, tile, well, "D1", 3);
        auto& site = ops->spacerGroups.at("Site1");
        site.alignedReads = 10 * seed;
        site.perfectReads = 9 * seed;
        site.totalNumReads = 12 * seed;
        site.cells[1].spacerCounts = {{"sgA", seed}, {"sgB", 1}};
        site.cells[2].spacerCounts = {{"sgB", 3}};
        // Both sequences occur in every tile, so their counts have to be merged across tiles and
        // wells.
        site.unassignedSequences = {{"AAAA", seed}, {"CCCC", 2}};
        steps.push_back([=, tile = tile, well = well](AggregatedStats& stats) {
            stats.AccumulateTileBatchSpacerStats(ops, panel, spacerManifest, well, tile, "D1", 3);
        });
        ++seed;
    }
    return steps;
}

} // namespace

TEST(AggregatedStatsTest, TotalsDoNotDependOnTheOrderOfResults) {
    StatsRun run;
    auto exportWith = [&](bool reversed) {
        // Built anew for each export, so the two aggregations share no tile results.
        auto steps = runResults(run);
        if (reversed) {
            // Now A2 comes before A1, and within a tile the OPS and barcoding results come before
            // the cytometry that supplies their denominators.
            std::reverse(steps.begin(), steps.end());
        }
        const auto stats = run.makeStats();
        for (const auto& step : steps) {
            step(*stats);
        }
        stats->PostProcess(run.runParameters);
        // The stats are returned along with the JSON because the spacer counts are exported from
        // them afterwards.
        return std::make_pair(stats, RunStatsJson(stats->runStats, run.runParameters, "id").ToJson());
    };
    const auto [forwardStats, forward] = exportWith(false);
    const auto [reversedStats, reversed] = exportWith(true);
    // Comparing the text also catches lists whose entries are the same but in another order.
    EXPECT_EQ(forward.dump(4), reversed.dump(4));
    EXPECT_EQ(SpacerCountsJson({"D1"}, run.tiles, run.runParameters, forwardStats->spacerCounts, "id").toJson(),
              SpacerCountsJson({"D1"}, run.tiles, run.runParameters, reversedStats->spacerCounts, "id").toJson());

    // The wells' polonies add up to their batch's, and the cells to the run's.
    const auto& batch = forward["DemuxStats"]["Batches"][0];
    int64_t wellPolonies = 0;
    for (const auto& well : batch["Wells"]) {
        wellPolonies += well["NumPolonies"].get<int64_t>();
    }
    EXPECT_EQ(wellPolonies, batch["NumPolonies"].get<int64_t>());
    // Three tiles of three cells make 9. Two of the tiles lie in A1, the first well, which makes
    // 6.
    EXPECT_EQ(forward["CytoStats"]["CellCount"], 9);
    EXPECT_EQ(forward["CytoStats"]["Wells"][0]["CellCount"], 6);
}
