#pragma once

#include <memory>
#include <utility>

namespace lumora {

// An item of the job queue: either a job to run or the signal for one worker
// to end its loop.
template <typename Job>
struct AsyncWorker {
    bool stop = false;
    std::shared_ptr<Job> job;

    static std::shared_ptr<AsyncWorker> work(std::shared_ptr<Job> job) {
        auto item = std::make_shared<AsyncWorker>();
        item->job = std::move(job);
        return item;
    }

    static std::shared_ptr<AsyncWorker> stopSignal() {
        auto item = std::make_shared<AsyncWorker>();
        item->stop = true;
        return item;
    }
};

} // namespace lumora
