#include "common/utils/StagedOutputFile.h"

#include "common/utils/file_utils.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

constexpr std::string_view TEMPORARY_PREFIX = ".";
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";

// Hidden and with a suffix of its own, so that no reader listing the
// directory for its outputs picks up a file still being written.
fs::path temporaryNameFor(const fs::path& finalPath) {
    const uint64_t number = stagedFileCounter.fetch_add(1, std::memory_order_relaxed);
    return finalPath.parent_path() / fmt::format("{}{}.{}-{}{}", TEMPORARY_PREFIX, finalPath.filename().string(),
                                                 static_cast<long>(::getpid()), number, TEMPORARY_SUFFIX);
}

// A number as the temporary names write it: decimal digits, no leading zero.
bool isWrittenNumber(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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

bool StagedOutputFile::isTemporaryName(const std::string& fileName) {
    std::string_view name = fileName;
    if (name.size() <= TEMPORARY_PREFIX.size() + TEMPORARY_SUFFIX.size() ||
        name.substr(0, TEMPORARY_PREFIX.size()) != TEMPORARY_PREFIX ||
        name.substr(name.size() - TEMPORARY_SUFFIX.size()) != TEMPORARY_SUFFIX) {
        return false;
    }
    name = name.substr(TEMPORARY_PREFIX.size(), name.size() - TEMPORARY_PREFIX.size() - TEMPORARY_SUFFIX.size());
    // "<final name>.<process id>-<number>"; the final name may hold dots itself.
    const size_t numbersStart = name.rfind('.');
    if (numbersStart == std::string_view::npos) {
        return false;
    }
    const std::string_view finalName = name.substr(0, numbersStart);
    const std::string_view numbers = name.substr(numbersStart + 1);
    const size_t dash = numbers.find('-');
    return !finalName.empty() && finalName != "." && finalName != ".." && dash != std::string_view::npos &&
           isWrittenNumber(numbers.substr(0, dash)) && isWrittenNumber(numbers.substr(dash + 1));
}

StagedOutputFile::~StagedOutputFile() {
    if (!committed && !direct) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
}

std::optional<StagedOutputFile::WriteFailure> StagedOutputFile::writeContents(std::string_view contents,
                                                                              mode_t mode) const {
    return writeWholeFile(temporary, contents, mode);
}

void StagedOutputFile::commit() {
    if (const auto failure = tryCommit()) {
        throw std::runtime_error(fmt::format("Failed to write {}: {}", target.string(), failure->reason()));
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

void StagedOutputFile::startWriteBack() const {
    if (direct) {
        return;
    }
    const int descriptor = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return;
    }
    (void)::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(descriptor);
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

void writeStagedText(const fs::path& path, std::string_view text, const std::string& writeFailureMessage) {
    const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!checkDiskSpace(directory, text.size())) {
        throw std::runtime_error(fmt::format("Insufficient disk space to write {}", path.string()));
    }
    StagedOutputFile staged(path);
    if (const auto failure = staged.writeContents(text)) {
        if (failure->call == "open") {
            throw std::runtime_error(
                fmt::format("Failed to open file '{}' for writing: {}", path.string(), failure->reason()));
        }
        throw std::runtime_error(fmt::format("{}: {}", writeFailureMessage, failure->reason()));
    }
    staged.commit();
}

} // namespace lumora
