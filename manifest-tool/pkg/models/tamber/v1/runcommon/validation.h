#pragma once

#include <optional>
#include <string>
#include <vector>

#include "manifest-tool/pkg/models/api/status.h"
#include "manifest-tool/pkg/models/jobs/messages.h"
#include "manifest-tool/pkg/runcommon/errors/errors.h"

// Field rules that the sequencing and the spatial run services share.
namespace kestrel::models::tamber::v1::runcommon {

constexpr size_t MAX_RUN_NAME_BYTES = 64;
constexpr size_t MAX_RUN_DESCRIPTION_BYTES = 500;

// Anything but ASCII letters, digits, hyphen and underscore.
inline constexpr const char* RUN_NAME_FORBIDDEN_PATTERN = "[^A-Za-z0-9-_]";
// The run-name set plus full stop and blank.
inline constexpr const char* RUN_DESCRIPTION_FORBIDDEN_PATTERN = "[^A-Za-z0-9-_. ]";

// At most 64 bytes of the run-name set, and not blank.
bool IsValidRunName(const std::string& name);
// At most 500 bytes of the description set; empty is acceptable.
bool IsValidRunDescription(const std::string& description);

// The statuses a run package answers its save rules with; each package keeps
// its own values.
struct SaveRunStatuses {
    const api::Status& invalidName;
    const api::Status& emptyRunFolderName;
    const api::Status& invalidDescription;
    const api::Status& missingUpdateID;
};

// The create rules both packages share: name, run folder, description.
void appendCreateRunFindings(const std::string& name, const std::string& runFolderName, const std::string& description,
                             const SaveRunStatuses& statuses, std::vector<errors::MaybeError>& findings);

// The update rules both packages share: the run is named by a non-blank ID; a
// blank name and an absent description leave the stored values unchanged.
void appendUpdateRunFindings(const std::string& id, const std::string& name,
                             const std::optional<std::string>& description, const SaveRunStatuses& statuses,
                             std::vector<errors::MaybeError>& findings);

// Adds the findings of every job, job by job.
void appendJobFindings(const std::vector<jobs::Job>& jobs, std::vector<errors::MaybeError>& findings);

// The one rule of a run-control request: the request is present and names its
// run. Either failure gives `nilError` alone.
template <typename Request>
std::optional<errors::AggregateError> validateRunControl(const Request* request, const api::Status& nilError) {
    if (request == nullptr || request->RunID.empty()) {
        return errors::New({nilError.toError()});
    }
    return std::nullopt;
}

// The one rule of a delete request: the request is present and names the run
// by its ID. Either failure gives `nilError` alone.
template <typename Request>
std::optional<errors::AggregateError> validateDeleteRun(const Request* request, const api::Status& nilError) {
    if (request == nullptr || request->ID.empty()) {
        return errors::New({nilError.toError()});
    }
    return std::nullopt;
}

} // namespace kestrel::models::tamber::v1::runcommon
