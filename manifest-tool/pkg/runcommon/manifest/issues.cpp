#include "manifest-tool/pkg/runcommon/manifest/issues.h"

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/json/json_writer.h"
#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::runcommon {

std::string Issue::Error() const {
    if (Type == ISSUE_DEFAULT) {
        return Message;
    }
    return fmt::format("{} on line(s) {}, {}", Type, util::formatList(Lines.value_or(std::vector<int64_t>{})),
                       Message);
}

Issue makeIssue(const std::string& type, IssueLines lines, std::string message) {
    return Issue{type, std::move(lines), std::move(message)};
}

Issues Issues::empty() {
    Issues issues;
    issues.Defaults.emplace();
    issues.Warnings.emplace();
    issues.Errors.emplace();
    return issues;
}

void Issues::AddIssues(const std::vector<Issue>& issues) {
    for (const Issue& issue : issues) {
        std::optional<std::vector<Issue>>* list = nullptr;
        if (issue.Type == ISSUE_WARNING) {
            list = &Warnings;
        } else if (issue.Type == ISSUE_ERROR) {
            list = &Errors;
        } else if (issue.Type == ISSUE_DEFAULT) {
            list = &Defaults;
        } else {
            continue;
        }
        if (!*list) {
            list->emplace();
        }
        (*list)->push_back(issue);
    }
}

bool Issues::isEmpty() const {
    return GetDefaults().empty() && GetWarnings().empty() && GetErrors().empty();
}

namespace {

void writeIssueList(json::JsonWriter& writer, const std::optional<std::vector<Issue>>& list) {
    if (!list) {
        writer.null();
        return;
    }
    writer.beginArray();
    for (const Issue& issue : *list) {
        writer.beginObject();
        writer.key("Type");
        writer.string(issue.Type);
        writer.key("Lines");
        if (issue.Lines) {
            writer.beginArray();
            for (int64_t line : *issue.Lines) {
                writer.integer(line);
            }
            writer.endArray();
        } else {
            writer.null();
        }
        writer.key("Message");
        writer.string(issue.Message);
        writer.endObject();
    }
    writer.endArray();
}

} // namespace

std::string Issues::MarshalJSON(const std::string& indentUnit) const {
    json::JsonWriter writer(indentUnit);
    writer.beginObject();
    writer.key("Defaults");
    writeIssueList(writer, Defaults);
    writer.key("Warnings");
    writeIssueList(writer, Warnings);
    writer.key("Errors");
    writeIssueList(writer, Errors);
    writer.endObject();
    return writer.text();
}

} // namespace kestrel::runcommon
