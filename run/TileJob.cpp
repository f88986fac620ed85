/*
 * Runs one unit of tile work and turns its exceptions into a logged error plus a failure on the
 * shared RunStop. Jobs invoked after that stop return without running.
 */
#include "run/TileJob.h"

#include "common/utils/RunStop.h"
#include "common/utils/logger.h"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>
#include <utility>

namespace lumora {

TileJob::TileJob(std::string tile, std::string batch, std::string jobName)
    : tile(std::move(tile)), batch(std::move(batch)), jobName(std::move(jobName)) {}

TileJob::TileJob(std::string tile, std::string batch) : tile(std::move(tile)), batch(std::move(batch)) {}

// A named job rethrows any std::exception as a runtime_error, so its original type is lost; an
// unnamed job lets it through unchanged.
void TileJob::execute() {
    if (jobName.empty()) {
        run();
        return;
    }
    try {
        run();
    } catch (const std::exception& e) {
        throw std::runtime_error(failureMessage(e.what()));
    }
}

std::string TileJob::failureMessage(const std::string& reason) const {
    return jobName.empty() ? reason : fmt::format("{} failed {} {} because {}", jobName, tile, batch, reason);
}

void TileJob::recordFailure(RunStop& stop, const std::string& message) {
    Logger::error(message);
    stop.fail();
}

void TileJob::operator()(RunStop& stop) {
    // Checked only before starting; this code does not interrupt a job already running.
    if (stop.stopping()) {
        return;
    }
    try {
        execute();
    } catch (const std::exception& e) {
        recordFailure(stop, e.what());
    }
}

} // namespace lumora
