#pragma once

#include <memory>
#include <string>
#include <utility>

#include "manifest-tool/cmd/command.h"
#include "manifest-tool/pkg/runcommon/errors/errors.h"
#include "manifest-tool/pkg/spatial/panel.h"

namespace kestrel::cmd::spatial {

// The manifest CSV's bytes; a path equal to the output path is refused.
std::pair<std::string, errors::MaybeError> loadTargetAssignmentManifestCsv(const std::string& path);

// The panel JSON, decoded and validated; its problems are printed at the error level.
std::pair<std::shared_ptr<kestrel::spatial::Panel>, errors::MaybeError> loadPanelJson(const std::string& path);

// `targetcellassignment [manifest file name] [panel json file name]`: converts a
// target cell assignment manifest CSV into its JSON, checked against the panel.
// Writes no issues file; problems reach the caller as console lines and the error.
std::unique_ptr<Command> NewTargetCellAssignmentCmd();

} // namespace kestrel::cmd::spatial
