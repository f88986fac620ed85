#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "manifest-tool/pkg/models/enums.h"
#include "manifest-tool/pkg/runcommon/errors/errors.h"
#include "manifest-tool/pkg/spatial/panel.h"

// Checks of the tool's panel. Whole-record checks collect every message in a
// fixed order (an empty list passes); single-record validators return their
// first failure as an error whose text is the message.
namespace kestrel::spatial {

struct PanelValidationOptions {
    // True: DISS PMG masks are checked and expanded over the batch's cycles;
    // false: they must be "Y4N*".
    bool OnCloudAnalysis = false;
    // The kit the caller expects; 0 when it expects none.
    models::SpatialKitType SpatialKitType = models::KitTypeUnknown;
};

extern const PanelValidationOptions DefaultInstrumentOptions;

// Largest cycle count of a panel batch.
constexpr int32_t MAX_PANEL_CYCLES = 300;

errors::MaybeError ValidateBarcodingPrimerTube(const BarcodingPrimerTube* tube, const PanelValidationOptions& options);
errors::MaybeError ValidateBarcodingTarget(const BarcodingTarget* target);
errors::MaybeError ValidateImagingPrimerTube(const ImagingPrimerTube* tube);
errors::MaybeError ValidateImagingTarget(const ImagingTarget* target);
errors::MaybeError ValidatePMGMask(const BarcodingPrimerTube& tube, bool onCloudAnalysis);
// Within one batch a non-empty control type may be used once; `visited` collects them.
errors::MaybeError ValidateBarcodingTargetControlType(const BarcodingTarget& target, std::set<std::string>& visited);

// Barcode length and collision messages of one barcoding batch and its targets.
std::vector<std::string> CheckForTargetBarcodeCollisions(const BarcodingPrimerTube& tube,
                                                         const std::vector<const BarcodingTarget*>& targets);

// DISS batches. `targetNames` holds the target site names of all DISS batches
// of one panel checked so far.
std::vector<std::string> Validate(const DISSPrimerTube* tube, std::set<std::string>& targetNames,
                                  const PanelValidationOptions& options);
std::vector<std::string> ValidatePMGMask(const DISSPrimerTube& tube, bool onCloudAnalysis);
std::vector<std::string> Validate(const DISSTarget* target, const DISSPrimerTube* tube);

std::pair<models::SpatialKitType, errors::MaybeError> ValidateKitType(const Panel& panel, const std::string& value);
// The accepted (trimmed) version, or the error.
std::pair<std::string, errors::MaybeError> ValidateMinSupportedPlatformVersion(const std::string& panelFileVersion,
                                                                               const std::string& value);

struct PanelValidation {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// The whole panel; acceptable when `errors` is empty. Some warnings are also
// printed at the error level as they are found.
PanelValidation Validate(const Panel* panel, const PanelValidationOptions& options);

bool IsTargetCellAssignmentManifestRequired(const Panel* panel);

} // namespace kestrel::spatial
