#include "common/remote/rclone_data_transfer.h"

#include "common/utils/file_utils.h"
#include "common/utils/logger.h"
#include "common/utils/process_utils.h"
#include "common/utils/random_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

// The rclone executable linked into the program as data (see resources/).
extern "C" const unsigned char quillon_rclone_begin[];
extern "C" const unsigned char quillon_rclone_end[];

namespace lumora {

namespace fs = std::filesystem;

namespace {

constexpr const char* S3_PREFIX = "s3://";
constexpr const char* GCS_PREFIX = "gs://";
constexpr size_t REMOTE_PREFIX_LENGTH = 5; // "s3://" and "gs://"
constexpr const char* S3_ONTHEFLY_REMOTE = ":s3,env_auth:";
constexpr const char* GCS_ONTHEFLY_REMOTE = ":gcs:";
constexpr size_t RANDOM_NAME_LENGTH = 10;
constexpr const char* SETUP_FAILED = "Failed to complete setup for download";

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Writes the whole buffer; false on any write error.
bool writeAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

RCloneDataTransfer::RCloneDataTransfer(int transfers)
    : concurrentTransfers(transfers), _executable(unpackDownloadExecutable()) {}

RCloneDataTransfer::~RCloneDataTransfer() {
    std::error_code ignored;
    fs::remove_all(_executable.parent_path(), ignored);
}

fs::path RCloneDataTransfer::unpackDownloadExecutable() {
    const fs::path directory = initLocalTmpDirectory("unpack");
    const fs::path file = directory / random_string(RANDOM_NAME_LENGTH);
    const size_t size = static_cast<size_t>(quillon_rclone_end - quillon_rclone_begin);

    // Close-on-exec, so that no child started meanwhile keeps the file open
    // for writing (which would make running it fail with "text file busy").
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRWXU);
    bool written = fd >= 0 && ::fchmod(fd, S_IRWXU) == 0 && size > 0 && writeAll(fd, quillon_rclone_begin, size);
    if (fd >= 0 && ::close(fd) != 0) {
        written = false;
    }
    std::error_code error;
    if (!written || fs::file_size(file, error) != size || error) {
        fs::remove_all(directory, error);
        throw std::runtime_error(SETUP_FAILED);
    }
    return file;
}

void RCloneDataTransfer::setTargetPath(std::string& target, const std::string& provider,
                                       TransferArgs& extraArgs) const {
    if (!provider.empty()) {
        target = provider + ":" + target;
        return;
    }
    const std::string prefix = target.substr(0, REMOTE_PREFIX_LENGTH);
    if (prefix == GCS_PREFIX) {
        target = GCS_ONTHEFLY_REMOTE + target.substr(REMOTE_PREFIX_LENGTH);
        extraArgs = {"--gcs-service-account-file=" + environmentValue("GOOGLE_APPLICATION_CREDENTIALS")};
        return;
    }
    if (prefix == S3_PREFIX) {
        if (environmentValue("AWS_ACCESS_KEY_ID").empty() || environmentValue("AWS_SECRET_ACCESS_KEY").empty()) {
            Logger::warning("Environment variable AWS_ACCESS_KEY_ID or AWS_SECRET_ACCESS_KEY undefined. Attempting "
                            "to find credentials in EC2/ECS metadata.");
        }
        target = S3_ONTHEFLY_REMOTE + target.substr(REMOTE_PREFIX_LENGTH);
        extraArgs = {"--s3-provider=AWS"};
        std::string region = environmentValue("AWS_REGION");
        if (region.empty()) {
            region = environmentValue("AWS_DEFAULT_REGION");
        }
        if (!region.empty()) {
            extraArgs.push_back("--s3-region=" + region);
        }
        return;
    }
    // A relative local path with a colon would read as "remote:path".
    if (!target.empty() && target.front() != '/' && target.find(':') != std::string::npos) {
        target = "./" + target;
    }
}

TransferCommand RCloneDataTransfer::getCopyCmd(const std::string& source, const std::string& destination,
                                               const std::string& sourceProvider,
                                               const std::string& destinationProvider, bool /*doLog*/,
                                               const TransferArgs& args, bool verbose) const {
    if (isRemotePath(source, sourceProvider) && isRemotePath(destination, destinationProvider)) {
        throw std::runtime_error("Can not transfer between remotes");
    }
    TransferArgs extraArgs;
    std::string rewrittenSource = source;
    std::string rewrittenDestination = destination;
    setTargetPath(rewrittenSource, sourceProvider, extraArgs);
    setTargetPath(rewrittenDestination, destinationProvider, extraArgs);

    TransferCommand command;
    command.quiet = !verbose;
    command.args = {_executable.string(), "--s3-no-check-bucket", "--transfers=" + std::to_string(concurrentTransfers)};
    if (!verbose) {
        command.args.push_back("-q");
    }
    command.args.push_back("copyto");
    command.args.insert(command.args.end(), extraArgs.begin(), extraArgs.end());
    command.args.insert(command.args.end(), args.begin(), args.end());
    if (verbose) {
        command.args.push_back("-v");
        command.args.push_back("--stats-one-line");
    }
    // Everything after "--" is a path, even one that starts with a dash.
    command.args.push_back("--");
    command.args.push_back(rewrittenSource);
    command.args.push_back(rewrittenDestination);
    return command;
}

void RCloneDataTransfer::copy(const std::string& source, const std::string& destination,
                              const std::string& sourceProvider, const std::string& destinationProvider, bool doLog,
                              const TransferArgs& args, bool verbose) const {
    if (doLog) {
        Logger::info("copying " + source + " to " + destination);
    }
    const TransferCommand command =
        getCopyCmd(source, destination, sourceProvider, destinationProvider, doLog, args, verbose);
    ProcessOptions options;
    options.output = command.quiet ? ChildOutput::Discard : ChildOutput::Inherit;
    const ProcessResult result = runProcess(command.args, options);
    if (!result.success()) {
        Logger::debug("rclone copyto ended with " + result.describe());
        throw std::runtime_error("Failed to copy " + source + " to " + destination);
    }
}

TransferCommand RCloneDataTransfer::getByteRangeRequestCmd(const std::string& source, const std::string& destination,
                                                           const std::string& sourceProvider, uint64_t start,
                                                           uint64_t size, bool verbose) const {
    if (size == 0) {
        throw std::invalid_argument("A byte range request needs at least one byte");
    }
    const std::string range = "Range: bytes=" + std::to_string(start) + "-" + std::to_string(start + size - 1);
    // The header goes with the download request alone, where the storage
    // backends expect a range: one that every request carries (--header)
    // reaches the Cloud Storage backend behind its back, and it refuses the
    // partial answer.
    const TransferArgs args = {"--local-no-preallocate", "--ignore-checksum", "--ignore-size", "--header-download",
                               range};
    return getCopyCmd(source, destination, sourceProvider, "", false, args, verbose);
}

std::map<std::string, FileAttributes> RCloneDataTransfer::getFileSizes(const std::string& target,
                                                                       const std::string& provider,
                                                                       uint64_t maxDepth) const {
    Logger::debug("Getting size of file(s) at " + target);
    TransferArgs extraArgs;
    std::string rewrittenTarget = target;
    setTargetPath(rewrittenTarget, provider, extraArgs);

    std::vector<std::string> args = {_executable.string(), "-q", "lsjson", "--max-depth=" + std::to_string(maxDepth)};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    args.push_back("--");
    args.push_back(rewrittenTarget);

    std::map<std::string, FileAttributes> listing;
    try {
        ProcessOptions options;
        options.output = ChildOutput::Capture;
        const ProcessResult result = runProcess(args, options);
        // A listing that failed half-way may still print valid JSON; only a
        // clean exit gives a complete one.
        if (!result.success()) {
            throw std::runtime_error("rclone lsjson ended with " + result.describe());
        }
        const nlohmann::json entries = nlohmann::json::parse(result.output);
        if (!entries.is_array()) {
            throw std::runtime_error("listing is not a JSON list");
        }
        for (const auto& entry : entries) {
            const auto& sizeValue = entry.at("Size");
            FileAttributes attributes;
            attributes.size = sizeValue.is_number_unsigned()
                                  ? sizeValue.get<uint64_t>()
                                  : static_cast<uint64_t>(sizeValue.get<int64_t>()); // -1 reads as the largest value
            attributes.isDir = entry.at("IsDir").get<bool>();
            listing.emplace(entry.at("Name").get<std::string>(), attributes);
        }
    } catch (const std::exception& error) {
        Logger::debug(std::string("Listing failed: ") + error.what());
        throw std::runtime_error("Failed to get file size(s) for " + rewrittenTarget);
    }
    return listing;
}

} // namespace lumora
