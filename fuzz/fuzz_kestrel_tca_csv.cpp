// The manifest tool's target cell assignment manifest CSV, parsed and then
// checked against a fixed panel with direct-in-sample sequencing batches, as
// the command does. Faults come back as issues and errors, never thrown.
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/spatial/panel.h"
#include "manifest-tool/pkg/spatial/target_cell_assignment.h"
#include "manifest-tool/pkg/spatial/targetcellassignmentmanifest/parser.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

namespace spatial = kestrel::spatial;

// A panel of one barcoding, one imaging and one DISS batch of two target sites.
const char* const FIXED_PANEL =
    R"({"KitType":"KitTypeCytoprofiling","BarcodingPrimerTubes":[{"BatchName":"B01","BarcodeMask":"Y6N*","D)"
    R"(efaultMismatch":1}],"BarcodingTargets":[{"BatchName":"B01","Target":"GENE1_01","TargetType":"Transcr)"
    R"(ipt","Barcode":"TTCATG","ControlType":""},{"BatchName":"B01","Target":"GENE1_02","TargetType":"Trans)"
    R"(cript","Barcode":"CGAGAT","ControlType":""},{"BatchName":"B01","Target":"GENE1_03","TargetType":"Tra)"
    R"(nscript","Barcode":"GGATTC","ControlType":""},{"BatchName":"B01","Target":"GENE1_04","TargetType":"T)"
    R"(ranscript","Barcode":"TCTGTC","ControlType":"NegativeControl"}],"ImagingTargets":[{"BatchName":"I01")"
    R"(,"Target":"PROT_01","TargetType":"Protein","ControlType":"","Analyses":["IntensityQuant","Morphology)"
    R"("]},{"BatchName":"I01","Target":"PROT_02","TargetType":"Protein","ControlType":"","Analyses":["Inten)"
    R"(sityQuant","Morphology"]}],"DISSPrimerTubes":[{"BatchName":"D01","AssayType":"SpecializedTargeted",")"
    R"(FastqMask":"Y25","DISSTargets":[{"TargetSiteName":"TS1","TargetMask":"Y20N*","CellAssignment":true},)"
    R"({"TargetSiteName":"TS2","TargetMask":"Y20N*","CellAssignment":false}]}]})";

// Decodes the panel on the first call and keeps it in a function-local static, so later calls
// return the same object without decoding again. The reference stays valid because the static
// pointer owns the panel until the process exits.
const spatial::Panel& fixedPanel() {
    static const std::shared_ptr<spatial::Panel> panel = [] {
        spatial::PanelDecodeResult decoded = spatial::decodePanel(FIXED_PANEL);
        // A failure here is a fault of the built-in text, not of an input, so the process stops
        // instead of going on to dereference a null panel.
        if (decoded.error || !decoded.panel) {
            std::cerr << "the fixed panel does not decode\n";
            std::abort();
        }
        return decoded.panel;
    }();
    return *panel;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_QUIET;
    // Called only for its effect: the decoding happens before the first input, so a panel that
    // does not decode stops the run at startup and is not blamed on an input.
    fixedPanel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    // The length is passed explicitly, so NUL bytes stay in the text instead of ending it.
    const std::string text(reinterpret_cast<const char*>(input), inputSize);
    spatial::targetcellassignmentmanifest::Parser parser(
        std::make_shared<spatial::targetcellassignmentmanifest::Manifest>());
    parser.ParseFromBytes(text);
    // Takes the raw text again, not the parser's manifest, so this check runs whether or not the
    // parse above found faults.
    spatial::ProcessTargetCellAssignmentManifest(&fixedPanel(), text);
    return 0;
}
