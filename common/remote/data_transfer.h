#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

// One entry of a remote directory listing.
struct FileAttributes {
    bool isDir = false;
    uint64_t size = 0; // bytes
};

// Extra words for the transfer tool (filter rules and the like), one argument
// each; they reach the tool unchanged, never through a shell.
using TransferArgs = std::vector<std::string>;

// One transfer-tool invocation.
struct TransferCommand {
    std::vector<std::string> args;
    // Quiet transfers send the tool's standard output to /dev/null; verbose
    // ones let it reach the console.
    bool quiet = true;
};

// Whether `arg` names remote storage: any non-empty path on a named remote,
// otherwise a path beginning exactly "s3://" or "gs://".
bool isRemotePath(const std::filesystem::path& arg, const std::string& remoteProvider);

// Remote storage behind one small interface; nothing else in the program
// knows which tool moves the bytes.
class DataTransfer {
public:
    virtual ~DataTransfer() = default;

    virtual TransferCommand getCopyCmd(const std::string& source, const std::string& destination,
                                       const std::string& sourceProvider, const std::string& destinationProvider,
                                       bool doLog, const TransferArgs& args, bool verbose) const = 0;

    // Throws "Failed to copy <source> to <destination>" when the transfer fails.
    virtual void copy(const std::string& source, const std::string& destination, const std::string& sourceProvider,
                      const std::string& destinationProvider, bool doLog, const TransferArgs& args,
                      bool verbose) const = 0;

    // Copies bytes start .. start + size - 1 of a remote file into a local file.
    virtual TransferCommand getByteRangeRequestCmd(const std::string& source, const std::string& destination,
                                                   const std::string& sourceProvider, uint64_t start, uint64_t size,
                                                   bool verbose) const = 0;

    // The entries of a remote directory down to `maxDepth` levels, by name.
    virtual std::map<std::string, FileAttributes> getFileSizes(const std::string& target, const std::string& provider,
                                                               uint64_t maxDepth) const = 0;
};

// The transfer object of a run: `numThreads` parallel transfers, or twice the
// hardware thread count when `numThreads` is not positive.
std::unique_ptr<DataTransfer> CreateDataTransfer(const std::filesystem::path& remotePath, int numThreads);

} // namespace lumora
