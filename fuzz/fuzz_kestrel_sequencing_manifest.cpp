// The manifest tool's sequencing manifest import: CSV text in memory, a CSV
// file and a JSON file, each read against the run parameters of a known kit.
// Every fault is an issue of the result; nothing is thrown for bad input.
#include "fuzz/fuzz_input.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/sequencing/kits/kit_configuration.h"
#include "manifest-tool/pkg/sequencing/manifest/processor.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

using quillon::fuzz::FuzzInput;
namespace manifest = kestrel::sequencing::manifest;

enum Reader : uint8_t { CsvText, CsvFile, JsonFile, NUM_READERS };

std::shared_ptr<manifest::RunParameters> runParameters() {
    auto parameters = std::make_shared<manifest::RunParameters>();
    parameters->PreparationWorkflow = "Brisken";
    parameters->KitConfiguration = "300Cycles";
    parameters->ChemistryVersion = "VantorPX";
    parameters->TargetedReads = "High";
    parameters->I1Cycles = 12;
    parameters->I2Cycles = 9;
    parameters->R1Cycles = 151;
    parameters->R2Cycles = 151;
    return parameters;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_QUIET;
    if (kestrel::sequencing::kits::LoadCatalogues()) {
        std::cerr << "the kit catalogues do not load\n";
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    const quillon::fuzz::Selected in = quillon::fuzz::select(input, inputSize, NUM_READERS);
    const std::string text(reinterpret_cast<const char*>(in.data), in.size);
    manifest::Processor processor;
    switch (in.reader) {
    case CsvText:
        processor.Import("", text, runParameters(), {}, {}, true);
        break;
    case CsvFile:
        processor.Import(FuzzInput::write("Manifest.csv", text).string(), "", runParameters(), {}, {}, true);
        break;
    case JsonFile:
        processor.Import(FuzzInput::write("Manifest.json", text).string(), "", runParameters(), {}, {}, true);
        break;
    default:
        break;
    }
    return 0;
}
