#include "manifest-tool/cmd/runcommon/write_error_file.h"

#include "common/utils/StagedOutputFile.h"
#include "common/utils/file_utils.h"

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/runcommon/util/system_error.h"

namespace kestrel::cmd::runcommon {

namespace {
constexpr unsigned ISSUES_FILE_MODE = 0644;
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
    if (const auto failure = lumora::readWholeFile(path, contents)) {
        return errors::Error{util::systemErrorText(std::string(failure->call), path, failure->error)};
    }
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
