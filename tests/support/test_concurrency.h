#pragma once

#include "common/utils/RunConcurrency.h"
#include "common/utils/RunStop.h"
#include "common/utils/WorkSharing.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillon::test {

// The stop state a TestConcurrency owns: a base of its own, so that it is
// made before the concurrency that refers to it.
struct OwnedRunStop {
    lumora::RunStop ownedStop;
};

// A run's concurrency as a test makes it: `workers` workers, a stop state of
// its own, and the messages of the tables that could not be committed kept
// for the test.
class TestConcurrency : private OwnedRunStop, public lumora::RunConcurrency {
public:
    explicit TestConcurrency(size_t workers = 1)
        : lumora::RunConcurrency(workers, ownedStop, [this](const std::string& message) { recordFailure(message); }) {}
    // The tables still pending are committed while the failures can still be kept.
    ~TestConcurrency() { commits().finish(); }
    TestConcurrency(const TestConcurrency&) = delete;
    TestConcurrency& operator=(const TestConcurrency&) = delete;

    std::vector<std::string> commitFailures() {
        const std::lock_guard<std::mutex> lock(mutex);
        return failures;
    }

private:
    void recordFailure(const std::string& message) {
        const std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(message);
    }

    std::mutex mutex;
    std::vector<std::string> failures;
};

// Threads that behave as the worker pool's workers do while the job queue is
// empty: marked idle in `sharing`, they help with the pieces that jobs hand
// out there until they are stopped. The constructor returns once all of them
// are idle.
class IdleWorkers {
public:
    IdleWorkers(lumora::WorkSharing& sharing, int count) {
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([this, &sharing] {
                lumora::WorkSharing::Worker worker(sharing);
                worker.enterIdle();
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    ++ready;
                    readyChanged.notify_all();
                }
                while (!stopping) {
                    if (worker.helpOrWait(POLL_INTERVAL)) {
                        ++helped;
                    }
                }
            });
        }
        std::unique_lock<std::mutex> lock(mutex);
        readyChanged.wait(lock, [this, count] { return ready == count; });
    }
    ~IdleWorkers() { stop(); }
    IdleWorkers(const IdleWorkers&) = delete;
    IdleWorkers& operator=(const IdleWorkers&) = delete;

    // Ends the threads; afterwards piecesRun() is final.
    void stop() {
        stopping = true;
        for (std::thread& thread : threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    // Pieces these threads have run so far. A piece's caller can return
    // before its helper has counted the piece: exact only after stop().
    int piecesRun() const { return helped; }

private:
    static constexpr std::chrono::milliseconds POLL_INTERVAL{10};

    std::mutex mutex;
    std::condition_variable readyChanged;
    int ready = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> helped{0};
    std::vector<std::thread> threads;
};

} // namespace quillon::test
