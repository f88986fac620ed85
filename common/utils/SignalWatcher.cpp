#include "common/utils/SignalWatcher.h"

#include "common/utils/logger.h"
#include "common/utils/process_utils.h"
#include "common/utils/start_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

namespace lumora {

namespace {

constexpr long CHILD_POLL_NS = 50'000'000; // 50 ms between looks at the children left

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

// The second signal: whatever the first left running is killed, and the
// program ends without unwinding. Only write(2) is used to say so, since the
// other threads may hold the logger.
[[noreturn]] void endAtOnce(int signal) {
    signalChildProcesses(SIGKILL);
    const std::string message = "Stopped at once by a second " + signalName(signal) + "\n";
    const ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    (void)ignored;
    std::_Exit(RunInterrupted(signal).exitStatus());
}

} // namespace

void SignalWatcher::blockStopSignals() {
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

SignalWatcher::SignalWatcher(RunStop& stop) : stop(stop) {
    blockStopSignals();
    thread = startThread("the thread that takes signals", [this] { watch(); });
}

SignalWatcher::~SignalWatcher() {
    closing = true;
    // A signal sent to the thread itself wakes its sigwait; `closing` tells
    // it apart from one sent to the process.
    pthread_kill(thread.native_handle(), SIGTERM);
    thread.join();
}

void SignalWatcher::watch() {
    const sigset_t signals = stopSignals();
    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    if (closing) {
        return;
    }
    stop.interrupt(signal);
    Logger::warning("Received " + signalName(signal) +
                    ": no new job starts, and the tools the run started are being stopped");
    signalChildProcesses(SIGTERM);
    int second = 0;
    if (!waitForChildren(second)) {
        if (closing) {
            return;
        }
        endAtOnce(second);
    }
    signalChildProcesses(SIGKILL);
    while (sigwait(&signals, &second) != 0) {
    }
    if (!closing) {
        endAtOnce(second);
    }
}

bool SignalWatcher::waitForChildren(int& secondSignal) const {
    const sigset_t signals = stopSignals();
    const auto deadline = std::chrono::steady_clock::now() + CHILD_STOP_GRACE;
    while (runningChildProcesses() > 0 && std::chrono::steady_clock::now() < deadline) {
        const timespec poll{0, CHILD_POLL_NS};
        const int signal = sigtimedwait(&signals, nullptr, &poll);
        if (signal > 0) {
            secondSignal = signal;
            return false;
        }
    }
    return true;
}

} // namespace lumora
