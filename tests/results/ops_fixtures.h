/*
 * Builds the JSON documents of a tiny run, writes them to a directory and reads them back through
 * the lumora classes, so that tests work on records that went through the real parsers. The
 * builders share the tile, well and batch constants and the spacer list, while site names, masks
 * and the cycle count are literals that have to agree across the documents. writeOpsRecords joins
 * the builders: all four files are written before the first is read. opsMorphology stands apart
 * and makes its mask in memory, at the image size the run parameters state.
 */
#pragma once

// A small OPS run's records: one tile in well A1 of a 64 x 32 image, DISS
// batch D1 with target sites S1 (spacers P1, P2, P3), S2 (cell assignment
// off) and S3 (not used by the well), and the matching target cell
// assignment manifest.

#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_manifest.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/haldenfiles/spacer_manifest.h"
#include "results/CellMorphologyStats.h"
#include "results/SegmentationMask.h"
#include "tests/support/test_support.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillon::test {

constexpr const char* OPS_TILE = "L1R02C02S1";
constexpr const char* OPS_WELL = "A1";
// opsPanelJson spells this name out as D1 in its raw JSON, so a change here has to be made there
// too.
constexpr const char* OPS_BATCH = "D1";
constexpr uint32_t OPS_WIDTH = 64;
constexpr uint32_t OPS_HEIGHT = 32;

// Spacer sequences of site S1, 20 bases each (one mismatch allowed).
inline const std::vector<std::pair<std::string, std::string>>& opsSpacers() {
    static const std::vector<std::pair<std::string, std::string>> spacers{
        {"P1", "ACGTACGTACGTACGTACGT"}, {"P2", "TTGGCCAATTGGCCAATTGG"}, {"P3", "GATCGATCCATGCATGAGCT"}};
    return spacers;
}

inline nlohmann::json opsRunParametersJson() {
    // A braced list becomes an object when each element is a pair starting with a string, and an
    // array otherwise. So {OPS_TILE} is an array of one name, and the extra braces around the
    // batch and the well give arrays of one object.
    nlohmann::json document = {
        {"RunID", "OPSRUN"},
        {"RunName", "OpsRun"},
        {"InstrumentName", "INSTR"},
        {"Tiles", {OPS_TILE}},
        {"WellLayout", "TwelveWellStandard"},
        {"Zs", {"01"}},
        {"ZPositions", {0.0}},
        {"Batches", {{{"Type", "DirectInSampleSequencingBatch"}, {"Name", OPS_BATCH}, {"Cycles", 20}}}},
        {"Wells", {{{"WellLocation", OPS_WELL}, {"Tiles", {{{"Name", OPS_TILE}}}}}}},
        {"ImageInfo", {{"ImageHeight", OPS_HEIGHT}, {"ImageWidth", OPS_WIDTH}, {"PixelSizeUm", 0.325}}}};
    return document;
}

inline nlohmann::json opsPanelJson() {
    return nlohmann::json::parse(R"({
        "KitType": "KitTypeDirectInSampleSequencing",
        "DISSPrimerTubes": [
            {"BatchName": "D1", "AssayType": "SpecializedTargeted", "FastqMask": "Y20",
             "DISSTargets": [
                {"TargetSiteName": "S1", "TargetMask": "1:20", "CellAssignment": true},
                {"TargetSiteName": "S2", "TargetMask": "1:20", "CellAssignment": false},
                {"TargetSiteName": "S3", "TargetMask": "1:20", "CellAssignment": true}
             ]}
        ]
    })");
}

inline nlohmann::json opsTcaManifestJson() {
    nlohmann::json targets = nlohmann::json::array();
    for (const auto& [name, sequence] : opsSpacers()) {
        nlohmann::json target = {{"Name", name}, {"Sequence", sequence}, {"Gene", "GENE_" + name}};
        // P3 is the one spacer with a ControlType key; P1 and P2 leave the key out altogether.
        if (name == "P3") {
            target["ControlType"] = "NonTargeting";
        }
        targets.push_back(target);
    }
    // S3 has a spacer here although the default run manifest lists only S1 and S2. S2 has no
    // entry, matching its CellAssignment of false in the panel.
    nlohmann::json s3 = {{"Name", "S3"},
                         {"Targets", {{{"Name", "Q1"}, {"Sequence", "AAAACCCCGGGGTTTTAAAA"}}}},
                         {"Settings", {{"TargetMask", "1:20"}, {"FastqMask", "Y20"}}}};
    return {
        {"TargetSites",
         {{{"Name", "S1"}, {"Targets", targets}, {"Settings", {{"TargetMask", "1:20"}, {"FastqMask", "Y20"}}}}, s3}}};
}

inline nlohmann::json opsRunManifestJson(const std::vector<std::string>& sites = {"S1", "S2"}) {
    return {{"Wells", {{{"WellLocation", OPS_WELL}, {"WellLabel", "Sample_A1"}, {"TargetSiteNames", sites}}}}};
}

// The records read back from files written into `directory`.
struct OpsRecords {
    std::shared_ptr<const lumora::SpatialRunParameters> runParameters;
    std::shared_ptr<const lumora::Panel> panel;
    std::shared_ptr<const lumora::SpatialRunManifest> runManifest;
    std::shared_ptr<const lumora::SpacerManifest> spacerManifest;
};

inline OpsRecords writeOpsRecords(const std::filesystem::path& directory,
                                  const nlohmann::json& runManifest = opsRunManifestJson()) {
    std::filesystem::create_directories(directory);
    writeFile(directory / "RunParameters.json", opsRunParametersJson().dump(2));
    writeFile(directory / "Panel.json", opsPanelJson().dump(2));
    writeFile(directory / "RunManifest.json", runManifest.dump(2));
    writeFile(directory / "TargetCellAssignmentManifest.json", opsTcaManifestJson().dump(2));
    OpsRecords records;
    // Panel takes the run parameters as an argument, so they have to be read first.
    records.runParameters = std::make_shared<const lumora::SpatialRunParameters>(directory);
    records.panel = std::make_shared<const lumora::Panel>(directory, records.runParameters);
    records.runManifest = std::make_shared<const lumora::SpatialRunManifest>(directory / "RunManifest.json");
    records.spacerManifest = std::make_shared<const lumora::SpacerManifest>(directory);
    return records;
}

// A morphology of `numCells` cells: cell k covers column k - 1 of row 0.
inline std::shared_ptr<const CellMorphologyStats> opsMorphology(uint16_t numCells) {
    // The index below is not checked, so numCells may be at most 64 * 32 = 2048. Past 64 the cells
    // run on into the next row: cell 65 lands on index 64.
    std::vector<uint16_t> pixels(size_t{OPS_WIDTH} * OPS_HEIGHT, 0);
    for (uint16_t label = 1; label <= numCells; ++label) {
        pixels[label - 1] = label;
    }
    // Height goes first. Swapped, the 2048 pixels would still fit, but cell 33 would move to a
    // second row.
    const lumora::CellMask mask(OPS_HEIGHT, OPS_WIDTH, std::move(pixels));
    return std::make_shared<const CellMorphologyStats>(mask, nullptr);
}

} // namespace quillon::test
