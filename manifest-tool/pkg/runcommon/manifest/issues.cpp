#include "manifest-tool/pkg/runcommon/manifest/issues.h"

#include "manifest-tool/pkg/runcommon/json/json_writer.h"
#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::runcommon {

std::string Issue::Error() const {
    if (Type == ISSUE_DEFAULT) {
        return Message;
    }
    static const std::vector<int64_t> noLines;
    return Type + " on line(s) " + util::formatList(Lines ? *Lines : noLines) + ", " + Message;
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

const std::vector<Issue>& Issues::orEmpty(const std::optional<std::vector<Issue>>& list) {
    static const std::vector<Issue> none;
    return list ? *list : none;
}

std::optional<std::vector<Issue>>* Issues::listFor(const std::string& type) {
    std::optional<std::vector<Issue>>* list = nullptr;
    if (type == ISSUE_WARNING) {
        list = &Warnings;
    } else if (type == ISSUE_ERROR) {
        list = &Errors;
    } else if (type == ISSUE_DEFAULT) {
        list = &Defaults;
    } else {
        return nullptr;
    }
    if (!*list) {
        list->emplace();
    }
    return list;
}

void Issues::AddIssues(const std::vector<Issue>& issues) {
    for (const Issue& issue : issues) {
        if (std::optional<std::vector<Issue>>* list = listFor(issue.Type)) {
            (*list)->push_back(issue);
        }
    }
}

void Issues::AddIssues(std::vector<Issue>&& issues) {
    for (Issue& issue : issues) {
        if (std::optional<std::vector<Issue>>* list = listFor(issue.Type)) {
            (*list)->push_back(std::move(issue));
        }
    }
    issues.clear();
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
    // An issue's members and indents take about a hundred bytes beside its
    // message; reserving once spares copying a large file's text as it grows.
    constexpr size_t BYTES_PER_ISSUE = 128;
    size_t estimate = 0;
    for (const std::vector<Issue>* list : {&GetDefaults(), &GetWarnings(), &GetErrors()}) {
        for (const Issue& issue : *list) {
            estimate += BYTES_PER_ISSUE + issue.Message.size() + (issue.Lines ? 8 * issue.Lines->size() : 0);
        }
    }
    writer.reserve(estimate);
    writer.beginObject();
    writer.key("Defaults");
    writeIssueList(writer, Defaults);
    writer.key("Warnings");
    writeIssueList(writer, Warnings);
    writer.key("Errors");
    writeIssueList(writer, Errors);
    writer.endObject();
    return writer.takeText();
}

} // namespace kestrel::runcommon
