#pragma once

#include "manifest-tool/pkg/runcommon/errors/errors.h"
#include "manifest-tool/pkg/runcommon/manifest/issues.h"

namespace kestrel::cmd::spatial {

// Prints the issues by level, writes the issues file (named by the errorFile
// option) when there is at least one, and fails with the error issues joined
// when there are any.
errors::MaybeError handleIssues(const kestrel::runcommon::Issues* issues);

} // namespace kestrel::cmd::spatial
