#pragma once

#include <cstdlib>
#include <string>

// CTest runs every benchmark with QUILLON_BENCH_QUICK=1 and one iteration, on
// tiny data, so that each one keeps building and running without costing the
// test run time. The figures of such a run mean nothing.
namespace quillon::bench {

inline bool quickMode() {
    const char* value = std::getenv("QUILLON_BENCH_QUICK");
    return value != nullptr && std::string(value) != "" && std::string(value) != "0";
}

// `full` for a measurement, `quick` in quick mode.
template <typename T>
T quickOr(T quick, T full) {
    return quickMode() ? quick : full;
}

} // namespace quillon::bench
