#pragma once

// A generated OPS run (tools/make_sample_run.py --ops-batches 1): its run
// records, its one tile's morphology and confluency record, and the truth the
// generator wrote for the tile's reads.

#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_manifest.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/haldenfiles/spacer_manifest.h"
#include "results/CellMorphologyStats.h"
#include "results/SegmentationMask.h"
#include "results/TileCytoStats.h"
#include "tests/common/haldenfiles/generated_run_fixture.h"
#include "tests/support/test_support.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace quillon::test {

struct GeneratedOpsRun {
    explicit GeneratedOpsRun(const std::filesystem::path& directory, int seed = 11) : run(directory) {
        generateTinyRun(run, {"--ops-batches", "1", "--seed", std::to_string(seed)});
        const nlohmann::json index = readTruthIndex(run);
        tile = index["Tiles"][0]["Name"].get<std::string>();
        well = index["Tiles"][0]["Well"].get<std::string>();
        batch = index["OpsBatches"][0]["Name"].get<std::string>();
        site = index["OpsBatches"][0]["Site"].get<std::string>();
        runParameters = std::make_shared<const lumora::SpatialRunParameters>(run);
        panel = std::make_shared<const lumora::Panel>(run, runParameters);
        runManifest = std::make_shared<const lumora::SpatialRunManifest>(run / "RunManifest.json");
        spacerManifest = std::make_shared<const lumora::SpacerManifest>(run);
        const lumora::CellMask cellMask(run / "CellSegmentation" / ("Well" + well) / (tile + "_Cell.tif"));
        morphology = std::make_shared<const CellMorphologyStats>(cellMask, nullptr);
        tileCytoStats = std::make_shared<const TileCytoStats>(tile, morphology, runParameters->wellLayout,
                                                              cellMask.cols, cellMask.rows);
        truth = nlohmann::json::parse(readFile(run / "truth" / "ops" / batch / site / (tile + ".json")));
    }

    static std::filesystem::path plinthStandIn() { return sourceDir() / "tools" / "plinth"; }

    std::filesystem::path run;
    std::string tile;
    std::string well;
    std::string batch;
    std::string site;
    std::shared_ptr<const lumora::SpatialRunParameters> runParameters;
    std::shared_ptr<const lumora::Panel> panel;
    std::shared_ptr<const lumora::SpatialRunManifest> runManifest;
    std::shared_ptr<const lumora::SpacerManifest> spacerManifest;
    std::shared_ptr<const CellMorphologyStats> morphology;
    std::shared_ptr<const TileCytoStats> tileCytoStats;
    nlohmann::json truth;
};

} // namespace quillon::test
