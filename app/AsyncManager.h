#pragma once

#include "app/AsyncWorker.h"
#include "common/utils/RunStop.h"
#include "common/utils/WorkSharing.h"
#include "common/utils/logger.h"

#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>

namespace lumora {

template <typename Job>
using AsyncWorkQueue = moodycamel::ConcurrentQueue<std::shared_ptr<AsyncWorker<Job>>>;

// The loop of one worker thread: take items until a stop item arrives. Idle
// workers poll the queue, which keeps it lock-free; between two polls they
// help the jobs still running with the pieces those hand out (the run's
// WorkSharing), unless the run is stopping. The main thread queues the
// stop items right behind the last jobs, so at the end of a run the workers
// that have no job left have taken their stop items: they go on helping
// until every worker has taken its own, after which no job runs.
template <typename Job, int PollIntervalMs>
class AsyncManager {
public:
    // `workersBeforeStop`: the pool's workers that have not yet taken their
    // stop item.
    void operator()(AsyncWorkQueue<Job>& queue, std::atomic<uint64_t>& workersBeforeStop, WorkSharing& sharing,
                    RunStop& stop) const {
        WorkSharing::Worker worker(sharing);
        std::shared_ptr<AsyncWorker<Job>> item;
        while (true) {
            if (!queue.try_dequeue(item)) {
                worker.enterIdle();
                waitForWork(worker, stop);
                continue;
            }
            worker.leaveIdle();
            if (item->stop) {
                item.reset();
                helpUntilEveryWorkerHasStopped(workersBeforeStop, worker, sharing, stop);
                return;
            }
            runJob(*item->job, stop);
            item.reset();
        }
    }

private:
    static void waitForWork(WorkSharing::Worker& worker, const RunStop& stop) {
        if (stop.stopping()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(PollIntervalMs));
        } else {
            worker.helpOrWait(std::chrono::milliseconds(PollIntervalMs));
        }
    }

    static void helpUntilEveryWorkerHasStopped(std::atomic<uint64_t>& workersBeforeStop, WorkSharing::Worker& worker,
                                               WorkSharing& sharing, const RunStop& stop) {
        if (workersBeforeStop.fetch_sub(1) == 1) {
            // The last one: the others need not wait out their poll.
            sharing.wakeIdle();
            return;
        }
        worker.enterIdle();
        while (workersBeforeStop.load() > 0 && !stop.stopping()) {
            worker.helpOrWait(std::chrono::milliseconds(PollIntervalMs));
        }
        worker.leaveIdle();
    }

    // A job records its own failures; whatever still escapes it (a failure
    // while logging, or an exception of no standard type) is recorded here,
    // because an exception leaving a thread would abort the whole process
    // before the driver could report the failure and clean up.
    static void runJob(Job& job, RunStop& stop) {
        try {
            job(stop);
        } catch (const std::exception& e) {
            recordEscapedFailure(e.what(), stop);
        } catch (...) {
            recordEscapedFailure("Tile job failed with an unknown error", stop);
        }
    }

    static void recordEscapedFailure(const char* message, RunStop& stop) noexcept {
        stop.fail();
        try {
            Logger::error(message);
        } catch (...) {
            // Nothing more can be reported; the stop state already ends the run.
        }
    }
};

} // namespace lumora
