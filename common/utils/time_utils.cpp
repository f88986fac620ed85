#include "common/utils/time_utils.h"

#include "common/utils/format_utils.h"

#include <stdexcept>

namespace lumora {

std::string nanosec_to_timestr(uint64_t nanosec) {
    double rest = static_cast<double>(nanosec);
    const int hr = static_cast<int>(rest / NANOSEC_PER_HR);
    rest -= hr * NANOSEC_PER_HR;
    const int min = static_cast<int>(rest / NANOSEC_PER_MIN);
    rest -= min * NANOSEC_PER_MIN;
    const int sec = static_cast<int>(rest / NANOSEC_PER_SEC);
    rest -= sec * NANOSEC_PER_SEC;
    const int ms = static_cast<int>(rest / NANOSEC_PER_MS);
    if (hr != 0) {
        return string_format("%dh%dm%d.%03ds", hr, min, sec, ms);
    }
    if (min != 0) {
        return string_format("%dm%d.%03ds", min, sec, ms);
    }
    return string_format("%d.%03ds", sec, ms);
}

void Stopwatch::start(const std::string& name) {
    startTimes[name] = std::chrono::steady_clock::now();
}

void Stopwatch::stop(const std::string& name) {
    const auto found = startTimes.find(name);
    if (found == startTimes.end()) {
        throw std::runtime_error("No timer exists named " + name);
    }
    const auto elapsed = std::chrono::steady_clock::now() - found->second;
    durations[name] = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

std::string Stopwatch::durationString(const std::string& name) const {
    const auto found = durations.find(name);
    if (found == durations.end()) {
        throw std::runtime_error("No timer completed named " + name);
    }
    return nanosec_to_timestr(found->second);
}

} // namespace lumora
