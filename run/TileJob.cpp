#include "run/TileJob.h"

#include "common/utils/logger.h"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>
#include <utility>

namespace lumora {

std::atomic<bool> TileJob::terminate{false};

TileJob::TileJob(std::string tile, std::string batch, std::string jobName)
    : tile(std::move(tile)), batch(std::move(batch)), jobName(std::move(jobName)) {}

TileJob::TileJob(std::string tile, std::string batch) : tile(std::move(tile)), batch(std::move(batch)) {}

void TileJob::execute() {
    if (jobName.empty()) {
        run();
        return;
    }
    try {
        run();
    } catch (const std::exception& e) {
        throw std::runtime_error(fmt::format("{} failed {} {} because {}", jobName, tile, batch, e.what()));
    }
}

void TileJob::operator()() {
    if (terminate.load()) {
        return;
    }
    try {
        execute();
    } catch (const std::exception& e) {
        Logger::error(e.what());
        terminate.store(true, std::memory_order_seq_cst);
    }
}

} // namespace lumora
