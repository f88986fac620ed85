#pragma once

#include <string>

#include "manifest-tool/pkg/runcommon/errors/errors.h"

// Checks of single text fields of the spatial manifests and panels; each gives
// its first failure as an error whose text names the field and the value.
namespace kestrel::spatial::common {

errors::MaybeError ValidateFieldName64(const std::string& fieldName, const std::string& value);
errors::MaybeError ValidateOptionalFieldName64(const std::string& fieldName, const std::string& value);
errors::MaybeError ValidateFieldText255(const std::string& fieldName, const std::string& value);
errors::MaybeError ValidateMaskLength64(const std::string& fieldName, const std::string& value);
errors::MaybeError ValidateRTOligo(const std::string& fieldName, const std::string& value);
errors::MaybeError ValidateSequencingPrimer(const std::string& fieldName, const std::string& value);

} // namespace kestrel::spatial::common
