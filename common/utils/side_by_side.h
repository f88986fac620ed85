#pragma once

#include <cstddef>
#include <exception>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace lumora {

// Runs `work(k)` for k = 0 .. count - 1 side by side, k = 0 on the calling
// thread and each other on a thread of its own; waits for all of them and
// rethrows the failure of the lowest k, the one a run in order would meet.
// A helper thread the system refuses fails the call with "Failed to start a
// helper thread: <reason>", once the helpers already started have ended.
// Within a run, RunConcurrency::sideBySide bounds the threads by `-j`.
template <typename Work>
void runSideBySide(size_t count, const Work& work) {
    std::vector<std::future<void>> helpers;
    helpers.reserve(count);
    for (size_t k = 1; k < count; ++k) {
        try {
            helpers.push_back(std::async(std::launch::async, [&work, k] { work(k); }));
        } catch (const std::system_error& e) {
            throw std::runtime_error(std::string("Failed to start a helper thread: ") + e.code().message());
        }
    }
    std::exception_ptr failure;
    try {
        if (count > 0) {
            work(0);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    for (auto& helper : helpers) {
        try {
            helper.get();
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace lumora
