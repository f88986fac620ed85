#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon::test {

// Sets environment variables for the life of the object and restores the
// previous values afterwards (std::nullopt unsets a variable).
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::optional<std::string>>>& values);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::optional<std::string>& value);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

} // namespace quillon::test
