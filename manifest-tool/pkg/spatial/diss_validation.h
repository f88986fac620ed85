#pragma once

#include <cstdint>

#include "manifest-tool/pkg/runcommon/errors/errors.h"
#include "manifest-tool/pkg/spatial/manifest/run_manifest.h"
#include "manifest-tool/pkg/spatial/panel.h"

namespace kestrel::spatial {

// For the direct-in-sample sequencing kit, checks the wells' target sites
// against the panel's cell-assignment sites; with `fillMissing`, a well without
// a target site list gets all of them. Other kits pass untouched.
errors::MaybeError DissRunManifestValidation(manifest::Manifest* runManifest, int32_t kitType, const Panel* panel,
                                             bool fillMissing);

} // namespace kestrel::spatial
