#pragma once

#include <stdexcept>
#include <string>

namespace lumora {

// An expected input file is absent. Jobs skip the missing piece with a warning
// unless the run asks to stop on missing files.
class MissingFileError : public std::runtime_error {
public:
    explicit MissingFileError(const std::string& message) : std::runtime_error(message) {}
    ~MissingFileError() override = default;
};

// A file is present but malformed. Fatal unless the run asks to skip invalid files.
class InvalidFileError : public std::runtime_error {
public:
    explicit InvalidFileError(const std::string& message) : std::runtime_error(message) {}
    ~InvalidFileError() override = default;
};

// A registration transform scored below its threshold.
class InvalidRegistrationError : public std::runtime_error {
public:
    explicit InvalidRegistrationError(const std::string& message) : std::runtime_error(message) {}
    ~InvalidRegistrationError() override = default;
};

} // namespace lumora
