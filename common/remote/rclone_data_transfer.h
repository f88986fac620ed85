#pragma once

#include "common/remote/data_transfer.h"

#include <filesystem>
#include <string>

namespace lumora {

// Remote storage through the rclone executable the program carries: it is
// written to a private file when the object is made and removed with it.
class RCloneDataTransfer : public DataTransfer {
public:
    explicit RCloneDataTransfer(int concurrentTransfers);
    ~RCloneDataTransfer() override;

    RCloneDataTransfer(const RCloneDataTransfer&) = delete;
    RCloneDataTransfer& operator=(const RCloneDataTransfer&) = delete;

    TransferCommand getCopyCmd(const std::string& source, const std::string& destination,
                               const std::string& sourceProvider, const std::string& destinationProvider, bool doLog,
                               const TransferArgs& args, bool verbose) const override;

    void copy(const std::string& source, const std::string& destination, const std::string& sourceProvider,
              const std::string& destinationProvider, bool doLog, const TransferArgs& args,
              bool verbose) const override;

    TransferCommand getByteRangeRequestCmd(const std::string& source, const std::string& destination,
                                           const std::string& sourceProvider, uint64_t start, uint64_t size,
                                           bool verbose) const override;

    std::map<std::string, FileAttributes> getFileSizes(const std::string& target, const std::string& provider,
                                                       uint64_t maxDepth) const override;

    // Rewrites `target` into rclone's addressing (a named remote, the
    // on-the-fly S3 or GCS remote, or a local path) and replaces `extraArgs`
    // with the provider options the target needs.
    void setTargetPath(std::string& target, const std::string& provider, TransferArgs& extraArgs) const;

    const std::filesystem::path& executable() const { return _executable; }
    int transfers() const { return concurrentTransfers; }

private:
    std::filesystem::path unpackDownloadExecutable();

    int concurrentTransfers;
    std::filesystem::path _executable;
};

} // namespace lumora
