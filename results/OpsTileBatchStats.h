#pragma once

#include "results/ReadId.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CellMorphologyStats;

namespace lumora {
class Panel;
class SpacerManifest;
class SpatialRunManifest;
} // namespace lumora

// The result of one OPS job (one tile and OPS batch): per target site of the
// batch that the tile's well uses, the read counters, every cell's reads per
// spacer and which reads aligned nowhere; after assignCellsToSpacers, which
// spacer each cell carries and how clearly.
class OpsTileBatchStats {
public:
    static constexpr const char* FILE_VERSION = "1.0.0";
    // A record read back from its JSON file does not know the run's
    // --max-unassigned, so it gets the option's default.
    static constexpr uint32_t DEFAULT_MAX_UNASSIGNED = 30;
    // The confidence of a cell without reads.
    static constexpr float NO_CONFIDENCE = -999.0f;
    static constexpr const char* UNDETERMINED = "Undetermined";
    static constexpr const char* NOT_AVAILABLE = "NA";

    struct CellStats {
        std::map<std::string, uint32_t> spacerCounts; // only spacers with at least one read
        std::string spacerAssignment;
        uint32_t maxCount = 0;
        uint32_t countSum = 0;
        float confidence = NO_CONFIDENCE;
    };

    // One row of the per-cell table's OPS columns.
    struct SpacerAssignment {
        std::string spacer;
        std::string gene;
        std::string controlType;
        uint32_t maxCount = 0;
        uint32_t countSum = 0;
        float confidence = 0.0f; // NaN for a cell without reads
    };

    class SpacerGroupStats {
    public:
        explicit SpacerGroupStats(std::string name);
        // A literal name is a name, not a JSON text.
        explicit SpacerGroupStats(const char* name) : SpacerGroupStats(std::string(name)) {}
        // Reads what toJson writes; a missing key or a wrong type is the JSON library's error.
        explicit SpacerGroupStats(const nlohmann::json& jsonObject);

        // One aligned read. Throws "Unknown cell ID found in fastq file <id>"
        // for a label the tile does not have, after the site counters took it.
        void recordSpacerAlignment(const ReadId& readId, const std::string& spacerName, uint8_t nm,
                                   uint16_t mappingQuality, const std::vector<uint8_t>& inWellMask, uint32_t width,
                                   uint32_t height);
        // One read that aligned to no spacer.
        void recordUnassignedRead(const std::string& sequence);
        // Gives every cell its most-read spacer and decides whether it is clear enough.
        void assignCellsToSpacers();

        nlohmann::ordered_json toJson(uint32_t maxUnassigned) const;
        // The unaligned sequences by falling count, at most `n` of them (at least one when any).
        std::vector<std::pair<std::string, uint32_t>> sortedUnassigned(uint32_t n) const;

        std::string name;
        std::map<uint32_t, CellStats> cells; // every cell of the tile, by label
        std::map<std::string, uint32_t> unassignedSequences;
        uint32_t alignedReads = 0;
        uint32_t perfectReads = 0;
        uint32_t totalNumReads = 0;
        uint32_t alignedInCellReads = 0;
        uint32_t assignedPureCells = 0;
        uint32_t assignedMixedCells = 0;
        uint32_t unassignedMixedCells = 0;
        uint32_t unassignedLowCountCells = 0;
        uint32_t cellularPolonyCount = 0;
        uint32_t cellularPixelCount = 0;
        uint32_t extraCellularPolonyCount = 0;
        uint32_t extraCellularPixelCount = 0;
        std::set<std::string> assignedSpacers;
        uint32_t numSpacers = 0;
    };

    // One site per name of the batch's target sites that the well uses, each
    // with one entry per cell record of the morphology.
    OpsTileBatchStats(const std::shared_ptr<const CellMorphologyStats>& morphology,
                      const std::shared_ptr<const lumora::SpatialRunManifest>& runManifest,
                      const std::shared_ptr<const lumora::Panel>& panel, const std::string& well, std::string tile,
                      std::string batch, uint32_t maxUnassigned);
    // Reads a file written by writeSpacerCountsToJson.
    explicit OpsTileBatchStats(const std::filesystem::path& path);

    void assignCellsToSpacers();
    // Appends, per target site of the batch in panel order, one row per cell
    // in label order: the row of site s and cell k is s x numCells + k.
    void buildSpacerAssignmentArray(const std::shared_ptr<const lumora::Panel>& panel,
                                    const std::shared_ptr<const lumora::SpacerManifest>& spacerManifest);

    void writeSpacerCountsToJson(const std::filesystem::path& path) const;
    // `directory`/OpsSpacerCounts/<second>_<first>.json
    static std::filesystem::path getFilename(const std::filesystem::path& directory, const std::string& first,
                                             const std::string& second);

    std::map<std::string, SpacerGroupStats> spacerGroups;
    std::vector<SpacerAssignment> spacerAssignments;
    std::string tile;
    std::string batch;
    uint32_t numCells = 0;
    uint32_t maxUnassigned = DEFAULT_MAX_UNASSIGNED;
};
