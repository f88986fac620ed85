#pragma once

#include "common/haldenfiles/bases.h"
#include "common/haldenfiles/filter.h"
#include "common/haldenfiles/index_cycles.h"
#include "common/haldenfiles/locations.h"
#include "results/SegmentationMask.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lumora {
class BasesArchiveManager;
class Panel;
class WorkSharing;
} // namespace lumora

// A barcoding job's working set for one Z plane at a time: the plane's pass
// filter, its registered polony locations and the batch's barcode calls, plus
// the tile's masks. Under the missing/invalid-file policies a bad filter or
// locations file skips the plane and a bad base-call file turns its cycle
// into no-calls; otherwise they are fatal.
class BarcodingInputFiles {
public:
    BarcodingInputFiles(std::filesystem::path runDirectory, std::string tile, std::string well, std::string batch,
                        std::shared_ptr<const lumora::Panel> panel,
                        std::shared_ptr<const lumora::BasesArchiveManager> basesArchiveManager, bool errorOnInvalid,
                        bool errorOnMissing, float resolutionFactor, lumora::WorkSharing& sharing);
    // Hands the large buffers back to the thread's spares for its next job.
    ~BarcodingInputFiles();
    BarcodingInputFiles(const BarcodingInputFiles&) = delete;
    BarcodingInputFiles& operator=(const BarcodingInputFiles&) = delete;

    // False when the plane is to be skipped (the warning is logged).
    bool loadFilter(const std::string& zName);
    bool loadAndTransformLocations(const std::string& zName);
    // Fills `indexKeys` and `noCallMasks`, one of each per polony, from the
    // batch's barcode cycles (at most 16, the demultiplexer's limit).
    void loadBaseCallsAndQScores(const std::string& zName);

    std::filesystem::path runDirectory;
    std::string tile;
    std::string well;
    std::string batch;
    float resolutionFactor = 2.0f;
    std::unique_ptr<lumora::Filter> filter;
    std::unique_ptr<lumora::Locations> locations;
    // Each polony's barcode calls packed as the demultiplexer reads them
    // (`lumora::Demultiplexer::demuxKeys`): 2 bits per cycle, the first cycle
    // most significant, and one no-call bit per cycle (a score of 0, or a
    // cycle whose file could not be used). Built in one pass once the plane's
    // cycle files are read, so no polony-major byte arrays are needed.
    std::vector<uint32_t> indexKeys;
    std::vector<uint16_t> noCallMasks;
    std::shared_ptr<const lumora::CellMask> cellMask;
    std::shared_ptr<const lumora::NuclearMask> nuclearMask;
    std::shared_ptr<const lumora::Panel> panel;
    std::shared_ptr<const lumora::BasesArchiveManager> basesArchiveManager;
    bool errorOnInvalid = true;
    bool errorOnMissing = false;

private:
    // The cycle files are read as its pieces; it outlives this object.
    lumora::WorkSharing& sharing;

    // Runs `load`; a missing or invalid file that its policy does not make
    // fatal is logged with `warningPrefix` and reported as false.
    template <typename Load>
    bool underFilePolicy(const std::string& warningPrefix, Load load);
    // The same, with the warning handed back in `warning` instead of logged.
    template <typename Load>
    bool tryUnderFilePolicy(const std::string& warningPrefix, Load load, std::string& warning) const;
    std::filesystem::path looseBasesFilename(int cycle, const std::string& zName) const;

    // Reused from cycle to cycle so that its inflation buffer is allocated once.
    lumora::Bases bases;
    // The plane's barcode cycles, held until all are read and then packed into the keys.
    lumora::IndexCycles indexCycles;
    // The memory of the previous plane's points, for the next plane's.
    std::vector<float> locationPoints;
    // The index keys, no-call masks, location points and base-call reader are
    // taken from the constructing thread's spares and given back by the
    // destructor, so that a worker allocates and faults them in once, not
    // once per job.
    struct Spares;
    static Spares& threadSpares();
};
