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
// Within a run, RunConcurrency::sideBySide bounds the threads by `-j`.
template <typename Work>
void runSideBySide(size_t count, const Work& work) {
    std::vector<std::future<void>> helpers;
    helpers.reserve(count);
    for (size_t k = 1; k < count; ++k) {
        helpers.push_back(std::async(std::launch::async, [&work, k] { work(k); }));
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
