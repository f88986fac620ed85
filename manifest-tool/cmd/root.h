#pragma once

#include "manifest-tool/cmd/command.h"

namespace kestrel::cmd {

// The tool's version text.
extern const char* const Version;

// The root command `kestrel` with its groups, built on first use and kept for
// the life of the process. Not thread-safe: the entry serialises its calls.
Command& rootCommand();

} // namespace kestrel::cmd
