#include "common/utils/StagedOutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace lumora {

namespace fs = std::filesystem;

namespace {

// Distinguishes the outputs that threads of one process stage at once; the
// process id distinguishes processes writing into the same directory.
std::atomic<uint64_t> stagedFileCounter{0};

// Hidden and with a suffix of its own, so that no reader listing the
// directory for its outputs picks up a file still being written.
fs::path temporaryNameFor(const fs::path& finalPath) {
    const uint64_t number = stagedFileCounter.fetch_add(1, std::memory_order_relaxed);
    return finalPath.parent_path() /
           fmt::format(".{}.{}-{}.tmp", finalPath.filename().string(), static_cast<long>(::getpid()), number);
}

} // namespace

StagedOutputFile::StagedOutputFile(fs::path finalPath) : target(std::move(finalPath)) {
    std::error_code ignored;
    const fs::file_status status = fs::status(target, ignored);
    // Neither a path without a file name nor a directory can be replaced by
    // the file: opening it directly fails the way the writer reports for a
    // file it cannot create, and creates nothing.
    const fs::path name = target.filename();
    direct = name.empty() || name == "." || name == ".." || (fs::exists(status) && !fs::is_regular_file(status));
    temporary = direct ? target : temporaryNameFor(target);
}

StagedOutputFile::~StagedOutputFile() {
    if (!committed && !direct) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
}

std::optional<StagedOutputFile::WriteFailure> StagedOutputFile::writeContents(std::string_view contents,
                                                                              mode_t mode) const {
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (descriptor < 0) {
        return WriteFailure{"open", errno};
    }
    size_t written = 0;
    while (written < contents.size()) {
        const ssize_t result = ::write(descriptor, contents.data() + written, contents.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0) {
            const int error = errno;
            ::close(descriptor);
            return WriteFailure{"write", error};
        }
        written += static_cast<size_t>(result);
    }
    if (::close(descriptor) != 0) {
        return WriteFailure{"close", errno};
    }
    return std::nullopt;
}

void StagedOutputFile::commit() {
    if (const auto failure = tryCommit()) {
        throw std::runtime_error(
            fmt::format("Failed to write {}: {}", target.string(), std::generic_category().message(failure->error)));
    }
}

std::optional<StagedOutputFile::WriteFailure> StagedOutputFile::syncAhead() const {
    if (direct) {
        return std::nullopt;
    }
    const int descriptor = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return WriteFailure{"open", errno};
    }
    if (::fdatasync(descriptor) != 0) {
        const int error = errno;
        ::close(descriptor);
        return WriteFailure{"fdatasync", error};
    }
    if (::close(descriptor) != 0) {
        return WriteFailure{"close", errno};
    }
    return std::nullopt;
}

std::optional<StagedOutputFile::WriteFailure> StagedOutputFile::tryCommit() {
    if (direct) {
        committed = true;
        return std::nullopt;
    }
    // The data reaches the disk before the name does, so that a crash of the
    // machine cannot leave the final name on an empty or partial file.
    if (const auto failure = syncAhead()) {
        return failure;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return WriteFailure{"rename", errno};
    }
    committed = true;
    return std::nullopt;
}

} // namespace lumora
