#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

// A parsed cycle mask: read name (a batch name) to the ascending 1-based
// cycles selected in that read.
using CycleMask = std::map<std::string, std::vector<int32_t>>;
using CycleMaskPtr = std::shared_ptr<CycleMask>;

} // namespace lumora
