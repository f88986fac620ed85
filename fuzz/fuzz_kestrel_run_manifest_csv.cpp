// The manifest tool's spatial run manifest CSV, from memory and from a file,
// for each layout and kit. The tool reports every fault of a manifest as an
// issue of the result; it has no exception of its own for bad input.
#include "fuzz/fuzz_input.h"
#include "manifest-tool/pkg/models/enums.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/spatial/manifest/processor.h"

#include <array>
#include <string>

namespace {

using quillon::fuzz::FuzzInput;
namespace models = kestrel::models;

constexpr std::array<int32_t, 4> KITS = {models::KitTypeUnknown, models::KitTypeCytoprofiling,
                                         models::KitTypeAntibodyScreening, models::KitTypeDirectInSampleSequencing};
constexpr std::array<int64_t, 4> WELL_LAYOUTS = {12, 48, 2, 1};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_QUIET;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    // Bit 0: file or memory; bits 1-2: kit; bits 3-4: well layout.
    const quillon::fuzz::Selected in = quillon::fuzz::select(input, inputSize, 32);
    if (in.reader == 32) {
        return 0;
    }
    const bool fromFile = (in.reader & 1) != 0;
    const int32_t kit = KITS[(in.reader >> 1) & 3];
    const int64_t wells = WELL_LAYOUTS[(in.reader >> 3) & 3];
    const std::string text(reinterpret_cast<const char*>(in.data), in.size);
    kestrel::spatial::manifest::Processor processor;
    if (fromFile) {
        processor.Import(FuzzInput::write("RunManifest.csv", text).string(), "", wells, kit);
    } else {
        processor.Import("", text, wells, kit);
    }
    return 0;
}
