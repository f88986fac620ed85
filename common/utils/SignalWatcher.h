#pragma once

#include "common/utils/RunStop.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace lumora {

// Takes SIGINT, SIGTERM and SIGHUP for the whole program on one thread of its
// own, the async-signal-safe way: the signals are blocked in every thread
// (blockStopSignals, before any thread starts) and this thread waits for them
// with sigwait, so no code runs inside a signal handler.
//
// The first signal interrupts the run (RunStop::interrupt), so that no new job
// or step starts, and stops every child process the program started: SIGTERM
// to each child's process group, then SIGKILL to those still there after
// CHILD_STOP_GRACE. The driver then unwinds, removes what the run staged and
// exits with 128 + the signal's number. A second signal ends the program at
// once.
class SignalWatcher {
public:
    static constexpr std::chrono::milliseconds CHILD_STOP_GRACE{3000};

    // Blocks the stop signals in the calling thread; threads started from it
    // afterwards inherit the mask. main calls it first of all.
    static void blockStopSignals();

    explicit SignalWatcher(RunStop& stop);
    // Ends the watching thread; a signal arriving from then on stays pending
    // until the process exits.
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    void watch();
    // Waits out the children's grace period; false when a second signal came.
    bool waitForChildren(int& secondSignal) const;

    RunStop& stop;
    std::atomic<bool> closing{false};
    std::thread thread;
};

} // namespace lumora
