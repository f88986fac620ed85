#pragma once

#include "common/utils/process_utils.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

// Runs child processes in the background, at most `maxConcurrentProcesses`
// at a time. Each child's output goes to a file, the console or /dev/null,
// never to a pipe nobody reads, so a talkative child cannot stall.
class BackgroundProcessQueue {
public:
    // Called once per child, on the thread that reaps it, with its result.
    using CompletionHandler = std::function<void(const ProcessResult&)>;

    static constexpr int POLL_INTERVAL_MS = 10;

    explicit BackgroundProcessQueue(uint64_t maxConcurrentProcesses);
    // Waits for every child still running; their handlers are not called.
    ~BackgroundProcessQueue();

    BackgroundProcessQueue(const BackgroundProcessQueue&) = delete;
    BackgroundProcessQueue& operator=(const BackgroundProcessQueue&) = delete;

    // Starts the child once fewer than the maximum are running. A child that
    // cannot be started is reported to its handler by the next poll.
    void enqueueProcess(const std::vector<std::string>& args, const ProcessOptions& options,
                        CompletionHandler onExit = {});
    // Reaps the children that have finished.
    void pollAll();
    // Returns when every child has finished.
    void waitAll();

    size_t running() const { return processQueue.size(); }

private:
    struct Entry {
        std::unique_ptr<ChildProcess> child;
        CompletionHandler onExit;
    };

    uint64_t maxConcurrentProcesses;
    std::list<Entry> processQueue;
};

} // namespace lumora
