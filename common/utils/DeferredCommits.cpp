/*
 * Queues files under a mutex for one thread, started on demand, that commits them front first with
 * the mutex released, so callers don't wait for the disk. Setting finishing ends its loop only
 * once the queue is empty. A failed commit reaches the handler and the loop goes on.
 */
#include "common/utils/DeferredCommits.h"

#include "common/utils/start_thread.h"

#include <exception>

namespace lumora {

DeferredCommits::DeferredCommits(FailureHandler onFailure) : onFailure(std::move(onFailure)) {}

DeferredCommits::~DeferredCommits() {
    finish();
}

void DeferredCommits::commitLater(std::unique_ptr<StagedOutputFile> file, std::string failurePrefix) {
    Pending pending{std::move(file), std::move(failurePrefix)};
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!finishing) {
            queue.push_back(std::move(pending));
            if (!committer.joinable()) {
                committer = startThread("the thread that commits the barcode tables", [this] { commitInTurn(); });
            }
            handedOver.notify_one();
            return;
        }
    }
    commit(std::move(pending));
}

void DeferredCommits::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        finishing = true;
    }
    handedOver.notify_one();
    // False if no file was ever queued or an earlier finish() has joined, so the destructor may
    // call it again.
    if (committer.joinable()) {
        committer.join();
    }
}

void DeferredCommits::waitForAll() {
    std::unique_lock<std::mutex> lock(mutex);
    committed.wait(lock, [this] { return queue.empty() && committing == 0; });
}

void DeferredCommits::commit(Pending pending) const {
    try {
        pending.file->commit();
    } catch (const std::exception& e) {
        // The file's temporary name is removed with it; the owner learns why.
        onFailure(pending.failurePrefix + e.what());
    }
}

void DeferredCommits::commitInTurn() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        handedOver.wait(lock, [this] { return finishing || !queue.empty(); });
        if (queue.empty()) {
            return; // finishing, and nothing left
        }
        Pending next = std::move(queue.front());
        queue.pop_front();
        // Counted before unlocking: with one file queued, the queue is already empty while its
        // commit runs, and waitForAll() must not return yet.
        ++committing;
        lock.unlock();
        commit(std::move(next));
        lock.lock();
        --committing;
        committed.notify_all();
    }
}

} // namespace lumora
