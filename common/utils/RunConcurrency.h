#pragma once

#include "common/utils/DeferredCommits.h"
#include "common/utils/RunStop.h"
#include "common/utils/WorkSharing.h"
#include "common/utils/buffer_pool.h"
#include "common/utils/side_by_side.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <mutex>
#include <vector>

namespace lumora {

// Everything a run does side by side, made once by the stage that owns the
// run and handed down to whatever runs work beside the caller: the worker
// count (`-j`), the run's stop state, the sharing of a job's pieces with idle
// workers (the worker pool, made from this, lets its workers help through
// it), side-by-side helper threads bounded by the worker count, the
// committer of the barcode tables and the buffer pools. Nothing of it is
// process-wide: code outside a run (tests, benchmarks) makes its own.
class RunConcurrency {
public:
    // `stop`: the run's stop state, which the driver made before the run so
    // that a signal can reach it; it outlives this. `onCommitFailure`: told,
    // on the committer's thread, of a table that could not be committed.
    RunConcurrency(size_t workers, RunStop& stop, DeferredCommits::FailureHandler onCommitFailure)
        : workerCount(workers), runStop(stop), pools(workers), tableCommits(std::move(onCommitFailure)) {}
    RunConcurrency(const RunConcurrency&) = delete;
    RunConcurrency& operator=(const RunConcurrency&) = delete;

    // The worker threads of the pool, as `-j` asks.
    size_t workers() const { return workerCount; }
    // Whether a job failed or a signal interrupted the run: the pool, the
    // jobs and the driver stop on it.
    RunStop& stop() const { return runStop; }
    WorkSharing& sharing() { return pieces; }
    DeferredCommits& commits() { return tableCommits; }
    BufferPools& buffers() { return pools; }

    // runSideBySide on the calling thread and as many helper threads as the
    // run has free, at most workers() threads in all: helpers are counted
    // run-wide, so that steps running side by side (the cell table's two
    // files, the statistics made beside them) share workers() - 1 helpers
    // between them instead of each taking its own. With more items than
    // threads, each thread takes every threads-th item. Every item runs, and
    // the failure of the lowest item is rethrown, as from runSideBySide.
    template <typename Work>
    void sideBySide(size_t count, const Work& work) const {
        if (count == 0) {
            return;
        }
        const HelperThreads helpers(*this, std::min(count, std::max<size_t>(1, workerCount)) - 1);
        const size_t threads = 1 + helpers.granted;
        if (threads == count) {
            runSideBySide(count, work);
            return;
        }
        std::vector<std::exception_ptr> failures(count);
        runSideBySide(threads, [&](size_t first) {
            for (size_t k = first; k < count; k += threads) {
                try {
                    work(k);
                } catch (...) {
                    failures[k] = std::current_exception();
                }
            }
        });
        for (const std::exception_ptr& failure : failures) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
    }

private:
    // Helper threads taken from the run's workers() - 1 for one sideBySide
    // call, and given back when it ends.
    struct HelperThreads {
        HelperThreads(const RunConcurrency& owner, size_t wanted) : owner(owner) {
            const std::lock_guard<std::mutex> lock(owner.helperMutex);
            const size_t free =
                owner.workerCount > 1 + owner.helpersInUse ? owner.workerCount - 1 - owner.helpersInUse : 0;
            granted = std::min(wanted, free);
            owner.helpersInUse += granted;
        }
        ~HelperThreads() {
            const std::lock_guard<std::mutex> lock(owner.helperMutex);
            owner.helpersInUse -= granted;
        }
        HelperThreads(const HelperThreads&) = delete;
        HelperThreads& operator=(const HelperThreads&) = delete;

        const RunConcurrency& owner;
        size_t granted = 0;
    };

    const size_t workerCount;
    RunStop& runStop;
    mutable std::mutex helperMutex;
    mutable size_t helpersInUse = 0;
    WorkSharing pieces;
    BufferPools pools;
    // Last, so that it is destroyed first: its destructor waits for the
    // tables still being committed.
    DeferredCommits tableCommits;
};

} // namespace lumora
