#include "common/remote/data_transfer.h"

#include "common/remote/rclone_data_transfer.h"

#include <thread>

namespace lumora {

namespace {
constexpr const char* S3_PREFIX = "s3://";
constexpr const char* GCS_PREFIX = "gs://";
} // namespace

bool isRemotePath(const std::filesystem::path& arg, const std::string& remoteProvider) {
    const std::string text = arg.string();
    if (!text.empty() && !remoteProvider.empty()) {
        return true;
    }
    return text.rfind(S3_PREFIX, 0) == 0 || text.rfind(GCS_PREFIX, 0) == 0;
}

std::unique_ptr<DataTransfer> CreateDataTransfer(const std::filesystem::path& /*remotePath*/, int numThreads) {
    int transfers = numThreads;
    if (transfers <= 0) {
        const unsigned hardwareThreads = std::thread::hardware_concurrency();
        transfers = 2 * static_cast<int>(hardwareThreads > 0 ? hardwareThreads : 1);
    }
    return std::make_unique<RCloneDataTransfer>(transfers);
}

} // namespace lumora
