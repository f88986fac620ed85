/*
 * Records the first signal that interrupts a run and turns it into an exception carrying the
 * signal's name and exit status.
 */
#include "common/utils/RunStop.h"

#include <csignal>

namespace lumora {

void RunStop::interrupt(int signal) noexcept {
    int none = 0;
    // Swaps only while the stored number is 0: after SIGINT (2), a later SIGTERM (15) fails the
    // exchange and 2 stays.
    signalNumber.compare_exchange_strong(none, signal);
}

void RunStop::throwIfInterrupted() const {
    const int signal = interruptedBy();
    if (signal != 0) {
        throw RunInterrupted(signal);
    }
}

RunInterrupted::RunInterrupted(int signal)
    : std::runtime_error("Run interrupted by " + signalName(signal)), signalNumber(signal) {}

int RunInterrupted::exitStatus() const noexcept {
    return SIGNAL_EXIT_OFFSET + signalNumber;
}

std::string signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace lumora
