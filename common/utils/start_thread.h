#pragma once

#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace lumora {

// A thread of the program running `work`. A thread the system refuses (a
// process or memory limit) fails with "Failed to start <purpose>: <reason>",
// so that the run ends with the system's reason instead of the bare text of
// the library's exception.
template <typename Work>
std::thread startThread(const std::string& purpose, Work&& work) {
    try {
        return std::thread(std::forward<Work>(work));
    } catch (const std::system_error& e) {
        throw std::runtime_error("Failed to start " + purpose + ": " + e.code().message());
    }
}

} // namespace lumora
