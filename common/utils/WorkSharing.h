#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace lumora {

// Lets the worker pool's idle workers help the jobs still running. At the end
// of the job queue the last jobs run one thread each while the other workers
// poll an empty queue; a job stage whose work splits into independent pieces
// hands them out here, and idle workers take pieces beside the job's own
// thread. Only workers that have marked themselves idle ever take a piece, so
// while every worker has a job of its own nothing is shared and each job runs
// its pieces one after another on its own thread, as it would without help.
//
// One per run, held by the run's RunConcurrency: the jobs hand out pieces
// through it, and the pool's workers help through it.
class WorkSharing {
public:
    using Piece = std::function<void(size_t)>;

    WorkSharing() = default;
    WorkSharing(const WorkSharing&) = delete;
    WorkSharing& operator=(const WorkSharing&) = delete;

    // Runs piece(0) ... piece(count - 1), each exactly once, on the calling
    // thread and on whichever idle workers join in, and returns when all have
    // ended. A piece that fails stops the handing out of the pieces not yet
    // started; once the started ones have ended, the failure of the lowest
    // piece is rethrown as it was thrown, as if the pieces had run in order
    // on the calling thread. Pieces must not depend on each other's order.
    void runPieces(size_t count, const Piece& piece);

    // One worker thread's part in the sharing, made on that thread and used
    // by it alone.
    class Worker {
    public:
        explicit Worker(WorkSharing& sharing) : sharing(sharing) {}
        ~Worker() { leaveIdle(); }
        Worker(const Worker&) = delete;
        Worker& operator=(const Worker&) = delete;

        // Marked idle when the worker finds the job queue empty, busy again
        // when it takes a job; either may be repeated.
        void enterIdle();
        void leaveIdle();
        // For an idle worker between two polls of the job queue: runs one
        // piece of the oldest stage that has pieces left, or waits up to
        // `timeout` for one to be handed out (a wait that can end early, so
        // the queue is polled at least as often as before). Returns whether
        // it ran a piece. A worker that is not idle only waits.
        bool helpOrWait(std::chrono::milliseconds timeout);

    private:
        WorkSharing& sharing;
        bool idle = false;
    };

    // Ends every idle worker's wait at once.
    void wakeIdle();

    // Workers idle and not running a piece.
    size_t idleWorkers();

private:
    struct Stage;

    void runOne(Stage& stage, size_t index);

    std::mutex mutex;
    std::condition_variable piecesHandedOut;
    std::deque<Stage*> stages; // running stages, oldest first
    size_t idle = 0;
};

} // namespace lumora
