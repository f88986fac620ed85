#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

namespace lumora {

// What a shell reports for a process ended by a signal: this plus its number.
constexpr int SIGNAL_EXIT_OFFSET = 128;

// Why a run stops before its end: a tile job that failed, or a signal from
// outside (SIGINT, SIGTERM, SIGHUP). Made by the driver before anything of
// the run and handed to the run's concurrency, so that the worker pool, the
// jobs and the driver all read the one state; set from any thread, and never
// cleared.
class RunStop {
public:
    RunStop() = default;
    RunStop(const RunStop&) = delete;
    RunStop& operator=(const RunStop&) = delete;

    // A job failed: every job taken from the queue afterwards is skipped.
    void fail() noexcept { jobFailed.store(true); }
    // A signal asked the run to stop; the first one is kept.
    void interrupt(int signal) noexcept;

    // No new job starts once this is true.
    bool stopping() const noexcept { return jobFailed.load() || interruptedBy() != 0; }
    bool failed() const noexcept { return jobFailed.load(); }
    // The signal that interrupted the run, 0 when none did.
    int interruptedBy() const noexcept { return signalNumber.load(); }

    // Throws RunInterrupted once a signal has interrupted the run: called by
    // the driver between its steps, so that nothing is started after it.
    void throwIfInterrupted() const;

private:
    std::atomic<bool> jobFailed{false};
    std::atomic<int> signalNumber{0};
};

// The run was interrupted by `signal`; its exit status is 128 + `signal`.
class RunInterrupted : public std::runtime_error {
public:
    explicit RunInterrupted(int signal);
    int signal() const noexcept { return signalNumber; }
    int exitStatus() const noexcept;

private:
    int signalNumber;
};

// "SIGINT", "SIGTERM", "SIGHUP", else "signal <n>".
std::string signalName(int signal);

} // namespace lumora
