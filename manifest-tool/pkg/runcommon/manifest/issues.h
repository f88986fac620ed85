#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/errors/errors.h"

namespace kestrel::runcommon {

inline constexpr const char* ISSUE_ERROR = "error";
inline constexpr const char* ISSUE_WARNING = "warning";
inline constexpr const char* ISSUE_DEFAULT = "default";

// Line numbers an issue concerns: absent (written null) or a list, possibly
// empty (written []); -1 stands for a line a look-up did not find.
using IssueLines = std::optional<std::vector<int64_t>>;

// One finding about a manifest: an error, a warning or an applied default.
struct Issue {
    std::string Type;
    IssueLines Lines;
    std::string Message;

    // The message alone for a default, else "<type> on line(s) [<lines>], <message>".
    std::string Error() const;
    errors::Error asError() const { return errors::Error{Error()}; }
};

Issue makeIssue(const std::string& type, IssueLines lines, std::string message);

// The findings of one command run, grouped by level. A list that was never
// created is written null, an empty one [].
struct Issues {
    std::optional<std::vector<Issue>> Defaults;
    std::optional<std::vector<Issue>> Warnings;
    std::optional<std::vector<Issue>> Errors;

    // Issues with all three lists present and empty.
    static Issues empty();

    // Files each issue under its type; other types are dropped.
    void AddIssues(const std::vector<Issue>& issues);
    // The same, moving the issues: an import can find millions.
    void AddIssues(std::vector<Issue>&& issues);
    void AddIssue(const Issue& issue) { AddIssues({issue}); }

    // A list that was never created reads as empty.
    const std::vector<Issue>& GetDefaults() const { return orEmpty(Defaults); }
    const std::vector<Issue>& GetWarnings() const { return orEmpty(Warnings); }
    const std::vector<Issue>& GetErrors() const { return orEmpty(Errors); }
    bool hasErrors() const { return Errors && !Errors->empty(); }
    bool isEmpty() const;

    // JSON form with the given indent unit (empty for compact).
    std::string MarshalJSON(const std::string& indentUnit) const;

private:
    static const std::vector<Issue>& orEmpty(const std::optional<std::vector<Issue>>& list);
    std::optional<std::vector<Issue>>* listFor(const std::string& type);
};

} // namespace kestrel::runcommon
