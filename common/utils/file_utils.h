#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
// What failed in reading or writing a file: the system call ("open", "read",
// "write", "close", "fdatasync" or "rename") and its error number.
struct FileFailure {
    std::string_view call;
    int error;

    // The system's wording of the error ("No space left on device"), which
    // every writer's message ends with.
    std::string reason() const;
};

// Writes all of `contents` to an open file, retrying short and interrupted
// writes; the error number of a failed write, or 0.
int writeAll(int descriptor, std::string_view contents);

// Writes `contents` as the whole file at `path`, created with `mode` less the
// process's umask (or truncated), and closes it, retrying short and
// interrupted writes. The writer turns a failure into its own message.
std::optional<FileFailure> writeWholeFile(const std::filesystem::path& path, std::string_view contents,
                                          mode_t mode = 0666);

// Reads the whole file at `path` into `contents` (replacing what it held),
// retrying interrupted reads. The reader turns a failure into its own message.
std::optional<FileFailure> readWholeFile(const std::filesystem::path& path, std::string& contents);

} // namespace lumora
