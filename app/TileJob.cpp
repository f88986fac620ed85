#include "app/TileJob.h"

#include "common/utils/logger.h"

#include <exception>
#include <utility>

namespace lumora {

std::atomic<bool> TileJob::terminate{false};

TileJob::TileJob(std::string tile) : tile(std::move(tile)) {}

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
