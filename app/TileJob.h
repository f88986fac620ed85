#pragma once

#include <atomic>
#include <string>

namespace lumora {

// One unit of per-tile work run by the worker pool. The pool calls a job
// through operator(), which turns a failure into the process-wide
// `terminate` flag so that a failed run drains its queue quickly instead of
// running every remaining job.
class TileJob {
public:
    // Set by the first failing job and never cleared: every job taken from
    // the queue afterwards is skipped.
    static std::atomic<bool> terminate;

    explicit TileJob(std::string tile);
    virtual ~TileJob() = default;

    TileJob(const TileJob&) = delete;
    TileJob& operator=(const TileJob&) = delete;

    virtual void execute() = 0;

    // Runs execute() unless the run is already terminating. A standard
    // exception is logged at error level and recorded in `terminate`; it
    // never leaves this call.
    void operator()();

    const std::string& getTile() const { return tile; }

protected:
    std::string tile;
};

} // namespace lumora
