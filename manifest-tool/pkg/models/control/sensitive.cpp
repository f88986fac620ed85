#include "manifest-tool/pkg/models/obfuscation/sensitive.h"
#include "manifest-tool/pkg/models/control/messages.h"

namespace kestrel::models::control {

namespace {

// The recipe service's run description is hidden in every obfuscation mode.
template <class Record>
std::optional<Record> clearRunDescription(const Record& record) {
    if (record.RunDescription.empty()) {
        return std::nullopt;
    }
    Record copy = record;
    copy.RunDescription = obfuscation::Obfuscated;
    return copy;
}

} // namespace

std::optional<RunRecipeRequest> RunRecipeRequest::ClearSensitiveContents() const {
    return clearRunDescription(*this);
}

std::optional<RunDetailsResponse> RunDetailsResponse::ClearSensitiveContents() const {
    return clearRunDescription(*this);
}

} // namespace kestrel::models::control
