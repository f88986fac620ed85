#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "manifest-tool/pkg/runcommon/errors/errors.h"

// Data built into the program and decoded once, on first use.
namespace kestrel::util {

// Built-in data that does not decode; only a broken build raises it.
class BuiltInDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What decoding built-in data gave: the value, or why there is none. Kept in
// a function-local static, it is decoded by the first caller on any thread
// while the others wait, and a failure stays the answer of every later call.
template <typename T>
struct Decoded {
    T value{};
    errors::MaybeError failure;

    // Throws BuiltInDataError with the failure's text when there is no value.
    const T& get() const {
        if (failure) {
            throw BuiltInDataError(failure->message);
        }
        return value;
    }
};

// A decoder's (value, error) result; the failure reads `what`, ": " and the error.
template <typename T>
Decoded<T> decoded(std::pair<T, errors::MaybeError> result, const std::string& what) {
    if (result.second) {
        return {T{}, errors::wrap(what, *result.second)};
    }
    return {std::move(result.first), std::nullopt};
}

} // namespace kestrel::util
