#include "common/remote/background_process_queue.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace lumora {

BackgroundProcessQueue::BackgroundProcessQueue(uint64_t maxProcesses)
    : maxConcurrentProcesses(maxProcesses > 0 ? maxProcesses : 1) {}

BackgroundProcessQueue::~BackgroundProcessQueue() {
    for (auto& entry : processQueue) {
        entry.child->wait();
    }
}

void BackgroundProcessQueue::enqueueProcess(const std::vector<std::string>& args, const ProcessOptions& options,
                                            CompletionHandler onExit) {
    if (options.output == ChildOutput::Capture || options.output == ChildOutput::Tee || options.alsoCapture) {
        // Piped output would need a reader while the child runs.
        throw std::invalid_argument("Background processes cannot pipe their output");
    }
    while (processQueue.size() >= maxConcurrentProcesses) {
        pollAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_INTERVAL_MS));
    }
    auto child = std::make_unique<ChildProcess>(args, options);
    processQueue.push_back(Entry{std::move(child), std::move(onExit)});
}

void BackgroundProcessQueue::pollAll() {
    for (auto it = processQueue.begin(); it != processQueue.end();) {
        const std::optional<ProcessResult> result = it->child->poll();
        if (!result) {
            ++it;
            continue;
        }
        CompletionHandler onExit = std::move(it->onExit);
        it = processQueue.erase(it);
        if (onExit) {
            onExit(*result);
        }
    }
}

void BackgroundProcessQueue::waitAll() {
    while (!processQueue.empty()) {
        pollAll();
        if (!processQueue.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(POLL_INTERVAL_MS));
        }
    }
}

} // namespace lumora
