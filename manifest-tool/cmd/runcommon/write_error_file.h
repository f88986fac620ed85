#pragma once

#include <string>

#include "manifest-tool/pkg/runcommon/errors/errors.h"
#include "manifest-tool/pkg/runcommon/manifest/issues.h"

namespace kestrel::cmd::runcommon {

// Writes the issues as tab-indented JSON (no final newline) to the file,
// created or truncated with mode 0644 before the file-creation mask.
errors::MaybeError WriteToErrorFile(const kestrel::runcommon::Issues& issues, const std::string& fileName);

// Writes a whole file with the given mode before the file-creation mask,
// under a temporary name renamed into place once complete, so that a failed
// write leaves no file; an earlier file of that name is replaced. The error
// reads as the system reports it; `createFailed`, when given, tells whether
// the file could not even be created.
errors::MaybeError writeFile(const std::string& path, const std::string& contents, unsigned mode,
                             bool* createFailed = nullptr);

// Reads a whole file; the error reads as the system reports it.
errors::MaybeError readFile(const std::string& path, std::string& contents);

} // namespace kestrel::cmd::runcommon
