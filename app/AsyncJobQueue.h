#pragma once

#include "app/AsyncManager.h"
#include "app/AsyncWorker.h"
#include "common/utils/RunConcurrency.h"
#include "common/utils/start_thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lumora {

// A fixed pool of worker threads fed by the main thread through a bounded
// lock-free queue, made from the run's concurrency: as many workers as it
// says, which help the running jobs through its WorkSharing. The queue's room
// is one item per worker, fixed at construction (rounded up by the queue to
// whole blocks of 32 items) and never grown, so the producer is throttled to
// the workers' pace and only a bounded number of jobs (each holding its
// tile's masks alive) waits at once. The concurrency outlives the pool; its
// stop state (RunStop) is what the workers and jobs look at to skip work.
template <typename Job, int PollIntervalMs>
class AsyncJobQueue {
public:
    explicit AsyncJobQueue(RunConcurrency& concurrency)
        : sharing(concurrency.sharing()), stop(concurrency.stop()), workers(concurrency.workers()), queue(workers) {}

    // Workers still alive here mean that a failure unwound past joinThreads.
    // The run is lost, so the jobs still queued are dropped; running ones
    // finish, and the workers are joined so that no thread outlives the pool
    // (a joinable thread destroyed would abort the process).
    ~AsyncJobQueue() {
        if (threads.empty()) {
            return;
        }
        std::shared_ptr<AsyncWorker<Job>> dropped;
        while (queue.try_dequeue(dropped)) {
            dropped.reset();
        }
        joinThreads();
    }

    AsyncJobQueue(const AsyncJobQueue&) = delete;
    AsyncJobQueue& operator=(const AsyncJobQueue&) = delete;

    // Starts the workers. A worker the system refuses (a process or memory
    // limit) ends the run: the workers already started are counted, so that
    // they stop when the pool goes, and the failure names the system's reason.
    void createThreads() {
        threads.reserve(workers);
        // Counted before the first worker starts: a worker that takes its
        // stop item waits for the count to reach zero.
        workersBeforeStop = workers;
        for (uint64_t i = 0; i < workers; ++i) {
            try {
                threads.push_back(
                    startThread("worker thread " + std::to_string(i + 1) + " of " + std::to_string(workers), [this] {
                        AsyncManager<Job, PollIntervalMs>()(queue, workersBeforeStop, sharing, stop);
                    }));
            } catch (...) {
                workersBeforeStop -= workers - i;
                throw;
            }
        }
    }

    // Makes one job of kind `Kind` from the arguments and queues it, waiting
    // while the queue is full. Only the main thread may call it.
    template <typename Kind, typename... Args>
    void enqueue(Args&&... args) {
        if (threads.empty()) {
            throw std::runtime_error("Cannot enqueue jobs to an empty thread pool.");
        }
        std::shared_ptr<Job> job = std::make_shared<Kind>(std::forward<Args>(args)...);
        insertWaiting(AsyncWorker<Job>::work(std::move(job)));
    }

    // Sends one stop item per worker, after every job already queued, and
    // waits for the workers in the order they were started.
    void joinThreads() {
        for (size_t i = 0; i < threads.size(); ++i) {
            insertWaiting(AsyncWorker<Job>::stopSignal());
        }
        for (auto& thread : threads) {
            thread.join();
        }
        threads.clear();
    }

private:
    // The non-allocating insert keeps the queue at its fixed room; a full
    // queue is not an error, the producer just waits for a worker.
    void insertWaiting(const std::shared_ptr<AsyncWorker<Job>>& item) {
        while (!queue.try_enqueue(item)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(PollIntervalMs));
        }
    }

    WorkSharing& sharing;
    RunStop& stop;
    const uint64_t workers;
    AsyncWorkQueue<Job> queue;
    std::atomic<uint64_t> workersBeforeStop{0};
    std::vector<std::thread> threads;
};

} // namespace lumora
