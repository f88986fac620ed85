#include "common/utils/file_utils.h"

#include "common/utils/format_utils.h"
#include "common/utils/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace lumora {

namespace fs = std::filesystem;

fs::path initLocalTmpDirectory(const std::string& name) {
    const fs::path base = fs::temp_directory_path();
    const std::string dirNameTemplate = (base / (name + "_XXXXXX")).string();
    std::vector<char> buffer(dirNameTemplate.begin(), dirNameTemplate.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error(string_format("Failed to complete setup of local analysis directory in %s: %s",
                                               base.c_str(), std::strerror(errno)));
    }
    return fs::path(buffer.data());
}

fs::path trimPathSeparator(const fs::path& inputPath) {
    std::string text = inputPath.string();
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return fs::path(text);
}

bool checkDiskSpace(const fs::path& path, uint64_t requiredSpace) {
    std::error_code spaceError;
    const fs::space_info info = fs::space(path, spaceError);
    std::error_code statusError;
    const fs::file_status status = fs::status(path, statusError);
    if (!fs::exists(status)) {
        Logger::error("Cannot get disk space for nonexistent path: " + path.string());
        return false;
    }
    if (spaceError) {
        Logger::error(string_format("Failed to get disk space information about %s because %s", path.string().c_str(),
                                    spaceError.message().c_str()));
        return false;
    }
    return info.available >= requiredSpace;
}

void throwIfNoAvailableDiskSpace(const fs::path& p) {
    std::error_code error;
    const fs::space_info info = fs::space(p, error);
    if (info.available == 0) {
        throw std::runtime_error("No available disk space at path " + p.string());
    }
}

void removeScratchDirectory(const fs::path& directory) {
    std::error_code error;
    fs::remove_all(directory, error);
    if (error) {
        Logger::warning("Failed to remove temporary directory " + directory.string() + ": " + error.message());
    }
}

std::string FileFailure::reason() const {
    return std::generic_category().message(error);
}

int writeAll(int descriptor, std::string_view contents) {
    size_t written = 0;
    while (written < contents.size()) {
        const ssize_t result = ::write(descriptor, contents.data() + written, contents.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0) {
            return errno;
        }
        written += static_cast<size_t>(result);
    }
    return 0;
}

std::optional<FileFailure> writeWholeFile(const fs::path& path, std::string_view contents, mode_t mode) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (descriptor < 0) {
        return FileFailure{"open", errno};
    }
    if (const int error = writeAll(descriptor, contents)) {
        ::close(descriptor);
        return FileFailure{"write", error};
    }
    if (::close(descriptor) != 0) {
        return FileFailure{"close", errno};
    }
    return std::nullopt;
}

std::optional<FileFailure> readWholeFile(const fs::path& path, std::string& contents) {
    constexpr size_t READ_CHUNK_BYTES = 65536;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return FileFailure{"open", errno};
    }
    contents.clear();
    char buffer[READ_CHUNK_BYTES];
    while (true) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            const int error = errno;
            ::close(descriptor);
            return FileFailure{"read", error};
        }
        if (count == 0) {
            break;
        }
        contents.append(buffer, static_cast<size_t>(count));
    }
    ::close(descriptor);
    return std::nullopt;
}

} // namespace lumora
