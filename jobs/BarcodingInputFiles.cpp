#include "jobs/BarcodingInputFiles.h"

#include "common/demultiplexing/demultiplexer.h"
#include "common/haldenfiles/affine_xform.h"
#include "common/haldenfiles/bases_archive_manager.h"
#include "common/haldenfiles/panel.h"
#include "common/utils/WorkSharing.h"
#include "common/utils/errors.h"
#include "common/utils/logger.h"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

struct BarcodingInputFiles::Spares {
    std::vector<uint32_t> indexKeys;
    std::vector<uint16_t> noCallMasks;
    std::vector<float> locationPoints;
    lumora::Bases bases;
    lumora::IndexCycles indexCycles;
};

BarcodingInputFiles::Spares& BarcodingInputFiles::threadSpares() {
    thread_local Spares spares;
    return spares;
}

BarcodingInputFiles::BarcodingInputFiles(std::filesystem::path runDirectory, std::string tile, std::string well,
                                         std::string batch, std::shared_ptr<const lumora::Panel> panel,
                                         std::shared_ptr<const lumora::BasesArchiveManager> basesArchiveManager,
                                         bool errorOnInvalid, bool errorOnMissing, float resolutionFactor,
                                         lumora::WorkSharing& sharing)
    : runDirectory(std::move(runDirectory)), tile(std::move(tile)), well(std::move(well)), batch(std::move(batch)),
      resolutionFactor(resolutionFactor), panel(std::move(panel)), basesArchiveManager(std::move(basesArchiveManager)),
      errorOnInvalid(errorOnInvalid), errorOnMissing(errorOnMissing), sharing(sharing) {
    Spares& spares = threadSpares();
    // Exchanged rather than moved: a moved-from reader keeps its sizes.
    indexKeys = std::exchange(spares.indexKeys, {});
    noCallMasks = std::exchange(spares.noCallMasks, {});
    locationPoints = std::exchange(spares.locationPoints, {});
    bases = std::exchange(spares.bases, lumora::Bases{});
    indexCycles = std::exchange(spares.indexCycles, lumora::IndexCycles{});
}

BarcodingInputFiles::~BarcodingInputFiles() {
    // A second set alive on the same thread started without spares; the
    // last one destroyed is the one kept.
    Spares& spares = threadSpares();
    spares.indexKeys = std::move(indexKeys);
    spares.noCallMasks = std::move(noCallMasks);
    if (locations) {
        locationPoints = std::move(locations->locs);
    }
    spares.locationPoints = std::move(locationPoints);
    spares.bases = std::move(bases);
    spares.indexCycles = std::move(indexCycles);
}

template <typename Load>
bool BarcodingInputFiles::underFilePolicy(const std::string& warningPrefix, Load load) {
    std::string warning;
    if (tryUnderFilePolicy(warningPrefix, load, warning)) {
        return true;
    }
    lumora::Logger::warning(warning);
    return false;
}

template <typename Load>
bool BarcodingInputFiles::tryUnderFilePolicy(const std::string& warningPrefix, Load load, std::string& warning) const {
    try {
        load();
        return true;
    } catch (const lumora::InvalidFileError& e) {
        if (errorOnInvalid) {
            throw;
        }
        warning = warningPrefix + e.what();
    } catch (const lumora::MissingFileError& e) {
        if (errorOnMissing) {
            throw;
        }
        warning = warningPrefix + e.what();
    }
    return false;
}

bool BarcodingInputFiles::loadFilter(const std::string& zName) {
    filter.reset();
    const std::filesystem::path path = lumora::Filter::getFilename(runDirectory, tile, batch, zName, "filter");
    return underFilePolicy(fmt::format("Skipping barcoding for {} {}Z{}. ", batch, tile, zName),
                           [&] { filter = std::make_unique<lumora::Filter>(path); });
}

bool BarcodingInputFiles::loadAndTransformLocations(const std::string& zName) {
    if (locations) {
        locationPoints = std::move(locations->locs);
    }
    locations.reset();
    const std::string warningPrefix = fmt::format("Skipping barcoding for {} {}Z{}. ", batch, tile, zName);
    const std::filesystem::path xformPath = lumora::AffineXform::getProjectionFilename(runDirectory, tile, batch);
    const std::filesystem::path path = lumora::Locations::getFilename(runDirectory, tile, batch, zName);
    try {
        return underFilePolicy(warningPrefix, [&] {
            locations = std::make_unique<lumora::Locations>(path, xformPath, true, resolutionFactor,
                                                            std::exchange(locationPoints, {}));
        });
    } catch (const lumora::InvalidRegistrationError& e) {
        // A plane that failed registration cannot be placed on the cells, whatever the options say.
        lumora::Logger::warning(warningPrefix + e.what());
        locations.reset();
        return false;
    }
}

std::filesystem::path BarcodingInputFiles::looseBasesFilename(int cycle, const std::string& zName) const {
    const std::filesystem::path compressed = lumora::Bases::getFilename(runDirectory, batch, tile, cycle, zName);
    if (std::filesystem::exists(compressed)) {
        return compressed;
    }
    // The same file stored uncompressed: without the ".gz".
    return std::filesystem::path(compressed).replace_extension();
}

void BarcodingInputFiles::loadBaseCallsAndQScores(const std::string& zName) {
    if (!filter) {
        throw std::logic_error("Base calls requested before the pass filter was loaded");
    }
    const uint64_t numPolonies = filter->numPolonies;
    const auto lengthEntry = panel->batchID2BarcodeMaskSize.find(batch);
    const int barcodeLength = lengthEntry == panel->batchID2BarcodeMaskSize.end() ? 0 : lengthEntry->second;
    if (barcodeLength < 0) {
        throw std::runtime_error(fmt::format("Negative barcode length for batch {}", batch));
    }
    if (barcodeLength > lumora::Demultiplexer::MAX_INDEX_LENGTH) {
        throw std::runtime_error(fmt::format("Barcode length {} of batch {} exceeds the {} cycles an index can have",
                                             barcodeLength, batch, lumora::Demultiplexer::MAX_INDEX_LENGTH));
    }
    // Reused from plane to plane: assign keeps the capacity.
    indexKeys.assign(numPolonies, 0);
    noCallMasks.assign(numPolonies, 0);
    const auto masks = panel->batchID2RunManifestMask.find(batch);
    if (masks == panel->batchID2RunManifestMask.end()) {
        return;
    }
    // The cycle files are independent of each other: each is read into its
    // own cycle, on this thread or an idle worker's (the run's sharing). What the
    // file policy makes of a bad file, a warning or a failure, is reported
    // here afterwards, cycle by cycle in order, as when the files were read
    // one after the other.
    struct CycleFile {
        const lumora::RunManifest::Mask& mask;
        int32_t cycle;
        bool loaded = false;
        std::string warning;
        std::exception_ptr failure;
    };
    std::vector<CycleFile> files;
    bool moreCyclesThanTheBarcode = false;
    for (const lumora::RunManifest::Mask& mask : masks->second) {
        for (const int32_t cycle : mask.cycles) {
            if (files.size() >= static_cast<size_t>(barcodeLength)) {
                moreCyclesThanTheBarcode = true;
                break;
            }
            files.push_back({mask, cycle});
        }
    }
    indexCycles.reset(numPolonies);
    for (size_t i = 0; i < files.size(); ++i) {
        indexCycles.begin();
    }
    const bool fromArchives = basesArchiveManager && !basesArchiveManager->empty();
    const std::thread::id jobThread = std::this_thread::get_id();
    sharing.runPieces(files.size(), [&](size_t cycleIdx) {
        CycleFile& file = files[cycleIdx];
        // A helper's own reader, kept for its next piece.
        thread_local lumora::Bases helperReader;
        lumora::Bases& reader = std::this_thread::get_id() == jobThread ? bases : helperReader;
        try {
            file.loaded = tryUnderFilePolicy(
                fmt::format("Replacing all calls from {} {}Z{} cycle {} with N. ", batch, tile, zName, file.cycle),
                [&] {
                    std::filesystem::path path;
                    lumora::Bases::CycleBlocks blocks;
                    if (fromArchives) {
                        const lumora::ArchiveEntry entry =
                            basesArchiveManager->getArchiveEntry(tile, file.mask.read, file.cycle, zName);
                        path = entry.archive;
                        blocks = reader.readCycleBlocks(path, entry.offset, entry.size, numPolonies);
                    } else {
                        path = looseBasesFilename(file.cycle, zName);
                        blocks = reader.readCycleBlocks(path, 0, 0, numPolonies);
                    }
                    indexCycles.take(cycleIdx, path.string(), blocks);
                },
                file.warning);
        } catch (...) {
            file.failure = std::current_exception();
        }
    });
    for (size_t cycleIdx = 0; cycleIdx < files.size(); ++cycleIdx) {
        const CycleFile& file = files[cycleIdx];
        if (file.failure) {
            std::rethrow_exception(file.failure);
        }
        if (!file.loaded) {
            lumora::Logger::warning(file.warning);
            // Every call of the cycle becomes a no-call, also over whatever
            // part of the file was read.
            indexCycles.setNoCall(cycleIdx);
        }
    }
    if (moreCyclesThanTheBarcode) {
        throw std::runtime_error(
            fmt::format("Batch {} lists more barcode cycles than its barcode length {}", batch, barcodeLength));
    }
    indexCycles.addToIndexKeys(indexKeys.data(), noCallMasks.data(), barcodeLength, 0);
}
