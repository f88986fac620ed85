#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace lumora {

constexpr double NANOSEC_PER_HR = 3.6e12;
constexpr double NANOSEC_PER_MIN = 6e10;
constexpr double NANOSEC_PER_SEC = 1e9;
constexpr double NANOSEC_PER_MS = 1e6;

// "1h2m3.004s", "1m1.500s" or "0.000s".
std::string nanosec_to_timestr(uint64_t nanosec);

// Named timers on the monotonic clock.
class Stopwatch {
public:
    void start(const std::string& name);
    void stop(const std::string& name);
    std::string durationString(const std::string& name) const;
    ~Stopwatch() = default;

private:
    std::map<std::string, std::chrono::steady_clock::time_point> startTimes;
    std::map<std::string, uint64_t> durations;
};

} // namespace lumora
