// The manifest tool's JSON parser and its record decoder, through every
// record it decodes: the spatial run manifest, the sequencing manifest and the
// panel. Syntax and type errors are values; nothing is thrown for bad input.
#include "manifest-tool/pkg/runcommon/json/json_decode.h"
#include "manifest-tool/pkg/runcommon/json/json_value.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/sequencing/manifest/manifest.h"
#include "manifest-tool/pkg/spatial/manifest/run_manifest.h"
#include "manifest-tool/pkg/spatial/panel.h"

#include <optional>
#include <string_view>

namespace json = kestrel::json;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_QUIET;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    const std::string_view text(reinterpret_cast<const char*>(input), inputSize);
    json::SyntaxError syntaxError;
    const std::optional<json::Value> document = json::parse(text, syntaxError);
    if (!document) {
        return 0;
    }
    {
        kestrel::spatial::manifest::Manifest manifest;
        json::Decoder decoder;
        kestrel::spatial::manifest::decodeManifest(*document, manifest, decoder);
    }
    {
        kestrel::sequencing::manifest::Manifest manifest;
        json::Decoder decoder;
        kestrel::sequencing::manifest::DecodeManifest(*document, manifest, decoder);
    }
    kestrel::spatial::decodePanel(std::string(text));
    return 0;
}
