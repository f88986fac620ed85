#pragma once

#include "common/utils/WorkSharing.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon::test {

// Threads that behave as the worker pool's workers do while the job queue is
// empty: marked idle, they help with the pieces that jobs hand out until they
// are stopped. The constructor returns once all of them are idle.
class IdleWorkers {
public:
    explicit IdleWorkers(int count) {
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([this] {
                lumora::WorkSharing::enterIdle();
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    ++ready;
                    readyChanged.notify_all();
                }
                while (!stopping) {
                    if (lumora::WorkSharing::helpOrWait(POLL_INTERVAL)) {
                        ++helped;
                    }
                }
                lumora::WorkSharing::leaveIdle();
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
