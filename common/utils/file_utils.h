#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace lumora {

// Creates a new private (0700) directory "<name>_XXXXXX" in the system
// temporary directory. Removing it is the caller's task.
std::filesystem::path initLocalTmpDirectory(const std::string& name);

// The path with every trailing "/" removed.
std::filesystem::path trimPathSeparator(const std::filesystem::path& inputPath);

// Whether the file system of `path` has at least `requiredSpace` bytes
// available to an unprivileged process. Logs and returns false when the path
// does not exist or cannot be queried.
bool checkDiskSpace(const std::filesystem::path& path, uint64_t requiredSpace);

void throwIfNoAvailableDiskSpace(const std::filesystem::path& p);

// Removes a scratch directory and everything below it; a failure is only
// logged, as a warning.
void removeScratchDirectory(const std::filesystem::path& directory);

} // namespace lumora
