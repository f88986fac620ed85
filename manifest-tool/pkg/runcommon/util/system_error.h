#pragma once

#include <string>

namespace kestrel::util {

// "<operation> <path>: <reason>", the reason being the system's text for
// `errorNumber` starting with a lower-case letter ("open x.csv: no such file
// or directory").
std::string systemErrorText(const std::string& operation, const std::string& path, int errorNumber);

} // namespace kestrel::util
