#include "manifest-tool/pkg/runcommon/errors/errors.h"

namespace kestrel::errors {

std::string AggregateError::text() const {
    std::string joined;
    bool first = true;
    for (const MaybeError& member : members) {
        if (!member) {
            continue;
        }
        if (!first) {
            joined += ": ";
        }
        joined += member->message;
        first = false;
    }
    return joined;
}

std::optional<AggregateError> New(const std::vector<MaybeError>& errors) {
    if (errors.empty()) {
        return std::nullopt;
    }
    return AggregateError(errors);
}

Error wrap(const std::string& message, const std::vector<MaybeError>& causes) {
    return Error{message + ": " + AggregateError(causes).text()};
}

Error wrap(const std::string& message, const Error& cause) {
    return wrap(message, std::vector<MaybeError>{cause});
}

} // namespace kestrel::errors
