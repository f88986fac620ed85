#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "manifest-tool/pkg/runcommon/errors/errors.h"
#include "manifest-tool/pkg/spatial/panel.h"
#include "manifest-tool/pkg/spatial/targetcellassignmentmanifest/manifest.h"

// The target cell assignment manifest against the panel's DISS batches.
namespace kestrel::spatial {

struct TargetCellAssignmentResult {
    std::shared_ptr<targetcellassignmentmanifest::Manifest> manifest; // absent when there are issues
    std::vector<std::string> issues;
};

// Parses the manifest CSV, checks it against the panel and fills the sites'
// default masks: the ready manifest, or no manifest and the issue texts.
TargetCellAssignmentResult ProcessTargetCellAssignmentManifest(const Panel* panel, const std::string& manifestCsv);

// The manifest's own checks, then its sites and masks against the panel's
// DISS batches; passes when the list is empty. Each site's masks are compared
// with the cycles of that site's own batch.
std::vector<std::string> ValidateTargetCellAssignmentManifest(const Panel& panel,
                                                              const targetcellassignmentmanifest::Manifest* manifest);

// Fills missing "TargetMask" settings from the panel and missing "FastqMask"
// settings from the target mask; the first failure ends it.
errors::MaybeError ApplyTargetAssignmentDefaults(const Panel& panel, targetcellassignmentmanifest::Manifest& manifest);

// The first DISS batch, in panel order, with a target site of exactly this name.
std::pair<const DISSPrimerTube*, errors::MaybeError> GetDissPrimerTubeForTarget(const Panel& panel,
                                                                                const std::string& targetSiteName);

} // namespace kestrel::spatial
