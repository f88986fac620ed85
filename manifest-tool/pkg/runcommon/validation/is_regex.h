#pragma once

#include <string_view>

namespace kestrel::validation {

// Whether `pattern` matches anywhere in `value`. Compiled patterns are cached
// for the life of the process; the cache may be used from any thread. All
// patterns are fixed texts of the tool, so one that does not compile is a
// programming error (std::logic_error).
bool IsRegex(std::string_view pattern, std::string_view value);

} // namespace kestrel::validation
