#include "manifest-tool/cmd/runcommon/handle_issues.h"

#include <string>
#include <string_view>
#include <vector>

#include "manifest-tool/cmd/runcommon/write_error_file.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"

namespace kestrel::cmd::runcommon {

namespace {

using kestrel::runcommon::Issue;

// The issues' texts joined by ": ", as an aggregate of their errors reads,
// with where each text starts.
struct JoinedTexts {
    std::string text;
    std::vector<size_t> starts;

    explicit JoinedTexts(const std::vector<Issue>& issues) {
        for (const Issue& issue : issues) {
            if (!starts.empty()) {
                text += ": ";
            }
            starts.push_back(text.size());
            text += issue.Error();
        }
    }

    std::vector<std::string_view> lines() const {
        std::vector<std::string_view> views;
        views.reserve(starts.size());
        for (size_t i = 0; i < starts.size(); ++i) {
            const size_t end = i + 1 < starts.size() ? starts[i + 1] - 2 : text.size();
            views.emplace_back(text.data() + starts[i], end - starts[i]);
        }
        return views;
    }
};

// The heading, one line per issue, then an empty line. An import can report
// millions of issues, so the lines go out with one flush.
void printBlock(int level, const char* heading, const JoinedTexts& texts) {
    std::vector<std::string_view> lines = texts.lines();
    lines.insert(lines.begin(), heading);
    lines.emplace_back("\n");
    kestrel::runcommon::LogLines(level, lines);
}

} // namespace

errors::MaybeError handleIssues(const kestrel::runcommon::Issues* issues, const std::string& errorFileName) {
    if (issues == nullptr || issues->isEmpty()) {
        return std::nullopt;
    }
    const std::vector<Issue>& defaults = issues->GetDefaults();
    const std::vector<Issue>& warnings = issues->GetWarnings();
    const std::vector<Issue>& errorIssues = issues->GetErrors();
    if (!defaults.empty()) {
        printBlock(kestrel::runcommon::LEVEL_DEBUG, "defaults processing file: \n ", JoinedTexts(defaults));
    }
    if (!warnings.empty()) {
        printBlock(kestrel::runcommon::LEVEL_DEBUG, "warnings processing file: \n ", JoinedTexts(warnings));
    }
    // The failure is the aggregate of every error, whose text is the printed
    // lines joined.
    JoinedTexts failures(errorIssues);
    if (!errorIssues.empty()) {
        printBlock(kestrel::runcommon::LEVEL_ERROR, "errors processing file: \n ", failures);
    }
    if (errors::MaybeError written = WriteToErrorFile(*issues, errorFileName)) {
        return written;
    }
    if (errorIssues.empty()) {
        return std::nullopt;
    }
    return errors::Error{std::move(failures.text)};
}

} // namespace kestrel::cmd::runcommon
