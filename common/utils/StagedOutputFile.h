#pragma once

#include <sys/types.h>

#include "common/utils/file_utils.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// An output file that a reader only ever sees whole. The writer writes and
// closes the file at temporaryPath(), a hidden name in the final file's own
// directory; commit() flushes it to the disk and renames it into place. Left
// without a commit (the writer failed on the way), the temporary file is
// removed, so that neither name holds part of an output. A final path that
// names a device or a pipe (/dev/stdout) is written directly: it cannot be
// replaced and keeps nothing a reader could take for a whole file. So is a
// directory, whose open fails as any file that cannot be created.
class StagedOutputFile {
public:
    explicit StagedOutputFile(std::filesystem::path finalPath);
    ~StagedOutputFile();
    StagedOutputFile(const StagedOutputFile&) = delete;
    StagedOutputFile& operator=(const StagedOutputFile&) = delete;

    // What failed: the system call ("open", "write", "close", "fdatasync" or
    // "rename") and its error number.
    using WriteFailure = FileFailure;
    static constexpr mode_t DEFAULT_MODE = 0666; // less the process's umask, as for any new file

    // Whether `fileName` has the form of a temporary file's name,
    // ".<final name>.<process id>-<number>.tmp": one left behind by a process
    // that ended before its commit.
    static bool isTemporaryName(const std::string& fileName);

    const std::filesystem::path& temporaryPath() const { return temporary; }
    const std::filesystem::path& finalPath() const { return target; }

    // Writes `contents` as the whole temporary file and closes it, retrying
    // short and interrupted writes. The writer turns a failure into its own
    // message.
    std::optional<WriteFailure> writeContents(std::string_view contents, mode_t mode = DEFAULT_MODE) const;

    // Syncs the temporary file's data now, from any thread, so that the
    // sync of a later commit has little left to wait for.
    std::optional<WriteFailure> syncAhead() const;
    // Starts writing what the temporary file holds so far to the disk and
    // returns at once, so that the file's sync has less left to wait for
    // when the writer has more to write meanwhile. Advice only: a failure
    // is left to the sync to report.
    void startWriteBack() const;

    // Syncs the temporary file's data and renames it to the final path.
    // Throws a runtime error "Failed to write {final path}: {reason}".
    void commit();
    // The same, returning what failed instead of throwing.
    std::optional<WriteFailure> tryCommit();

private:
    std::filesystem::path target;
    std::filesystem::path temporary;
    bool direct = false;
    bool committed = false;
};

// Writes `text` as the whole file at `path` through a StagedOutputFile, once
// the free space of its directory is known to hold it. Throws "Insufficient
// disk space to write {path}", "Failed to open file '{path}' for writing:
// {reason}", or "`writeFailureMessage`: {reason}" when the write or close
// fails (commit's own message when the sync or rename does).
void writeStagedText(const std::filesystem::path& path, std::string_view text, const std::string& writeFailureMessage);

} // namespace lumora
