#include "manifest-tool/pkg/spatial/common/field_validators.h"

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/validation/is_regex.h"

namespace kestrel::spatial::common {

namespace {

constexpr size_t NAME_LIMIT = 64;
constexpr size_t TEXT_LIMIT = 255;
constexpr size_t OLIGO_LIMIT = 256;

constexpr const char* NAME_PATTERN = "^[a-zA-Z0-9_-]*$";
constexpr const char* TEXT_PATTERN = "^[a-zA-Z0-9 _\\-.,:;!@#$%^&*()+=/?|`~'\"]*$";
constexpr const char* RT_OLIGO_PATTERN = "^[ATCGVNatcgvn]*$";
constexpr const char* PRIMER_PATTERN = "^[ATCGatcg]*$";

errors::MaybeError fail(const char* format, const std::string& fieldName, const std::string& value) {
    return errors::Error{fmt::format(fmt::runtime(format), fieldName, value)};
}

} // namespace

errors::MaybeError ValidateFieldName64(const std::string& fieldName, const std::string& value) {
    if (value.empty() || value.size() > NAME_LIMIT || !validation::IsRegex(NAME_PATTERN, value)) {
        return fail("{} '{}' must be between 1 and 64 alphanumeric, dash and underscore characters", fieldName, value);
    }
    return std::nullopt;
}

errors::MaybeError ValidateOptionalFieldName64(const std::string& fieldName, const std::string& value) {
    if (value.size() > NAME_LIMIT || !validation::IsRegex(NAME_PATTERN, value)) {
        return fail("{} '{}' must be between 0 and 64 alphanumeric, dash and underscore characters", fieldName, value);
    }
    return std::nullopt;
}

errors::MaybeError ValidateFieldText255(const std::string& fieldName, const std::string& value) {
    if (value.empty() || value.size() > TEXT_LIMIT || !validation::IsRegex(TEXT_PATTERN, value)) {
        return fail("{} '{}' must be between 1 and 255 text characters", fieldName, value);
    }
    return std::nullopt;
}

errors::MaybeError ValidateMaskLength64(const std::string& fieldName, const std::string& value) {
    if (value.empty() || value.size() > NAME_LIMIT) {
        return fail("{} '{}' must be between 1 and 64 characters", fieldName, value);
    }
    return std::nullopt;
}

errors::MaybeError ValidateRTOligo(const std::string& fieldName, const std::string& value) {
    if (value.empty() || value.size() > OLIGO_LIMIT) {
        return fail("{} '{}' must be between 1 and 256 characters", fieldName, value);
    }
    if (!validation::IsRegex(RT_OLIGO_PATTERN, value)) {
        return fail("{} '{}' can only contain A,T,C,G,V, and N characters", fieldName, value);
    }
    return std::nullopt;
}

errors::MaybeError ValidateSequencingPrimer(const std::string& fieldName, const std::string& value) {
    if (value.empty() || value.size() > OLIGO_LIMIT) {
        return fail("{} '{}' must be between 1 and 256 characters", fieldName, value);
    }
    if (!validation::IsRegex(PRIMER_PATTERN, value)) {
        return fail("{} '{}' can only contain A,T,C, and G characters", fieldName, value);
    }
    return std::nullopt;
}

} // namespace kestrel::spatial::common
