/*
 * Assigns the polonies of a tile to the targets of a barcoding batch, one Z plane after another,
 * and gathers the results in the tile's statistics. A demultiplexer is first built from the
 * batch's targets, then passed to the plane loop, which loads each plane's files and hands them on
 * for demultiplexing. The input files object is shared, mutable state: each plane's loads must
 * precede the use of its filter, locations and keys. Batches without barcodes take the same path
 * but skip the base calls.
 */
#include "jobs/Barcoding.h"

#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/utils/logger.h"
#include "jobs/BarcodingInputFiles.h"
#include "results/BarcodingStats.h"
#include "results/PolonyBarcodingStats.h"

#include <fmt/format.h>

#include <climits>
#include <map>
#include <stdexcept>

namespace Barcoding {

// Sample names and indices are filled in step, so position n in both belongs to target n. A batch
// the panel does not list gives a demultiplexer with no samples.
std::shared_ptr<lumora::Demultiplexer> initDemultiplexer(const lumora::Panel& panel,
                                                         const lumora::RunParametersBase& runParameters,
                                                         const std::string& batch) {
    // Static so that the reference chosen below has an empty list to bind to, without copying the
    // panel's targets.
    static const std::vector<lumora::Panel::Target> noTargets;
    const auto entry = panel.batch2Targets.find(batch);
    const std::vector<lumora::Panel::Target>& targets = entry == panel.batch2Targets.end() ? noTargets : entry->second;
    std::vector<std::map<std::string, std::string>> sampleIndices;
    std::vector<std::string> sampleNames;
    for (const lumora::Panel::Target& target : targets) {
        sampleIndices.push_back({{"I1", target.barcode}, {"I2", ""}});
        sampleNames.push_back(target.target);
    }
    const auto mismatch = panel.batchID2Mismatch.find(batch);
    // Without an entry for the batch, no I1 mismatch is tolerated.
    const int i1MismatchTolerance = mismatch == panel.batchID2Mismatch.end() ? 0 : mismatch->second;
    return std::make_shared<lumora::Demultiplexer>(sampleIndices, sampleNames, runParameters.channel2Nucleotide, -1,
                                                   batchHasBarcodes(panel, batch), i1MismatchTolerance, 0, false);
}

// Judges by the second target, so a batch with fewer than two targets counts as having no
// barcodes, whatever its first target holds.
bool batchHasBarcodes(const lumora::Panel& panel, const std::string& batch) {
    const auto entry = panel.batch2Targets.find(batch);
    return entry != panel.batch2Targets.end() && entry->second.size() >= 2 && !entry->second[1].barcode.empty();
}

bool processZtiles(BarcodingStats& stats, BarcodingInputFiles& inputFiles, const std::vector<std::string>& zNames,
                   const lumora::Panel& panel, const lumora::Demultiplexer& demultiplexer) {
    // The plane's index is passed to the statistics, so the limit is checked before any plane is
    // loaded.
    if (zNames.size() > PolonyBarcodingStats::MAX_Z_PLANES) {
        throw std::runtime_error(fmt::format("Too many Z planes to barcode: {}", zNames.size()));
    }
    bool anyProcessed = false;
    for (size_t zIndex = 0; zIndex < zNames.size(); ++zIndex) {
        const std::string& z = zNames[zIndex];
        // Locations are not attempted when the filter does not load. A plane lacking either is
        // skipped, not treated as an error.
        if (!inputFiles.loadFilter(z) || !inputFiles.loadAndTransformLocations(z)) {
            continue;
        }
        const uint64_t numPolonies = inputFiles.filter->numPolonies;
        if (numPolonies == 0) {
            lumora::Logger::warning(
                fmt::format("Skipping Z tile with 0 polonies: {} {} Z{}", inputFiles.tile, inputFiles.batch, z));
            continue;
        }
        if (numPolonies != inputFiles.locations->numPolonies) {
            throw std::runtime_error("Polony count mismatch between filter and locations files");
        }
        lumora::Logger::debug(fmt::format("Demultiplexing {} {} Z{}", inputFiles.tile, inputFiles.batch, z));
        const auto output = loadBasesAndDemultiplex(inputFiles, panel, demultiplexer, z);
        // The index is the position in zNames, not a count of processed planes: if the second of
        // three is skipped, indices 0 and 2 are updated.
        stats.updateZTile(*output, inputFiles.locations.get(), inputFiles.cellMask.get(), inputFiles.nuclearMask.get(),
                          zIndex);
        anyProcessed = true;
    }
    // False when every plane was skipped or the list was empty.
    return anyProcessed;
}

// Expects the plane's filter to be loaded already, since its polony count drives everything here.
std::shared_ptr<lumora::Demultiplexer::Output> loadBasesAndDemultiplex(BarcodingInputFiles& inputFiles,
                                                                       const lumora::Panel& panel,
                                                                       const lumora::Demultiplexer& demultiplexer,
                                                                       const std::string& zName) {
    const uint64_t numPolonies = inputFiles.filter->numPolonies;
    // The demultiplexer is given the count as an int, so a larger value would not survive the
    // casts below.
    if (numPolonies > static_cast<uint64_t>(INT_MAX)) {
        throw std::runtime_error(fmt::format("Too many polonies to demultiplex in {} {} Z{}: {}", inputFiles.tile,
                                             inputFiles.batch, zName, numPolonies));
    }
    std::shared_ptr<lumora::Demultiplexer::Output> output;
    // The same test set up the demultiplexer, so both must be given the same panel and batch to
    // agree.
    if (batchHasBarcodes(panel, inputFiles.batch)) {
        // The keys are packed for the batch's barcode length; the targets'
        // barcodes must have that length for the keys to be compared with them.
        const auto length = panel.batchID2BarcodeMaskSize.find(inputFiles.batch);
        // A batch with no recorded length counts as 0, which fails the comparison below unless the
        // demultiplexer's I1 length is 0 too.
        const int barcodeLength = length == panel.batchID2BarcodeMaskSize.end() ? 0 : length->second;
        if (barcodeLength != demultiplexer.getNumCyclesI1()) {
            throw std::runtime_error(
                fmt::format("Barcode length {} of batch {} differs from its targets' barcodes of {}", barcodeLength,
                            inputFiles.batch, demultiplexer.getNumCyclesI1()));
        }
        // Must come before the call below, which reads the keys and no-call masks of this plane.
        inputFiles.loadBaseCallsAndQScores(zName);
        output = demultiplexer.demuxKeys(inputFiles.indexKeys.data(), inputFiles.noCallMasks.data(),
                                         inputFiles.filter->data(), static_cast<int>(numPolonies));
    } else {
        // With no barcodes to compare, null stands in for the index data and only the filter is
        // passed.
        output = demultiplexer.demux(nullptr, nullptr, inputFiles.filter->data(), static_cast<int>(numPolonies));
    }
    if (output->sampleNumber.size() != numPolonies) {
        throw std::runtime_error("Polony count mismatch between demux output and existing tile data");
    }
    return output;
}

} // namespace Barcoding
