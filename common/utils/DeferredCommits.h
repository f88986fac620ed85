#pragma once

#include "common/utils/StagedOutputFile.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace lumora {

// Commits finished staged files (sync, then rename) on a thread of its own,
// in the order they are handed over, so that the thread that wrote a file
// goes on with its next work instead of waiting for the disk. The data still
// reaches the disk before the final name appears, as with a commit made at
// once. finish() waits for every file handed over; so does the destructor,
// so files handed over before a failure elsewhere still get their names.
class DeferredCommits {
public:
    // Called on the committing thread with the message of a failed commit,
    // prefixed as the file's owner asked. It must not throw.
    using FailureHandler = std::function<void(const std::string& message)>;

    explicit DeferredCommits(FailureHandler onFailure);
    ~DeferredCommits();
    DeferredCommits(const DeferredCommits&) = delete;
    DeferredCommits& operator=(const DeferredCommits&) = delete;

    // Takes a file whose writer has closed it. A failure to commit it is
    // reported as `failurePrefix` followed by the commit's own message
    // ("Failed to write {final path}: {reason}"). After finish() the file is
    // committed at once, by the caller's thread.
    void commitLater(std::unique_ptr<StagedOutputFile> file, std::string failurePrefix = {});

    // Returns once every file handed over is committed or has failed, and
    // stops the committing thread. Called by the thread that owns the object.
    void finish();
    // Returns once every file handed over so far is committed or has failed;
    // the committing thread goes on taking files (a benchmark that keeps the
    // disk out of a job's time waits here between jobs).
    void waitForAll();

private:
    struct Pending {
        std::unique_ptr<StagedOutputFile> file;
        std::string failurePrefix;
    };

    void commit(Pending pending) const;
    void commitInTurn();

    FailureHandler onFailure;
    std::mutex mutex;
    std::condition_variable handedOver;
    std::condition_variable committed;
    std::deque<Pending> queue;
    size_t committing = 0; // taken from the queue and not yet committed
    bool finishing = false;
    std::thread committer; // started with the first file
};

} // namespace lumora
