// The manifest tool's panel CSV reader, for each kit it may be asked to
// expect and with and without cloud analysis. It stops at the first problem
// and returns it as an error value; nothing is thrown for bad input.
#include "manifest-tool/pkg/models/enums.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/spatial/panel_csv_parser.h"

#include <array>
#include <string>

namespace {

namespace models = kestrel::models;

constexpr std::array<models::SpatialKitType, 4> KITS = {models::KitTypeUnknown, models::KitTypeCytoprofiling,
                                                        models::KitTypeAntibodyScreening,
                                                        models::KitTypeDirectInSampleSequencing};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_QUIET;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    if (inputSize == 0) {
        return 0;
    }
    // Byte 0, bit 0: cloud analysis; bits 1-2: the kit expected.
    const bool onCloudAnalysis = (input[0] & 1) != 0;
    const models::SpatialKitType kit = KITS[(input[0] >> 1) & 3];
    const std::string text(reinterpret_cast<const char*>(input + 1), inputSize - 1);
    kestrel::spatial::PanelParser parser;
    kestrel::spatial::ParseCsv(parser, text, nullptr, onCloudAnalysis, kit);
    return 0;
}
