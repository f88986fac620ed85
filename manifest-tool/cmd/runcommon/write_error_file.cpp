#include "manifest-tool/cmd/runcommon/write_error_file.h"

#include "common/utils/StagedOutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/runcommon/util/system_error.h"

namespace kestrel::cmd::runcommon {

namespace {
constexpr unsigned ISSUES_FILE_MODE = 0644;
constexpr size_t READ_CHUNK_BYTES = 65536;
} // namespace

errors::MaybeError writeFile(const std::string& path, const std::string& contents, unsigned mode, bool* createFailed) {
    lumora::StagedOutputFile staged(path);
    std::optional<lumora::StagedOutputFile::WriteFailure> failure =
        staged.writeContents(contents, static_cast<mode_t>(mode));
    if (createFailed) {
        *createFailed = failure && failure->call == "open";
    }
    if (!failure) {
        failure = staged.tryCommit();
    }
    if (failure) {
        return errors::Error{util::systemErrorText(std::string(failure->call), path, failure->error)};
    }
    return std::nullopt;
}

errors::MaybeError readFile(const std::string& path, std::string& contents) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errors::Error{util::systemErrorText("open", path, errno)};
    }
    contents.clear();
    char buffer[READ_CHUNK_BYTES];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int readError = errno;
            ::close(fd);
            return errors::Error{util::systemErrorText("read", path, readError)};
        }
        if (n == 0) {
            break;
        }
        contents.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return std::nullopt;
}

errors::MaybeError WriteToErrorFile(const kestrel::runcommon::Issues& issues, const std::string& fileName) {
    const std::string text = issues.MarshalJSON("\t");
    if (errors::MaybeError error = writeFile(fileName, text, ISSUES_FILE_MODE)) {
        return errors::wrap("An error ocurred writing the warnings/errors file", *error);
    }
    kestrel::runcommon::Log(kestrel::runcommon::LEVEL_ERROR, fmt::format("warnings/error file created: {}", fileName));
    return std::nullopt;
}

} // namespace kestrel::cmd::runcommon
