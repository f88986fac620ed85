#include "common/utils/WorkSharing.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace lumora {

namespace {
// Whether this thread is a worker that has marked itself idle.
thread_local bool threadIsIdle = false;
} // namespace

// One call of runPieces, on its caller's stack. Its fields are guarded by the
// facility's mutex.
struct WorkSharing::Stage {
    Stage(const Piece& piece, size_t count) : piece(piece), count(count) {}

    const Piece& piece;
    const size_t count;
    size_t next = 0;    // the first piece not yet handed out
    size_t running = 0; // pieces handed out and not yet ended
    size_t failedPiece = std::numeric_limits<size_t>::max();
    std::exception_ptr failure; // of failedPiece
    std::condition_variable allEnded;
};

WorkSharing& WorkSharing::instance() {
    // Never destroyed, so that a worker still running during exit finds it.
    static WorkSharing* const sharing = new WorkSharing;
    return *sharing;
}

void WorkSharing::runPieces(size_t count, const Piece& piece) {
    if (count == 0) {
        return;
    }
    WorkSharing& self = instance();
    Stage stage(piece, count);
    const bool shared = count > 1;
    if (shared) {
        bool anyIdle = false;
        {
            const std::lock_guard<std::mutex> lock(self.mutex);
            self.stages.push_back(&stage);
            anyIdle = self.idle > 0;
        }
        if (anyIdle) {
            self.piecesHandedOut.notify_all();
        }
    }
    while (true) {
        size_t index = 0;
        {
            const std::lock_guard<std::mutex> lock(self.mutex);
            if (stage.next == stage.count) {
                break;
            }
            index = stage.next++;
            ++stage.running;
        }
        runOne(stage, index);
    }
    {
        std::unique_lock<std::mutex> lock(self.mutex);
        if (shared) {
            self.stages.erase(std::find(self.stages.begin(), self.stages.end(), &stage));
        }
        // Helpers still running pieces use the stage and what the caller's
        // pieces refer to.
        stage.allEnded.wait(lock, [&stage] { return stage.running == 0; });
    }
    if (stage.failure) {
        std::rethrow_exception(stage.failure);
    }
}

void WorkSharing::runOne(Stage& stage, size_t index) {
    std::exception_ptr failure;
    try {
        stage.piece(index);
    } catch (...) {
        failure = std::current_exception();
    }
    WorkSharing& self = instance();
    const std::lock_guard<std::mutex> lock(self.mutex);
    if (failure) {
        // The run is failing: pieces not started are not started, as they
        // would not have been after a failure on one thread.
        stage.next = stage.count;
        if (index < stage.failedPiece) {
            stage.failedPiece = index;
            // Moved, not copied: once the caller has it, no other thread
            // may hold a reference (an exception's last holder destroys it).
            stage.failure = std::move(failure);
        }
        failure = nullptr;
    }
    if (--stage.running == 0) {
        // Under the lock: once it is released the caller may return and
        // the stage be gone.
        stage.allEnded.notify_all();
    }
}

void WorkSharing::enterIdle() {
    if (threadIsIdle) {
        return;
    }
    threadIsIdle = true;
    WorkSharing& self = instance();
    const std::lock_guard<std::mutex> lock(self.mutex);
    ++self.idle;
}

void WorkSharing::leaveIdle() {
    if (!threadIsIdle) {
        return;
    }
    threadIsIdle = false;
    WorkSharing& self = instance();
    const std::lock_guard<std::mutex> lock(self.mutex);
    --self.idle;
}

bool WorkSharing::helpOrWait(std::chrono::milliseconds timeout) {
    WorkSharing& self = instance();
    std::unique_lock<std::mutex> lock(self.mutex);
    const auto open = std::find_if(self.stages.begin(), self.stages.end(),
                                   [](const Stage* stage) { return stage->next < stage->count; });
    if (!threadIsIdle || open == self.stages.end()) {
        self.piecesHandedOut.wait_for(lock, timeout);
        return false;
    }
    Stage& stage = **open;
    const size_t index = stage.next++;
    ++stage.running;
    --self.idle;
    lock.unlock();
    runOne(stage, index);
    lock.lock();
    ++self.idle;
    return true;
}

void WorkSharing::wakeIdle() {
    instance().piecesHandedOut.notify_all();
}

size_t WorkSharing::idleWorkers() {
    WorkSharing& self = instance();
    const std::lock_guard<std::mutex> lock(self.mutex);
    return self.idle;
}

} // namespace lumora
