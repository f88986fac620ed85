#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "manifest-tool/cmd/command.h"
#include "manifest-tool/pkg/runcommon/errors/errors.h"
#include "manifest-tool/pkg/runcommon/manifest/issues.h"

namespace kestrel::cmd::spatial {

// The part of the run parameters file the import uses.
struct RunParameters {
    std::string WellLayout;
};

// The kit word of the kittype option as a spatial kit type.
std::pair<int32_t, errors::MaybeError> parseKitType();

// Reads the file named by the runParamsFile option; on failure no record and
// the issues to report.
std::pair<std::optional<RunParameters>, kestrel::runcommon::Issues> getRunParameters();

// `import [file name]`: converts a run manifest CSV into the run manifest JSON.
std::unique_ptr<Command> NewImportCmd();

} // namespace kestrel::cmd::spatial
