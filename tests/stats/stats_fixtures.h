#pragma once

#include "tests/support/line_log_capture.h"

// A small run for the statistics tests: two wells (A1 with two tiles, A2
// with one), an antibody-screen barcoding batch B1, an imaging batch I1 and
// two OPS batches D1 and D2 with different target sites, read through the
// real run-record readers.

#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_manifest.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/haldenfiles/spacer_manifest.h"
#include "results/CellBarcodeStats.h"
#include "results/CellMorphologyStats.h"
#include "results/OpsTileBatchStats.h"
#include "results/SegmentationMask.h"
#include "results/TileCytoStats.h"
#include "stats/AggregatedStats.h"
#include "tests/support/test_support.h"

#include <nlohmann/json.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

namespace quillon::test {

inline nlohmann::json statsRunParametersJson() {
    return nlohmann::json::parse(R"({
        "InstrumentName": "Inst1", "RunID": "R1", "RunName": "StatsRun",
        "Tiles": ["L1R01C01S1", "L1R01C02S1", "L1R02C03S1"],
        "Consumables": {"Flowcell": {"SerialNumber": "FC9"}},
        "WellLayout": "TwelveWellStandard",
        "Zs": ["0"], "ZPositions": [0.0],
        "Batches": [
            {"Type": "BarcodingBatch", "Name": "B1", "Cycles": 4},
            {"Type": "DirectInSampleSequencingBatch", "Name": "D1", "Cycles": 20},
            {"Type": "DirectInSampleSequencingBatch", "Name": "D2", "Cycles": 20}
        ],
        "Wells": [
            {"WellLocation": "A2", "Tiles": [{"Name": "L1R02C03S1"}]},
            {"WellLocation": "A1", "Tiles": [{"Name": "L1R01C01S1"}, {"Name": "L1R01C02S1"}]}
        ],
        "ImageInfo": {"ImageHeight": 3648, "ImageWidth": 5472, "PixelSizeUm": 2.0}
    })");
}

// B1 rows: 0 Unassigned, 1 Custom_Protein_1, 2 Custom_Protein_2, 3 CD3, 4 NegCtrl.
// I1 rows: 0 DAPI, 1 Actin (a control).
inline nlohmann::json statsPanelJson() {
    return nlohmann::json::parse(R"({
        "KitType": "KitTypeAntibodyScreening",
        "BarcodingPrimerTubes": [{"BatchName": "B1", "BarcodeMask": "Y1N*", "DefaultMismatch": 0}],
        "DISSPrimerTubes": [
            {"BatchName": "D1", "AssayType": "SpecializedTargeted", "FastqMask": "Y10N*",
             "DISSTargets": [
                {"TargetSiteName": "Site1", "TargetMask": "Y20", "CellAssignment": true},
                {"TargetSiteName": "Site2", "TargetMask": "Y20", "CellAssignment": false}]},
            {"BatchName": "D2", "AssayType": "SpecializedTargeted", "FastqMask": "Y10N*",
             "DISSTargets": [{"TargetSiteName": "Site3", "TargetMask": "Y20", "CellAssignment": true}]}
        ],
        "BarcodingTargets": [
            {"BatchName": "B1", "Target": "Custom_Protein_1", "TargetType": "Protein", "Barcode": "A", "ControlType": ""},
            {"BatchName": "B1", "Target": "Custom_Protein_2", "TargetType": "Protein", "Barcode": "C", "ControlType": ""},
            {"BatchName": "B1", "Target": "CD3", "TargetType": "Protein", "Barcode": "G", "ControlType": ""},
            {"BatchName": "B1", "Target": "NegCtrl", "TargetType": "Protein", "Barcode": "T", "ControlType": "Negative"}
        ],
        "ImagingTargets": [
            {"BatchName": "I1", "Target": "DAPI", "TargetType": "Stain", "ControlType": "", "Analyses": ["IntensityQuant"]},
            {"BatchName": "I1", "Target": "Actin", "TargetType": "Stain", "ControlType": "Stain", "Analyses": ["IntensityQuant"]}
        ]
    })");
}

inline nlohmann::json statsRunManifestJson() {
    return nlohmann::json::parse(R"({
        "Wells": [
            {"WellLocation": "A1", "WellLabel": "Control", "TargetSiteNames": ["Site1", "Site3"],
             "CustomProtein1": "CD45", "CustomProtein2": "CD8"},
            {"WellLocation": "A2", "WellLabel": "Treated", "TargetSiteNames": ["Site1"], "CustomProtein1": "CD19"}
        ]
    })");
}

inline nlohmann::json statsSpacerManifestJson() {
    return nlohmann::json::parse(R"({
        "TargetSites": [
            {"Name": "Site1", "Targets": [{"Name": "sgA", "Sequence": "ACGT", "Gene": "TP53"},
                                          {"Name": "sgB", "Sequence": "ACGA", "Gene": "MYC"}],
             "Settings": {"TargetMask": "Y4", "FastqMask": "Y4"}},
            {"Name": "Site3", "Targets": [{"Name": "sgA", "Sequence": "TTTT", "Gene": "KRAS"}],
             "Settings": {"TargetMask": "Y4", "FastqMask": "Y4"}}
        ]
    })");
}

// The run records of the fixture, read from files in a temporary directory.
struct StatsRun {
    explicit StatsRun(const nlohmann::json& runParametersJson = statsRunParametersJson(),
                      const nlohmann::json& panelJson = statsPanelJson(),
                      const nlohmann::json& runManifestJson = statsRunManifestJson()) {
        writeFile(dir / "RunParameters.json", runParametersJson.dump());
        writeFile(dir / "Panel.json", panelJson.dump());
        writeFile(dir / "RunManifest.json", runManifestJson.dump());
        writeFile(dir / "TargetCellAssignmentManifest.json", statsSpacerManifestJson().dump());
        runParameters = std::make_shared<lumora::SpatialRunParameters>(dir.path());
        panel = std::make_shared<lumora::Panel>(dir.path(), runParameters);
        runManifest = std::make_shared<lumora::SpatialRunManifest>(dir / "RunManifest.json");
        spacerManifest = std::make_shared<lumora::SpacerManifest>(dir.path());
    }

    // Laid out as the aggregator does it, for the fixture's tiles and batches.
    std::shared_ptr<AggregatedStats> makeStats(std::vector<std::string> opsBatchList = {"D1", "D2"},
                                               uint32_t maxUnassigned = 30) const {
        auto stats = std::make_shared<AggregatedStats>(maxUnassigned, maxUnassigned);
        stats->Initialize(runParameters, panel, runManifest, tiles, barcodingBatches, allBatches, opsBatchList);
        stats->InitializeCellStats(runParameters, panel, tiles, allBatches, barcodingBatches, imagingBatches);
        return stats;
    }

    TempDir dir;
    std::vector<std::string> tiles{"L1R01C01S1", "L1R01C02S1", "L1R02C03S1"};
    std::vector<std::string> barcodingBatches{"B1"};
    std::vector<std::string> imagingBatches{"I1"};
    std::vector<std::string> allBatches{"B1", "I1"};
    std::shared_ptr<lumora::SpatialRunParameters> runParameters;
    std::shared_ptr<lumora::Panel> panel;
    std::shared_ptr<lumora::SpatialRunManifest> runManifest;
    std::shared_ptr<lumora::SpacerManifest> spacerManifest;
};

// Cell records with the given areas and nuclear areas (labels from 1).
inline std::shared_ptr<CellMorphologyStats> makeMorphology(const std::vector<uint32_t>& areas,
                                                           const std::vector<uint32_t>& nuclearAreas = {}) {
    const lumora::CellMask mask(1, 1, std::vector<uint16_t>{0});
    auto morphology = std::make_shared<CellMorphologyStats>(mask, nullptr);
    morphology->cells.clear();
    for (size_t i = 0; i < areas.size(); ++i) {
        CellMorphologyStats::CellStats cell;
        cell.id = static_cast<uint32_t>(i + 1);
        cell.x = 10.0f;
        cell.y = 10.0f;
        cell.area = areas[i];
        cell.nuclearArea = i < nuclearAreas.size() ? nuclearAreas[i] : 0;
        morphology->cells.push_back(cell);
    }
    return morphology;
}

inline std::shared_ptr<TileCytoStats> makeTileCyto(const std::string& tile,
                                                   const std::shared_ptr<CellMorphologyStats>& morphology,
                                                   uint32_t wellPixels, uint32_t cellAreaInWell) {
    auto record = std::make_shared<TileCytoStats>(tile, morphology, lumora::SpatialRunParameters::TWELVE_WELL_STANDARD,
                                                  5472, 3648);
    record->wellPixelCount = wellPixels;
    record->cellAreaInWell = cellAreaInWell;
    return record;
}

// A target-major matrix from rows of whole-cell values; nuclear values as given or all not measured.
inline std::shared_ptr<CellBarcodeStats> makeMatrix(const std::vector<std::vector<int32_t>>& rows,
                                                    const std::vector<std::vector<int32_t>>& nuclearRows = {}) {
    const auto numCells = static_cast<int32_t>(rows.empty() ? 0 : rows.front().size());
    auto matrix = std::make_shared<CellBarcodeStats>(numCells, static_cast<int32_t>(rows.size()), !nuclearRows.empty());
    for (size_t t = 0; t < rows.size(); ++t) {
        for (size_t c = 0; c < rows[t].size(); ++c) {
            matrix->cellCounts[t * numCells + c] = rows[t][c];
            if (!nuclearRows.empty()) {
                matrix->nuclearCounts[t * numCells + c] = nuclearRows[t][c];
            }
        }
    }
    return matrix;
}

// An OPS record of `cells` cells for the fixture's well, with no reads yet.
inline std::shared_ptr<OpsTileBatchStats> makeOpsRecord(const StatsRun& run, const std::string& tile,
                                                        const std::string& well, const std::string& batch,
                                                        size_t cells) {
    return std::make_shared<OpsTileBatchStats>(makeMorphology(std::vector<uint32_t>(cells, 10)), run.runManifest,
                                               run.panel, well, tile, batch, 30);
}

} // namespace quillon::test
