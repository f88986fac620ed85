// The JSON run records the pipeline reads: run parameters, panel (against a
// fixed run's parameters), run manifest and target cell assignment manifest.
// Their error kinds: std::runtime_error with the record's messages
// (lumora::InvalidFileError among them, a file that does not parse included)
// and the JSON library's type errors.
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_manifest.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/haldenfiles/spacer_manifest.h"
#include "fuzz/fuzz_input.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

namespace {

using namespace lumora;
using quillon::fuzz::FuzzInput;

enum Reader : uint8_t { RunParametersRecord, PanelRecord, RunManifestRecord, TargetCellAssignment, NUM_READERS };

// The parameters of a run with a barcoding, an imaging and a direct-in-sample
// sequencing batch, against which panels are read.
const char* const FIXED_RUN_PARAMETERS =
    R"({"InstrumentName":"I","RunID":"R1","RunName":"R","Consumables":{"Flowcell":{"SerialNumber":"FC1"}},)"
    R"("Tiles":["L1R02C02S1"],"WellLayout":"TwelveWellStandard","Zs":["01","02"],"ZPositions":[0.0,2.0],)"
    R"("Batches":[{"Name":"B01","Type":"BarcodingBatch","Cycles":7},{"Name":"I01","Type":"ImagingBatch"},)"
    R"({"Name":"D01","Type":"DirectInSampleSequencingBatch","Cycles":25}],)"
    R"("Wells":[{"WellLocation":"A1","Tiles":[{"Name":"L1R02C02S1"}]}],)"
    R"("ImageInfo":{"ImageHeight":608,"ImageWidth":608,"PixelSizeUm":0.325}})";

const char* const RUN_PARAMETERS_DIR = "params";
const char* const PANEL_DIR = "panel";

std::shared_ptr<const SpatialRunParameters> fixedRunParameters() {
    static const std::shared_ptr<const SpatialRunParameters> parameters = [] {
        FuzzInput::write(std::string(PANEL_DIR) + "/RunParameters.json", FIXED_RUN_PARAMETERS);
        return std::make_shared<const SpatialRunParameters>(FuzzInput::directory() / PANEL_DIR);
    }();
    return parameters;
}

void readRunParameters(const uint8_t* data, size_t size) {
    FuzzInput::write(std::string(RUN_PARAMETERS_DIR) + "/RunParameters.json", data, size);
    const SpatialRunParameters parameters(FuzzInput::directory() / RUN_PARAMETERS_DIR, "ALL");
    parameters.zPositions();
    for (const std::string& tile : parameters.tiles) {
        parameters.getWell(tile);
    }
    for (const auto& [read, cycles] : parameters.read2NumCycles) {
        try {
            parameters.parseCycleMask(read + ":Y*");
        } catch (const std::runtime_error&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInput::quietLogging();
    fixedRunParameters();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    const quillon::fuzz::Selected in = quillon::fuzz::select(input, inputSize, NUM_READERS);
    try {
        switch (in.reader) {
        case RunParametersRecord:
            readRunParameters(in.data, in.size);
            break;
        case PanelRecord:
            FuzzInput::write(std::string(PANEL_DIR) + "/Panel.json", in.data, in.size);
            Panel(FuzzInput::directory() / PANEL_DIR, fixedRunParameters());
            break;
        case RunManifestRecord:
            SpatialRunManifest(FuzzInput::write("RunManifest.json", in.data, in.size));
            break;
        case TargetCellAssignment:
            FuzzInput::write("tca/TargetCellAssignmentManifest.json", in.data, in.size);
            SpacerManifest(FuzzInput::directory() / "tca");
            break;
        default:
            break;
        }
    } catch (const std::runtime_error&) {
    } catch (const nlohmann::json::type_error&) {
    }
    return 0;
}
