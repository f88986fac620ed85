#pragma once

#include <string>

#include "manifest-tool/pkg/runcommon/errors/errors.h"
#include "manifest-tool/pkg/runcommon/manifest/issues.h"

namespace kestrel::cmd::runcommon {

// Writes the issues as tab-indented JSON (no final newline) to the file,
// created or truncated with mode 0644 before the file-creation mask.
errors::MaybeError WriteToErrorFile(const kestrel::runcommon::Issues& issues, const std::string& fileName);

// Writes a whole file, created or truncated with the given mode before the
// file-creation mask; the error reads as the system reports it.
errors::MaybeError writeFile(const std::string& path, const std::string& contents, unsigned mode);

// Reads a whole file; the error reads as the system reports it.
errors::MaybeError readFile(const std::string& path, std::string& contents);

} // namespace kestrel::cmd::runcommon
