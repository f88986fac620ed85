/*
 * Swaps spdlog's default logger for one that formats each message into a ring buffer, where a 65th
 * message pushes out the oldest, and puts the earlier logger back on destruction, so nested
 * captures must end in reverse order.
 */
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

namespace quillon::test {

// Routes the process-wide default logger into memory while alive; lines()
// gives the last 64 messages as "[level] message".
class LineLogCapture {
public:
    LineLogCapture()
        : previous(spdlog::default_logger()), sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
        auto logger = std::make_shared<spdlog::logger>("line_log_capture", sink);
        logger->set_level(spdlog::level::trace);
        logger->set_pattern("[%l] %v");
        spdlog::set_default_logger(logger);
    }
    ~LineLogCapture() { spdlog::set_default_logger(previous); }
    LineLogCapture(const LineLogCapture&) = delete;
    LineLogCapture& operator=(const LineLogCapture&) = delete;

    std::vector<std::string> lines() const {
        auto formatted = sink->last_formatted();
        for (auto& line : formatted) {
            // The sink's formatter ends every message with a line ending, so "[info] done\n" is
            // returned as "[info] done".
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.pop_back();
            }
        }
        return formatted;
    }

private:
    std::shared_ptr<spdlog::logger> previous;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
};

} // namespace quillon::test
