#pragma once

#include "app/AsyncWorker.h"
#include "common/utils/logger.h"

#include <concurrentqueue/concurrentqueue.h>

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>

namespace lumora {

template <typename Job>
using AsyncWorkQueue = moodycamel::ConcurrentQueue<std::shared_ptr<AsyncWorker<Job>>>;

// The loop of one worker thread: take items until a stop item arrives. Idle
// workers poll instead of waiting on a condition variable, which keeps the
// queue lock-free.
template <typename Job, int PollIntervalMs>
class AsyncManager {
public:
    void operator()(AsyncWorkQueue<Job>& queue) const {
        std::shared_ptr<AsyncWorker<Job>> item;
        while (true) {
            if (!queue.try_dequeue(item)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(PollIntervalMs));
                continue;
            }
            if (item->stop) {
                return;
            }
            runJob(*item->job);
            item.reset();
        }
    }

private:
    // A job records its own failures; whatever still escapes it (a failure
    // while logging, or an exception of no standard type) is recorded here,
    // because an exception leaving a thread would abort the whole process
    // before the driver could report the failure and clean up.
    static void runJob(Job& job) {
        try {
            job();
        } catch (const std::exception& e) {
            recordEscapedFailure(e.what());
        } catch (...) {
            recordEscapedFailure("Tile job failed with an unknown error");
        }
    }

    static void recordEscapedFailure(const char* message) noexcept {
        Job::terminate.store(true, std::memory_order_seq_cst);
        try {
            Logger::error(message);
        } catch (...) {
            // Nothing more can be reported; `terminate` already stops the run.
        }
    }
};

} // namespace lumora
