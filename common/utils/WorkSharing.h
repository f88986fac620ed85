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
// Process-wide: the jobs and the pool know nothing of each other but this.
class WorkSharing {
public:
    using Piece = std::function<void(size_t)>;

    // Runs piece(0) ... piece(count - 1), each exactly once, on the calling
    // thread and on whichever idle workers join in, and returns when all have
    // ended. A piece that fails stops the handing out of the pieces not yet
    // started; once the started ones have ended, the failure of the lowest
    // piece is rethrown as it was thrown, as if the pieces had run in order
    // on the calling thread. Pieces must not depend on each other's order.
    static void runPieces(size_t count, const Piece& piece);

    // A worker marks itself idle when it finds the job queue empty, and busy
    // again when it takes a job.
    static void enterIdle();
    static void leaveIdle();
    // For an idle worker between two polls of the job queue: runs one piece
    // of the oldest stage that has pieces left, or waits up to `timeout` for
    // one to be handed out (a wait that can end early, so the queue is
    // polled at least as often as before). Returns whether it ran a piece.
    static bool helpOrWait(std::chrono::milliseconds timeout);

    // Ends every idle worker's wait at once.
    static void wakeIdle();

    // Workers idle and not running a piece.
    static size_t idleWorkers();

private:
    struct Stage;

    static WorkSharing& instance();
    static void runOne(Stage& stage, size_t index);

    std::mutex mutex;
    std::condition_variable piecesHandedOut;
    std::deque<Stage*> stages; // running stages, oldest first
    size_t idle = 0;
};

} // namespace lumora
