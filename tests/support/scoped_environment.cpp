/*
 * Saves each variable's old value before changing it and replays the saved values on destruction.
 */
#include "tests/support/scoped_environment.h"

#include <cstdlib>

namespace quillon::test {

ScopedEnvironment::ScopedEnvironment(const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
    for (const auto& [name, value] : values) {
        set(name, value);
    }
}

void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    // Newest first, so a variable set twice gets its original value: X=a set to b, then c, saves a
    // and b, and goes back to b, then a.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

} // namespace quillon::test
