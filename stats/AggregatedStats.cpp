/*
 * Folds per-tile results into ratios kept per well, batch, target and site in the three trees of
 * runStats, and files the per-cell results in cellStats. Initialize() and InitializeCellStats()
 * come first, because the accumulators look wells and batches up and throw on unknown ones. A
 * ratio's numerator and denominator often come from different calls: matrices bring the counts,
 * AccumulateTileCytoStats() the cells and their area. PostProcess() then runs once, after the last
 * tile, to form the batch and run totals. The code takes no lock itself, so callers must keep
 * changes to the shared records apart.
 */
#include "stats/AggregatedStats.h"

#include "common/demultiplexing/indexing_stats.h"
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_manifest.h"
#include "common/utils/format_utils.h"
#include "common/utils/logger.h"
#include "common/utils/string_utils.h"
#include "results/CellBarcodeStats.h"
#include "results/CellMorphologyStats.h"
#include "results/OpsTileBatchStats.h"
#include "results/PolonyBarcodingStats.h"
#include "results/TileCytoStats.h"
#include "stats/JsonUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace {

// Cell ids are the tile's position times this, plus the cell's 16-bit label.
constexpr uint32_t CELLS_PER_TILE_ID_RANGE = 65536;

// The whole-cell values of a matrix that really exist: the declared shape,
// cut to what the vector holds, so that a short matrix is never overrun.
size_t matrixExtent(const CellBarcodeStats& matrix) {
    // A zero or negative dimension means an empty matrix and is caught before the casts, which
    // would turn -1 into a huge size. With 100 cells, 5 targets and only 450 values held, the
    // result is 450.
    if (matrix.numCells <= 0 || matrix.numTargets <= 0) {
        return 0;
    }
    const size_t declared = static_cast<size_t>(matrix.numCells) * static_cast<size_t>(matrix.numTargets);
    return std::min(declared, matrix.cellCounts.size());
}

// Calls `add(whole, nuclear)` for every cell of target row `row` whose
// whole-cell value was measured; `nuclear` is null when that value is absent.
template <typename Add>
void forEachMeasuredCell(const CellBarcodeStats& matrix, uint64_t row, Add add) {
    // A row the matrix does not have is skipped, so its target gains nothing instead of failing.
    // std::max turns a negative numTargets into 0; cast directly, it would let every row pass.
    if (matrix.numCells <= 0 || row >= static_cast<uint64_t>(std::max(matrix.numTargets, 0))) {
        return;
    }
    const size_t extent = matrixExtent(matrix);
    const size_t first = static_cast<size_t>(row) * static_cast<size_t>(matrix.numCells);
    // Values lie target by target, numCells to a row. With 100 cells, row 2 covers 200 to 299; a
    // vector of 250 values ends the loop after 249, and one of 150 values gives no step at all.
    const size_t last = std::min(extent, first + static_cast<size_t>(matrix.numCells));
    for (size_t i = first; i < last; ++i) {
        const int32_t value = matrix.cellCounts[i];
        // INVALID marks a value that was not measured and must not enter a sum. A measured 0 is
        // still passed on.
        if (value == CellBarcodeStats::INVALID) {
            continue;
        }
        const int32_t* nuclear = nullptr;
        // The nuclear counts may be shorter than the whole-cell counts, so the index is checked
        // before the read.
        if (i < matrix.nuclearCounts.size() && matrix.nuclearCounts[i] != CellBarcodeStats::INVALID) {
            nuclear = &matrix.nuclearCounts[i];
        }
        add(value, nuclear);
    }
}

} // namespace

// The three trees inside runStats are only made by Initialize(), which also hands the two limits
// to the batches and sites it creates.
AggregatedStats::AggregatedStats(uint32_t maxUnassignedDemux, uint32_t maxUnassignedSpacer)
    : runStats(std::make_shared<RunStats>()), spacerCounts(std::make_shared<SpacerCounts>()),
      maxUnassignedDemux(maxUnassignedDemux), maxUnassignedSpacer(maxUnassignedSpacer) {}

// The wells are gathered first, since all three trees need them: demultiplexing is laid out by
// batch then well, cytometry by well then batch, spacers by batch then well. The at() lookups make
// a well missing from the manifest, or an OPS batch missing from the panel, fail here rather than
// in an accumulator.
void AggregatedStats::Initialize(const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters,
                                 const std::shared_ptr<const lumora::Panel>& panel,
                                 const std::shared_ptr<const lumora::SpatialRunManifest>& runManifest,
                                 const std::vector<std::string>& tiles,
                                 const std::vector<std::string>& barcodingBatches,
                                 const std::vector<std::string>& allBatches,
                                 const std::vector<std::string>& opsBatches) {
    if (!runManifest) {
        throw std::invalid_argument("The run statistics need the run manifest");
    }
    runStats->demuxStats = std::make_shared<DemuxStats::DemuxStats>();
    runStats->cytoStats = std::make_shared<CytoStats::CytoStats>();
    runStats->spacerStats = std::make_shared<SpacerStats::SpacerStats>();

    // Many tiles share a well, and the set leaves one entry for each. Tiles without a well name
    // add none.
    std::set<std::string> wells;
    for (const auto& tile : tiles) {
        auto well = runParameters->getWell(tile);
        if (!well.empty()) {
            wells.insert(std::move(well));
        }
    }

    for (const auto& batchName : barcodingBatches) {
        auto batch = std::make_shared<DemuxStats::Batch>(batchName, maxUnassignedDemux);
        for (const auto& well : wells) {
            batch->wells[well] = std::make_shared<DemuxStats::Well>(well);
        }
        const auto targets = panel->batch2Targets.find(batchName);
        // The batch enters the tree only at the end of the loop body, so one the panel lacks is
        // dropped altogether and DemuxBatchAccumulator() later throws for it.
        if (targets == panel->batch2Targets.end()) {
            continue;
        }
        for (size_t i = 0; i < targets->second.size(); ++i) {
            const auto& target = targets->second[i];
            // Sample 0 collects what matched no target; it is reported as
            // unassigned sequences, not as a target.
            if (lumora::to_lower(target.target) == "unassigned") {
                continue;
            }
            // The index stays the position in the panel's list, skipped entry included, because
            // DemuxBatchAccumulator() uses it to pick the sample. With "unassigned" at position 0,
            // the first real target has index 1.
            batch->targets[target.target] =
                std::make_shared<DemuxStats::Target>(static_cast<int32_t>(i), target.target, target.barcode);
        }
        runStats->demuxStats->batches[batchName] = batch;
    }

    for (const auto& wellName : wells) {
        auto well = std::make_shared<CytoStats::Well>(wellName);
        // The labels belong to the well, so one panel target can carry different labels in
        // different wells.
        const auto& labels = runManifest->location2CustomAntibodyTargets.at(wellName);
        for (const auto& batchName : allBatches) {
            auto batch = std::make_shared<CytoStats::Batch>(batchName);
            const auto targets = panel->batch2Targets.find(batchName);
            // Unlike in the demultiplexing tree, a batch the panel lacks still gets a node, just
            // without targets, so the accumulators find it and its batch totals are kept.
            if (targets != panel->batch2Targets.end()) {
                const bool antibodyScreen = panel->isAntibodyScreenBatch(batchName);
                for (size_t i = 0; i < targets->second.size(); ++i) {
                    const auto& target = targets->second[i];
                    // The control and antibody tests are independent: a target that passes both
                    // has a node in each map, and its counts are added to both.
                    if (!target.controlType.empty()) {
                        batch->controlTargets[target.target] =
                            std::make_shared<CytoStats::ControlTarget>(target.target, target.controlType, i);
                    }
                    const auto slot = static_cast<size_t>(target.customAntibodyTargetID);
                    if (antibodyScreen && slot > 0) {
                        // The slot indexes the labels directly, so slot 3 needs a list of at least
                        // 4 entries.
                        if (labels.size() > slot) {
                            batch->antibodyTargets[target.target] =
                                std::make_shared<CytoStats::AntibodyTarget>(target.target, labels[slot], i);
                        } else {
                            // A missing label costs only this target's antibody figures in this
                            // well; the set-up goes on.
                            lumora::Logger::warning(fmt::format(
                                "Custom protein target {} in panel does not have a label in run manifest", slot));
                        }
                    }
                }
            }
            well->batches[batchName] = batch;
        }
        runStats->cytoStats->wells[wellName] = well;
    }

    for (const auto& batchName : opsBatches) {
        auto batch = std::make_shared<SpacerStats::Batch>(batchName);
        runStats->spacerStats->batches[batchName] = batch;
        for (const auto& target : panel->dissBatches.at(batchName).targets) {
            if (target.doCellAssignment) {
                batch->spacerGroups[target.name] =
                    std::make_shared<SpacerStats::SpacerGroup>(target.name, maxUnassignedSpacer);
            }
        }
        // A well lists the target sites of every OPS batch run in it, with or
        // without cell assignment. Only this batch's cell-assigned sites have
        // batch totals and data; any other site would make post-processing
        // fail after the whole run, so it is left out of this batch's wells.
        std::set<std::string> panelSites;
        // Collects the sites of every OPS batch in the panel, whether or not they have cell
        // assignment, so that the check below can tell a site of another batch from an unknown
        // name.
        for (const auto& [otherName, other] : panel->dissBatches) {
            for (const auto& target : other.targets) {
                panelSites.insert(target.name);
            }
        }
        for (const auto& wellName : wells) {
            auto well = std::make_shared<SpacerStats::Well>(wellName);
            batch->wells[wellName] = well;
            for (const auto& site : runManifest->location2SpacerGroups.at(wellName)) {
                if (batch->spacerGroups.count(site) == 0) {
                    // A site that belongs to another batch, or has no cell assignment, is expected
                    // here and passed over silently. Only a name that no batch in the panel knows
                    // is worth a warning.
                    if (panelSites.count(site) == 0) {
                        lumora::Logger::warning(
                            fmt::format("Target site {} of well {} is not a target site of any OPS batch in the panel",
                                        site, wellName));
                    }
                    continue;
                }
                well->spacerGroups[site] = std::make_shared<SpacerStats::SpacerGroup>(site, maxUnassignedSpacer);
            }
        }
    }
}

// Until this has run there are no tile records: AccumulateTileCellMorphologyStats() then does
// nothing, while filing a count matrix or an OPS record throws through tileEntry(). A second call
// starts again with new records.
void AggregatedStats::InitializeCellStats(const std::shared_ptr<const lumora::SpatialRunParameters>& /*runParameters*/,
                                          const std::shared_ptr<const lumora::Panel>& panel,
                                          const std::vector<std::string>& tiles,
                                          const std::vector<std::string>& allBatches,
                                          const std::vector<std::string>& barcodingBatches,
                                          const std::vector<std::string>& imagingBatches) {
    cellStats = std::make_shared<AggregatedCellStats>(panel, tiles, allBatches, barcodingBatches, imagingBatches);
    cellStats->initialize();
}

namespace {

// Missing cell statistics and an unknown tile both end in std::out_of_range, so callers meet one
// kind of error for either case.
RawCellTileStats& tileEntry(const std::shared_ptr<AggregatedCellStats>& cellStats, const std::string& tile) {
    if (!cellStats) {
        throw std::out_of_range("map::at:  key not found");
    }
    return *cellStats->tileStats.at(tile);
}

} // namespace

// Converts the unassigned sequences and folds everything in with one call. A caller can also run
// unassignedIndex1Counts() beforehand, as it uses no run state, and pass its list to the other
// overload. Null statistics become an empty list here, so the batch name is still checked there.
void AggregatedStats::DemuxBatchAccumulator(const std::shared_ptr<lumora::IndexingStats>& indexingStats,
                                            const std::string& batchName, const std::string& wellName) {
    DemuxBatchAccumulator(indexingStats, batchName, wellName,
                          indexingStats ? unassignedIndex1Counts(*indexingStats) : DemuxStats::SequenceCounts::List{});
}

// Only the first string of each read is kept. Reads that differ in their other parts can therefore
// yield the same text, so the list may hold repeats when it reaches collapse().
DemuxStats::SequenceCounts::List AggregatedStats::unassignedIndex1Counts(const lumora::IndexingStats& indexingStats) {
    DemuxStats::SequenceCounts::List entries;
    entries.reserve(indexingStats.sequence2UnassignedCount.size());
    for (const auto& [read, count] : indexingStats.sequence2UnassignedCount) {
        entries.emplace_back(std::move(indexingStats.getSequenceString(read).at(0)), count);
    }
    return DemuxStats::SequenceCounts::collapse(std::move(entries));
}

// Adds one set of indexing counts to the batch's targets and to one of its wells. The batch is
// looked up before the null test, so a wrong batch name fails even when there is nothing to add.
void AggregatedStats::DemuxBatchAccumulator(const std::shared_ptr<lumora::IndexingStats>& indexingStats,
                                            const std::string& batchName, const std::string& wellName,
                                            DemuxStats::SequenceCounts::List unassignedIndex1) {
    std::shared_ptr<DemuxStats::Batch> batch = getDemuxBatch(batchName);
    if (!batch) {
        throw std::out_of_range(
            lumora::string_format("Batch %s not defined in aggregated Demux Stats", batchName.c_str()));
    }
    if (!indexingStats) {
        return;
    }
    const auto& samples = indexingStats->sample2AssignedCount;
    for (const auto& [targetName, target] : batch->targets) {
        // The index comes from the panel and the samples from the indexing result. If the result
        // has fewer samples than the panel expects, the throw prevents a read past the end.
        if (target->index < 0 || static_cast<size_t>(target->index) >= samples.size()) {
            throw std::out_of_range(lumora::string_format("Batch %s , target %s mapping is out of range",
                                                          batchName.c_str(), targetName.c_str()));
        }
        const auto& counts = samples[static_cast<size_t>(target->index)];
        // The sum is made in 64 bits. With 90 perfect and 10 mismatched polonies the target gains
        // 100 polonies, and 10 over 100 goes into its mismatch ratio.
        const uint64_t assigned = uint64_t{counts.perfectMatchCount} + counts.mismatchCount;
        target->numPolonies += assigned;
        target->percentMismatch += CountRatio{counts.mismatchCount, static_cast<int64_t>(assigned)};
    }

    const auto well = getDemuxWell(batch, wellName);
    if (!well) {
        throw std::out_of_range(lumora::string_format("Well %s not defined in aggregated Demux Stats batch %s",
                                                      wellName.c_str(), batchName.c_str()));
    }
    // Only the polony count and the two numerators grow here. PostProcessDemuxStats() sets the
    // denominators from the finished totals.
    well->numPolonies += indexingStats->numPoloniesPF();
    well->percentAssigned.numerator += indexingStats->numPoloniesAssigned();
    well->percentMismatch.numerator += indexingStats->numAssignedWithMismatch();
    batch->unassignedSequences.add(std::move(unassignedIndex1));
}

// Adds one tile's counts for one batch as numerators; the cells and area they are divided by come
// from AccumulateTileCytoStats(). Both only add, so either may come first. The lookups precede the
// null test, so an unknown well or batch throws even without a matrix.
void AggregatedStats::AccumulateTileBatchCytoStats(const std::shared_ptr<const CellBarcodeStats>& matrix,
                                                   const std::string& batchName, const std::string& wellName,
                                                   const std::string& tile, bool isBarcoding) {
    const auto well = getCytoWellStats(wellName);
    const auto batch = getCytoWellBatchStats(wellName, batchName);
    if (!matrix) {
        return;
    }

    // Row 0 of a barcoding matrix holds the polonies that matched no target.
    const size_t first = isBarcoding ? static_cast<size_t>(std::max(matrix->numCells, 0)) : 0;
    const size_t extent = matrixExtent(*matrix);
    int64_t sum = 0;
    // Only positive values enter the sum. With 100 cells, a barcoding sum begins at index 100,
    // past row 0, while other batches begin at 0.
    for (size_t i = first; i < extent; ++i) {
        if (matrix->cellCounts[i] > 0) {
            sum += matrix->cellCounts[i];
        }
    }
    batch->meanAssignedCountPerCell.numerator += sum;
    // The well's two numerators collect all its barcoding batches, while their denominators grow
    // once per AccumulateTileCytoStats() call. Three barcoding batches with 200 counts per cell
    // each therefore give a well mean of 600, not 200.
    if (isBarcoding) {
        batch->assignedCountsPerMM2.numerator += sum;
        well->assignedCountsPerMM2.numerator += sum;
        well->meanAssignedBarcodingCountPerCell.numerator += sum;
    }

    // This slot is overwritten whereas the sums add up, so each tile and batch may be passed in
    // only once.
    tileEntry(cellStats, tile).counts[batchName] = matrix;

    for (const auto& [name, target] : batch->controlTargets) {
        // The index stored by Initialize(), the target's position in the panel's list, doubles as
        // its row in the matrix.
        forEachMeasuredCell(*matrix, target->index, [&](int32_t value, const int32_t*) {
            target->meanAssignedCountPerCell.numerator += value;
            target->assignedCountPerMM2.numerator += value;
        });
    }
    for (const auto& [name, target] : batch->antibodyTargets) {
        forEachMeasuredCell(*matrix, target->index, [&](int32_t value, const int32_t* nuclear) {
            target->meanAssignedCountPerCell.numerator += value;
            target->assignedCountPerMM2.numerator += value;
            // A cell without a nuclear value still counts toward the target's mean but leaves the
            // nuclear fraction alone. A cell with 40 counts, 10 of them nuclear, adds 10 over 40.
            if (nuclear) {
                target->nuclearFraction += CountRatio{*nuclear, value};
            }
        });
    }
}

// Counts the tile's polonies and folds the result in with one call. The steps can also be taken
// apart: countPolonyDensity() works from its arguments alone, and only the shorter overload
// changes the batch.
void AggregatedStats::AccumulatePolonyBarcodingStats(const std::shared_ptr<const PolonyBarcodingStats>& polonies,
                                                     const std::shared_ptr<const TileCytoStats>& tileCytoStats,
                                                     const std::string& wellName, const std::string& tile,
                                                     const std::string& batchName,
                                                     lumora::SpatialRunParameters::WellLayout wellLayout,
                                                     uint32_t imageWidth, uint32_t imageHeight) {
    if (!tileCytoStats) {
        lumora::Logger::warning("Skipping aggregation of polony barcoding stats due to null TileCytoStats");
        return;
    }
    // The batch is looked up first, so that an unknown one fails before the
    // well mask is inflated.
    getCytoWellBatchStats(wellName, batchName);
    AccumulatePolonyBarcodingStats(countPolonyDensity(polonies.get(), tile, wellLayout, imageWidth, imageHeight),
                                   tileCytoStats, wellName, batchName);
}

// Splits the polonies inside the well by whether they lie in a cell. Those outside the image or
// the well mask, and those with barcode index 0, enter neither count.
AggregatedStats::PolonyDensityCounts AggregatedStats::countPolonyDensity(
    const PolonyBarcodingStats* polonies, const std::string& tile, lumora::SpatialRunParameters::WellLayout wellLayout,
    uint32_t imageWidth, uint32_t imageHeight) {
    // The well mask's rows as column ranges: drawing its 20 MB for every tile
    // would cost more than the count.
    const std::vector<TileCytoStats::InsideColumns> wellRows = TileCytoStats::getConfluencyRows(tile, wellLayout);
    PolonyDensityCounts counts;
    if (!polonies || !polonies->polonies) {
        return counts;
    }
    constexpr uint32_t maskWidth = TileCytoStats::WELL_MASK_WIDTH;
    for (const auto& polony : *polonies->polonies) {
        // The signs are tested first because the casts would turn a negative coordinate into a
        // huge one. Barcode index 0 is left out just as row 0 is left out of the barcoding sums.
        if (polony.x < 0 || polony.y < 0 || static_cast<uint32_t>(polony.x) >= imageWidth ||
            static_cast<uint32_t>(polony.y) >= imageHeight || polony.barcodeIndex == 0) {
            continue;
        }
        // The position is read as a byte offset into the mask, row after row
        // of the mask's width, whatever the image's width. A run whose images
        // are larger than the built-in mask reads no further than the mask:
        // positions beyond it are outside the well.
        const size_t position = static_cast<size_t>(polony.y) * imageWidth + static_cast<size_t>(polony.x);
        if (position >= TileCytoStats::WELL_MASK_SIZE) {
            continue;
        }
        // With equal widths, row and column are simply y and x, and no division is needed.
        // Otherwise the offset is split by the mask's width: for an image 1000 wide and a mask 800
        // wide, x 100 and y 2 give offset 2100, which is mask row 2, column 500.
        const bool sameWidth = imageWidth == maskWidth;
        const size_t maskRow = sameWidth ? static_cast<size_t>(polony.y) : position / maskWidth;
        const auto maskColumn = static_cast<uint32_t>(sameWidth ? static_cast<size_t>(polony.x) : position % maskWidth);
        // The limit on the position above also keeps maskRow within the mask's rows, whichever way
        // it was worked out.
        if (!wellRows[maskRow].contains(maskColumn)) {
            continue;
        }
        if (polony.cell == 0) {
            counts.extraCellular += 1;
        } else {
            counts.cellular += 1;
        }
    }
    return counts;
}

void AggregatedStats::AccumulatePolonyBarcodingStats(const PolonyDensityCounts& counts,
                                                     const std::shared_ptr<const TileCytoStats>& tileCytoStats,
                                                     const std::string& wellName, const std::string& batchName) {
    if (!tileCytoStats) {
        lumora::Logger::warning("Skipping aggregation of polony barcoding stats due to null TileCytoStats");
        return;
    }
    const auto batch = getCytoWellBatchStats(wellName, batchName);
    // Both densities are taken per pixel of the well. With 1000 well pixels, 300 of them covered
    // by cells, the cellular denominator grows by 300 and the extracellular one by 700. The
    // subtraction relies on the cell area being part of the well's pixels.
    batch->cellularDensity.denominator += tileCytoStats->cellAreaInWell;
    batch->extraCellularDensity.denominator +=
        static_cast<uint32_t>(tileCytoStats->wellPixelCount - tileCytoStats->cellAreaInWell);
    batch->cellularDensity.numerator += counts.cellular;
    batch->extraCellularDensity.numerator += counts.extraCellular;
}

// Supplies the cells and area that other accumulators' counts are divided by. It must run once per
// tile, however many batches there are, because a second call would double every denominator and
// halve the means.
void AggregatedStats::AccumulateTileCytoStats(const std::shared_ptr<const TileCytoStats>& tileCytoStats,
                                              const std::string& wellName,
                                              const std::shared_ptr<const lumora::Panel>& panel) {
    const auto well = getCytoWellStats(wellName);
    if (!tileCytoStats) {
        return;
    }
    int64_t numCells = 0;
    int64_t totalArea = 0;
    int64_t nucleated = 0;
    // A tile without morphology still adds its confluency, with 0 cells and no cell area.
    if (tileCytoStats->morphology) {
        const auto& cells = tileCytoStats->morphology->cells;
        numCells = static_cast<int64_t>(cells.size());
        well->cellAreas.reserve(well->cellAreas.size() + cells.size());
        for (const auto& cell : cells) {
            totalArea += cell.area;
            nucleated += cell.nuclearArea > 0 ? 1 : 0;
            well->cellAreas.push_back(cell.area);
        }
    }
    // The areas were appended in cell order, so an earlier sort no longer holds and the list has
    // to be sorted again before sorted use.
    well->cellAreasSorted = false;

    well->percentConfluency += CountRatio{tileCytoStats->cellAreaInWell, tileCytoStats->wellPixelCount};
    well->percentNucleatedCells += CountRatio{nucleated, numCells};
    // The run's nucleated share is added up here, tile by tile. PostProcessCytoStats() therefore
    // leaves it out; adding the wells' shares there would count every cell twice.
    runStats->cytoStats->percentNucleatedCells += CountRatio{nucleated, numCells};
    well->meanAssignedBarcodingCountPerCell.denominator += numCells;
    well->assignedCountsPerMM2.denominator += totalArea;
    well->cellCount += static_cast<uint64_t>(numCells);

    // Every batch of the well receives the tile's cells, including one that delivered no matrix
    // for this tile. Its mean is then taken over all cells of the well, not only over those with
    // counts.
    for (const auto& [batchName, batch] : well->batches) {
        // Cell area is the basis of the per-mm² values of barcoding batches
        // only; antibody targets use it in every batch.
        const bool barcoding = panel->batch2TargetNames.count(batchName) != 0;
        batch->meanAssignedCountPerCell.denominator += numCells;
        if (barcoding) {
            batch->assignedCountsPerMM2.denominator += totalArea;
        }
        for (const auto& [name, target] : batch->controlTargets) {
            target->meanAssignedCountPerCell.denominator += numCells;
            if (barcoding) {
                target->assignedCountPerMM2.denominator += totalArea;
            }
        }
        for (const auto& [name, target] : batch->antibodyTargets) {
            target->meanAssignedCountPerCell.denominator += numCells;
            target->assignedCountPerMM2.denominator += totalArea;
        }
    }

    // Initialize() gives each OPS batch the same wells as the cytometry tree, so a well that
    // passed the lookup at the top is expected here as well.
    for (const auto& [batchName, batch] : runStats->spacerStats->batches) {
        const auto spacerWell = batch->wells.find(wellName);
        if (spacerWell == batch->wells.end()) {
            throw std::out_of_range(fmt::format("Unable to fetch spacer stats for {} {}", batchName, wellName));
        }
        for (const auto& [name, site] : spacerWell->second->spacerGroups) {
            site->assignedCountsPerMM2.denominator += totalArea;
            site->meanAssignedCountPerCell.denominator += numCells;
            // The four shares have all cells of the tile as their base, while
            // AccumulateTileBatchSpacerStats() adds the numerators. A tile with 200 cells, 50 of
            // them assigned and pure, contributes 50 over 200 through the two calls.
            site->percentAssignedPureCells.denominator += numCells;
            site->percentAssignedMixedCells.denominator += numCells;
            site->percentUnassignedMixedCells.denominator += numCells;
            site->percentUnassignedLowCountCells.denominator += numCells;
        }
    }
}

// Gives the tile's per-cell record its well, label and morphology. Unlike tileEntry(), it passes
// over a tile without a record silently.
void AggregatedStats::AccumulateTileCellMorphologyStats(const std::shared_ptr<const CellMorphologyStats>& morphology,
                                                        const std::string& tile, const std::string& well,
                                                        const std::string& label) {
    if (!morphology || !cellStats) {
        return;
    }
    const auto entry = cellStats->tileStats.find(tile);
    if (entry == cellStats->tileStats.end()) {
        return;
    }
    entry->second->well = well;
    entry->second->wellLabel = label;
    entry->second->morphology = morphology;
}

// Adds one tile's OPS result to the sites of its well, then files the record for the per-cell
// table. The record is not const because its spacer assignments are built here, after the site
// figures are taken and before it is filed.
void AggregatedStats::AccumulateTileBatchSpacerStats(
    const std::shared_ptr<OpsTileBatchStats>& record, const std::shared_ptr<const lumora::Panel>& panel,
    const std::shared_ptr<const lumora::SpacerManifest>& spacerManifest, const std::string& wellName,
    const std::string& tile, const std::string& batchName, uint64_t numCells) {
    const auto well = getWellBatchSpacerStats(wellName, batchName);
    // With 0 cells the tile's record, if there is one, is dropped as a whole: none of its read or
    // polony counts reach a site.
    if (numCells == 0) {
        lumora::Logger::warning("Skipping aggregation of spacer stats for tile with 0 cells");
        return;
    }
    // Without a record, all cells of the tile count as low-count at every site of the well.
    // AccumulateTileCytoStats() puts these cells in the denominators, so leaving them out here
    // would lose them from the shares.
    if (!record) {
        for (const auto& [name, site] : well->spacerGroups) {
            site->percentUnassignedLowCountCells.numerator += static_cast<int64_t>(numCells);
        }
        return;
    }

    for (const auto& [siteName, tileSite] : record->spacerGroups) {
        const auto found = well->spacerGroups.find(siteName);
        // Initialize() gave the well only sites that the manifest lists for it and that this batch
        // assigns to cells. A record naming any other site throws.
        if (found == well->spacerGroups.end()) {
            throw std::out_of_range(fmt::format("SpacerGroup {} requested for aggregation not found in "
                                                "runStats->SpacerStats->Batches[{}]->Wells[{}]->SpacerGroups",
                                                siteName, batchName, wellName));
        }
        SpacerStats::SpacerGroup& site = *found->second;
        site.percentAssigned += CountRatio{tileSite.alignedReads, tileSite.totalNumReads};
        // Mismatched reads are the aligned ones that are not perfect, subtracted in signed 64
        // bits. With 950 aligned and 900 perfect reads, 50 over 950 is added.
        site.percentMismatch +=
            CountRatio{int64_t{tileSite.alignedReads} - int64_t{tileSite.perfectReads}, tileSite.alignedReads};
        site.percentAssignedPureCells.numerator += tileSite.assignedPureCells;
        site.percentAssignedMixedCells.numerator += tileSite.assignedMixedCells;
        site.percentUnassignedMixedCells.numerator += tileSite.unassignedMixedCells;
        site.percentUnassignedLowCountCells.numerator += tileSite.unassignedLowCountCells;
        // Both values count the reads aligned inside cells. They differ in their denominators,
        // cell area and number of cells, which AccumulateTileCytoStats() adds.
        site.assignedCountsPerMM2.numerator += tileSite.alignedInCellReads;
        site.meanAssignedCountPerCell.numerator += tileSite.alignedInCellReads;
        // The densities bring their own pixel counts, so they need no denominator from another
        // call.
        site.cellularDensity += CountRatio{tileSite.cellularPolonyCount, tileSite.cellularPixelCount};
        site.extraCellularDensity += CountRatio{tileSite.extraCellularPolonyCount, tileSite.extraCellularPixelCount};
        // The number of spacers describes the site and is not a sum, so it is overwritten. A tile
        // reporting 0 leaves the known number in place.
        if (tileSite.numSpacers != 0) {
            site.numTargets = tileSite.numSpacers;
        }
        site.assignedTargets.insert(tileSite.assignedSpacers.begin(), tileSite.assignedSpacers.end());
        for (const auto& [label, cell] : tileSite.cells) {
            // Cells without spacer counts stay out, so the mean number of targets is taken over
            // cells with at least one entry. A cell with counts 5, 2 and 9 adds 3 over 1 to that
            // mean and 9 to the list of highest counts.
            if (cell.spacerCounts.empty()) {
                continue;
            }
            uint32_t mostReads = 0;
            for (const auto& [spacer, count] : cell.spacerCounts) {
                mostReads = std::max(mostReads, count);
            }
            site.uniqueTargetsPerCell += CountRatio{static_cast<int64_t>(cell.spacerCounts.size()), 1};
            site.abundantTargetCounts.push_back(mostReads);
            site.abundantCountsSorted = false;
        }
        for (const auto& [sequence, count] : tileSite.unassignedSequences) {
            // operator[] leaves a null pointer for a sequence not met before, and the test below
            // uses that to tell a first sighting from a repeat.
            auto& entry = site.unassignedSequences[sequence];
            if (entry) {
                entry->count += count;
            } else {
                entry = std::make_shared<SpacerStats::UnassignedSequence>(sequence, count);
            }
        }
    }

    record->buildSpacerAssignmentArray(panel, spacerManifest);
    RawCellTileStats& entry = tileEntry(cellStats, tile);
    entry.opsStats[batchName] = record;
    // The offset keeps cell ids of different tiles apart: label 20 in the tile with index 3
    // becomes 3 × 65536 + 20 = 196628. The ids fit into 32 bits up to tile index 65535.
    spacerCounts->aggregateOpsTileBatchStats(record, wellName, entry.tileIndex * CELLS_PER_TILE_ID_RANGE);
}

// Returns the node held by runStats, so what a caller adds to it lands in the run's statistics. A
// missing tree is reported like a missing well, which spares callers a null test.
std::shared_ptr<CytoStats::Well> AggregatedStats::getCytoWellStats(const std::string& well) const {
    if (runStats->cytoStats) {
        const auto found = runStats->cytoStats->wells.find(well);
        if (found != runStats->cytoStats->wells.end()) {
            return found->second;
        }
    }
    throw std::out_of_range(
        fmt::format("Well {} requested for aggregation not found in runStats->CytoStats->Wells", well));
}

// The well is looked up through getCytoWellStats(), so the message tells an unknown well from a
// known well that lacks the batch.
std::shared_ptr<CytoStats::Batch> AggregatedStats::getCytoWellBatchStats(const std::string& well,
                                                                         const std::string& batch) const {
    const auto wellStats = getCytoWellStats(well);
    const auto found = wellStats->batches.find(batch);
    if (found == wellStats->batches.end()) {
        throw std::out_of_range(
            fmt::format("Well {} batch {} requested for aggregation not found in runStats->CytoStats->Wells[]->Batches",
                        well, batch));
    }
    return found->second;
}

// Here the batches hold the wells, the reverse of the cytometry tree, so the batch is checked
// first. That check also makes the at() below certain to succeed.
std::shared_ptr<SpacerStats::Well> AggregatedStats::getWellBatchSpacerStats(const std::string& well,
                                                                            const std::string& batch) const {
    if (!runStats->spacerStats || runStats->spacerStats->batches.count(batch) == 0) {
        throw std::out_of_range(
            fmt::format("Batch {} requested for aggregation not found in runStats->SpacerStats->Batches", batch));
    }
    const auto& wells = runStats->spacerStats->batches.at(batch)->wells;
    const auto found = wells.find(well);
    if (found == wells.end()) {
        throw std::out_of_range(fmt::format(
            "Well {} requested for aggregation not found in runStats->SpacerStats->Batches[{}]->Wells", well, batch));
    }
    return found->second;
}

// Returns null for an unknown batch instead of throwing; DemuxBatchAccumulator() turns that into
// an error with its own wording.
std::shared_ptr<DemuxStats::Batch> AggregatedStats::getDemuxBatch(const std::string& batch) const {
    if (!runStats->demuxStats) {
        return nullptr;
    }
    const auto found = runStats->demuxStats->batches.find(batch);
    return found == runStats->demuxStats->batches.end() ? nullptr : found->second;
}

// A null batch gives a null well, so the result of getDemuxBatch() can be passed straight in.
std::shared_ptr<DemuxStats::Well> AggregatedStats::getDemuxWell(const std::shared_ptr<DemuxStats::Batch>& batch,
                                                                const std::string& well) {
    if (!batch) {
        return nullptr;
    }
    const auto found = batch->wells.find(well);
    return found == batch->wells.end() ? nullptr : found->second;
}

// Belongs after the last tile: counts that reach a well later are missing from the totals formed
// here.
void AggregatedStats::PostProcess(const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters) {
    // The steps add well totals into batch and run records, so a second
    // pass would count everything twice.
    if (postProcessed) {
        throw std::logic_error("Run statistics were already post-processed");
    }
    // Set before the steps run, so a pass that throws halfway cannot be repeated on top of partly
    // added totals.
    postProcessed = true;
    PostProcessDemuxStats();
    PostProcessCytoStats(runParameters);
    PostProcessSpacerStats();
}

// Goes through the batches one after another and hands the run's concurrency to each merge. Before
// Initialize() has made the tree there is nothing to do.
void AggregatedStats::mergeUnassignedSequences(const lumora::RunConcurrency& concurrency) {
    if (!runStats || !runStats->demuxStats) {
        return;
    }
    for (const auto& [name, batch] : runStats->demuxStats->batches) {
        batch->unassignedSequences.mergePending(concurrency);
    }
}

// Hands the sequence counts of all batches over to the caller, in the order of the batch map.
// Whatever reads them from runStats has to come before this call.
std::vector<DemuxStats::SequenceCounts> AggregatedStats::takeUnassignedSequences() {
    std::vector<DemuxStats::SequenceCounts> taken;
    if (!runStats || !runStats->demuxStats) {
        return taken;
    }
    for (const auto& [name, batch] : runStats->demuxStats->batches) {
        taken.push_back(std::move(batch->unassignedSequences));
        // A moved-from object has no dependable content, so the batch gets a new, empty one and
        // stays usable.
        batch->unassignedSequences = DemuxStats::SequenceCounts();
    }
    return taken;
}

// Works upward from wells to batches to the run, setting the batch and run denominators once the
// sums below them are complete. Mismatches are taken over assigned polonies, not all of them: 1000
// polonies with 800 assigned and 40 mismatched give 800 over 1000 and 40 over 800. The targets
// need no step, as both parts of their ratio were added together.
void AggregatedStats::PostProcessDemuxStats() {
    const auto root = runStats->demuxStats;
    if (!root) {
        return;
    }
    for (const auto& [batchName, batch] : root->batches) {
        for (const auto& [wellName, well] : batch->wells) {
            batch->numPolonies += well->numPolonies;
            batch->percentAssigned.numerator += well->percentAssigned.numerator;
            batch->percentMismatch.numerator += well->percentMismatch.numerator;
            well->percentAssigned.denominator = static_cast<int64_t>(well->numPolonies);
            well->percentMismatch.denominator = well->percentAssigned.numerator;
        }
        batch->percentAssigned.denominator = static_cast<int64_t>(batch->numPolonies);
        batch->percentMismatch.denominator = batch->percentAssigned.numerator;
        root->numPolonies += static_cast<int64_t>(batch->numPolonies);
        root->percentAssigned.numerator += batch->percentAssigned.numerator;
        root->percentMismatch.numerator += batch->percentMismatch.numerator;
    }
    root->percentAssigned.denominator = root->numPolonies;
    root->percentMismatch.denominator = root->percentAssigned.numerator;
}

// Raises the cell count and confluency to the run and forms the mean count density. Only barcoding
// batches feed that density, because only they add to a well's counts per area.
void AggregatedStats::PostProcessCytoStats(const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters) {
    const auto root = runStats->cytoStats;
    if (!root) {
        return;
    }
    double sum = 0.0;
    int64_t contributing = 0;
    for (const auto& [name, well] : root->wells) {
        root->cellCount += well->cellCount;
        root->percentConfluency += well->percentConfluency;
        // Wells without assigned counts (0) or without cell area (the
        // placeholder) stay out of the mean.
        const double perPixel = JsonUtils::ratio(well->assignedCountsPerMM2);
        if (perPixel > 0) {
            sum += perPixel;
            ++contributing;
        }
    }
    // Each contributing well weighs the same, whatever its size. With 4,000,000 pixels per mm² and
    // two wells at 0.001 and 0.003 counts per pixel, the result is 2,000,000 × 0.004 = 8000.
    // Without a contributing well the placeholder avoids a division by 0.
    root->averageAssignedCountsPerMM2 = contributing >= 1
                                            ? (runParameters->pixelPerMM2 / static_cast<double>(contributing)) * sum
                                            : JsonUtils::PLACEHOLDER;
}

// Adds each well's sites to the batch's site of the same name; no total is formed above the batch.
// Ratios are combined as ratios rather than averaged, so a well with more cells weighs more,
// unlike in the run's mean count density.
void AggregatedStats::PostProcessSpacerStats() {
    const auto root = runStats->spacerStats;
    if (!root) {
        return;
    }
    for (const auto& [batchName, batch] : root->batches) {
        for (const auto& [wellName, well] : batch->wells) {
            for (const auto& [siteName, site] : well->spacerGroups) {
                // This at() holds because Initialize() gives a well only sites that are already in
                // the batch's own map.
                SpacerStats::SpacerGroup& total = *batch->spacerGroups.at(siteName);
                if (site->numTargets != 0) {
                    total.numTargets = site->numTargets;
                }
                total.percentAssigned += site->percentAssigned;
                total.percentMismatch += site->percentMismatch;
                total.percentAssignedPureCells += site->percentAssignedPureCells;
                total.percentAssignedMixedCells += site->percentAssignedMixedCells;
                total.percentUnassignedMixedCells += site->percentUnassignedMixedCells;
                total.percentUnassignedLowCountCells += site->percentUnassignedLowCountCells;
                total.assignedCountsPerMM2 += site->assignedCountsPerMM2;
                total.meanAssignedCountPerCell += site->meanAssignedCountPerCell;
                total.cellularDensity += site->cellularDensity;
                total.extraCellularDensity += site->extraCellularDensity;
                total.uniqueTargetsPerCell += site->uniqueTargetsPerCell;
                total.assignedTargets.insert(site->assignedTargets.begin(), site->assignedTargets.end());
                total.abundantTargetCounts.insert(total.abundantTargetCounts.end(), site->abundantTargetCounts.begin(),
                                                  site->abundantTargetCounts.end());
                // The wells' lists were joined end to end, so the batch's list is out of order
                // even if each of them was sorted.
                total.abundantCountsSorted = false;
                for (const auto& [sequence, record] : site->unassignedSequences) {
                    // The batch gets records of its own. If it shared the first well's record,
                    // adding the next well's count would change the first well's figure as well.
                    auto& entry = total.unassignedSequences[sequence];
                    if (entry) {
                        entry->count += record->count;
                    } else {
                        entry = std::make_shared<SpacerStats::UnassignedSequence>(sequence, record->count);
                    }
                }
            }
        }
    }
}
