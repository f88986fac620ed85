#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace lumora {

// printf-style formatting into a string. The format is always one of the
// program's own literals; texts from files are passed as arguments.
template <typename... Args>
std::string string_format(const char* format, Args... args) {
    // A first pass into no buffer measures the result.
    const int size = std::snprintf(nullptr, 0, format, args...);
    if (size < 0) {
        throw std::runtime_error("Error during formatting.");
    }
    std::string result(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(result.data(), result.size(), format, args...);
    result.resize(static_cast<size_t>(size));
    return result;
}

template <typename... Args>
std::string string_format(const std::string& format, Args... args) {
    return string_format(format.c_str(), args...);
}

} // namespace lumora
