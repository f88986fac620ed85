#pragma once

#include <string>

namespace lumora {

class RunStop;

// One unit of per-tile work run by the worker pool. A job supplies its work
// as run(); the pool calls it through operator(), which turns a failure into
// the run's stop state (RunStop, held by the run's concurrency) so that a
// failed run drains its queue quickly instead of running every remaining job.
class TileJob {
public:
    // A job whose failures leave as
    // "<jobName> failed <tile> <batch> because <reason>".
    TileJob(std::string tile, std::string batch, std::string jobName);
    // A job whose failures leave with their own message.
    explicit TileJob(std::string tile, std::string batch = {});
    virtual ~TileJob() = default;

    TileJob(const TileJob&) = delete;
    TileJob& operator=(const TileJob&) = delete;

    // Runs the job's work, with its failure worded as the constructor says.
    void execute();

    // Runs execute() unless the run is already stopping (a job failed, or a
    // signal interrupted it). A standard exception is logged at error level
    // and recorded in `stop`; it never leaves this call.
    void operator()(RunStop& stop);

    // What a failed job does with its message: logs it at error level and
    // records the failure in `stop`. Also for a job's work finished on
    // another thread.
    static void recordFailure(RunStop& stop, const std::string& message);

    const std::string& getTile() const { return tile; }

protected:
    virtual void run() = 0;

    // A failure's reason worded as the constructor says.
    std::string failureMessage(const std::string& reason) const;

    std::string tile;
    std::string batch;

private:
    std::string jobName; // empty: failures leave unchanged
};

} // namespace lumora
