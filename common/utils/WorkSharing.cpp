#include "common/utils/WorkSharing.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace lumora {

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

void WorkSharing::runPieces(size_t count, const Piece& piece) {
    if (count == 0) {
        return;
    }
    Stage stage(piece, count);
    const bool shared = count > 1;
    if (shared) {
        bool anyIdle = false;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stages.push_back(&stage);
            anyIdle = idle > 0;
        }
        if (anyIdle) {
            piecesHandedOut.notify_all();
        }
    }
    while (true) {
        size_t index = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (stage.next == stage.count) {
                break;
            }
            index = stage.next++;
            ++stage.running;
        }
        runOne(stage, index);
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (shared) {
            stages.erase(std::find(stages.begin(), stages.end(), &stage));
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
    const std::lock_guard<std::mutex> lock(mutex);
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

void WorkSharing::Worker::enterIdle() {
    if (idle) {
        return;
    }
    idle = true;
    const std::lock_guard<std::mutex> lock(sharing.mutex);
    ++sharing.idle;
}

void WorkSharing::Worker::leaveIdle() {
    if (!idle) {
        return;
    }
    idle = false;
    const std::lock_guard<std::mutex> lock(sharing.mutex);
    --sharing.idle;
}

bool WorkSharing::Worker::helpOrWait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(sharing.mutex);
    const auto open = std::find_if(sharing.stages.begin(), sharing.stages.end(),
                                   [](const Stage* stage) { return stage->next < stage->count; });
    if (!idle || open == sharing.stages.end()) {
        sharing.piecesHandedOut.wait_for(lock, timeout);
        return false;
    }
    Stage& stage = **open;
    const size_t index = stage.next++;
    ++stage.running;
    --sharing.idle;
    lock.unlock();
    sharing.runOne(stage, index);
    lock.lock();
    ++sharing.idle;
    return true;
}

void WorkSharing::wakeIdle() {
    piecesHandedOut.notify_all();
}

size_t WorkSharing::idleWorkers() {
    const std::lock_guard<std::mutex> lock(mutex);
    return idle;
}

} // namespace lumora
