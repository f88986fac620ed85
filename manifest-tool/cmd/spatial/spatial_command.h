#pragma once

#include <memory>

#include "manifest-tool/cmd/command.h"

namespace kestrel::cmd::spatial {

// The `spatial` group (alias `spa`) with its commands.
std::unique_ptr<Command> NewSpatialCmd();

} // namespace kestrel::cmd::spatial
