#pragma once

#include "app/AsyncManager.h"
#include "app/AsyncWorker.h"
#include "common/utils/RunConcurrency.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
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
// tile's masks alive) waits at once. The concurrency outlives the pool.
template <typename Job, int PollIntervalMs>
class AsyncJobQueue {
public:
    explicit AsyncJobQueue(RunConcurrency& concurrency)
        : sharing(concurrency.sharing()), workers(concurrency.workers()), queue(workers) {}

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

    // Starts the workers.
    void createThreads() {
        numThreads = workers;
        workersBeforeStop = workers;
        threads.reserve(workers);
        for (uint64_t i = 0; i < workers; ++i) {
            threads.emplace_back(AsyncManager<Job, PollIntervalMs>(), std::ref(queue), std::ref(workersBeforeStop),
                                 std::ref(sharing));
        }
    }

    // Makes one job of kind `Kind` from the arguments and queues it, waiting
    // while the queue is full. Only the main thread may call it.
    template <typename Kind, typename... Args>
    void enqueue(Args&&... args) {
        if (numThreads == 0) {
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
    const uint64_t workers;
    uint64_t numThreads = 0;
    AsyncWorkQueue<Job> queue;
    std::atomic<uint64_t> workersBeforeStop{0};
    std::vector<std::thread> threads;
};

} // namespace lumora
