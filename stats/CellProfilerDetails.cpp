#include "stats/CellProfilerDetails.h"

int32_t CellProfilerDetails::columnCount(const std::string& batch, const std::string& target) const {
    const auto targets = columnCounts.find(batch);
    if (targets == columnCounts.end()) {
        return 0;
    }
    const auto count = targets->second.find(target);
    return count == targets->second.end() ? 0 : count->second;
}
