#pragma once

#include "common/haldenfiles/cycle_mask.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

// The run metadata every run has, read from "RunParameters.json", and the
// cycle-mask language in which the panel states which cycles of a batch form
// a barcode or a read. Built once, then only read (safe to share between
// threads without locks).
class RunParametersBase {
public:
    static constexpr std::size_t STRING_LEN_LIMIT = 128; // longest run name, instrument name and flow cell ID kept
    static constexpr const char* DEFAULT_FILENAME = "RunParameters.json";

    // Reads `analysisDir`/RunParameters.json.
    explicit RunParametersBase(const std::filesystem::path& analysisDir);
    virtual ~RunParametersBase() = default;

    static std::filesystem::path defaultJSON(const std::filesystem::path& directory);

    virtual std::vector<std::string> zNames() const;
    // The well location of a tile; empty in the base.
    virtual std::string getWell(const std::string& tile) const;

    // Full form "READ:CYCLES[+READ:CYCLES...]" ('+' and '-' both separate
    // reads); read names are upper-cased before they are looked up in
    // `read2NumCycles`, and reads whose selection is empty are left out.
    CycleMaskPtr parseCycleMask(const std::string& maskStr) const;
    // Short form: `maskStr` is a bare cycle text for `defaultRead`, kept under
    // that name as written (a read without a cycle count counts 0 cycles).
    // An empty `defaultRead` means the full form.
    CycleMaskPtr parseCycleMask(const std::string& maskStr, const std::string& defaultRead) const;
    // Expands a cycle text such as "Y8N*" against a read of `numCyclesRead`
    // cycles into the ascending 1-based cycles selected.
    static std::vector<int32_t> parseCyclesFromMask(const std::string& cycleMask, int32_t numCyclesRead);
    // Number of cycles selected over all reads of a parsed mask.
    static int32_t getCycleMaskSize(CycleMaskPtr cycleMask);

    // The lane of a sequencing tile name ("L1..." of length 10, or "A1").
    int32_t findLane(const std::string& tile) const;

    // The member `key` of `jsonObj` converted to T, for T = std::string,
    // std::vector<std::string>, std::vector<double>, int32_t, uint64_t and
    // double; fails with "Run parameters missing key: <key>".
    template <typename T>
    T getJSONValue(const nlohmann::json& jsonObj, const std::string& key) const;

    // Sequencing-run fields: a spatial run never fills them.
    std::string chemistryVersion;
    std::string kitConfiguration;
    std::string prepWorkflow;
    int32_t numInstrumentCyclesI1 = 0;
    int32_t numInstrumentCyclesI2 = 0;
    int32_t numInstrumentCyclesR1 = 0;
    int32_t numInstrumentCyclesR2 = 0;
    bool isUQ = false;

    std::string runID;          // "RunID" without whitespace
    std::string runName;        // "RunName" without whitespace; RunID (or UNKNOWN_RUN_NAME) when empty
    std::string flowCellID;     // set by SpatialRunParameters
    std::string instrumentName; // "InstrumentName" without whitespace, at most 128 characters
    // The run's tiles: those of "Tiles" that some well lists, in well order,
    // each once.
    std::vector<std::string> tiles;
    // Batch lists hold each name once, at its first place in the file.
    // Barcoding and DISS batches chosen by the batch filter:
    std::vector<std::string> batches;
    std::vector<std::string> barcodingBatches;     // every batch of type BarcodingBatch
    std::vector<std::string> dissBatches;          // every batch of type DirectInSampleSequencingBatch
    std::vector<std::string> wells;                // "WellLocation" of every well, in file order
    std::map<std::string, int32_t> tile2WellIdx;   // tile to the index of its well in `wells`
    std::map<std::string, int32_t> read2NumCycles; // batch name (a cycle-mask read) to its last "Cycles"
    std::vector<char> channel2Nucleotide;          // base of each image channel: C, A, G, T
    std::shared_ptr<std::map<std::string, std::vector<int32_t>>> customFilterMask; // never set
    std::map<std::string, std::map<int32_t, int32_t>> read2Cycle2InstrumentCycle;  // never filled

private:
    CycleMaskPtr parseFullCycleMask(const std::string& maskStr) const;
};

// The run parameters of a spatial run: the only form the pipeline builds.
class SpatialRunParameters : public RunParametersBase {
public:
    enum WellLayout { UNKNOWN = 0, TWELVE_WELL_STANDARD = 1, MEGAWELL = 2 };

    explicit SpatialRunParameters(const std::filesystem::path& analysisDir);
    // `batchID` chooses `batches` by name, in any case; "ALL" keeps every
    // barcoding and DISS batch, and a name matching none fails.
    SpatialRunParameters(const std::filesystem::path& analysisDir, const std::string& batchID);

    std::vector<std::string> zNames() const override;
    std::vector<double> zPositions() const;
    // Fails with "Run parameters missing well lookup for tile <tile>".
    std::string getWell(const std::string& tile) const override;

    WellLayout wellLayout = UNKNOWN;
    uint64_t imageHeight = 0;                     // pixels
    uint64_t imageWidth = 0;                      // pixels
    double pixelPerMM2 = 0;                       // 1,000,000 / umPerPixel^2
    double umPerPixel = 0;                        // "PixelSizeUm"
    std::vector<std::string> zNames_;             // "Zs", in file order
    std::vector<double> zPositions_;              // "ZPositions" relative to the first, sign inverted
    std::map<std::string, std::string> tile2Well; // tile to the "WellLocation" of its well
};

} // namespace lumora
