#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace spdlog {
class logger;
namespace sinks {
class sink;
}
} // namespace spdlog

namespace lumora {

// Static logging functions writing through the process-wide default logger.
// Messages are written as given: callers format them first.
class Logger {
public:
    class Level {
    public:
        static constexpr int DEBUG = 1;
        static constexpr int INFO = 2;
        static constexpr int WARNING = 3;
        static constexpr int ERROR = 4;

        static const std::map<std::string, int> string2LogLevel;

        // Case-insensitive; throws "Unrecognized log level: <name>".
        static int getLogLevelFromString(const std::string& name);
    };

    static void error(const std::string& msg);
    static void warning(const std::string& msg);
    static void info(const std::string& msg);
    static void debug(const std::string& msg);
};

// The program logger: standard output and the run's log file, one fixed
// line format, every message flushed at once.
class LoggerResource {
public:
    static constexpr const char* LOGGER_NAME = "lumora_logger";
    static constexpr const char* PATTERN = "<%Y-%m-%d %H:%M:%S> [%l]: %v";

    LoggerResource(const std::filesystem::path& logFile, int level);
    ~LoggerResource();

    LoggerResource(const LoggerResource&) = delete;
    LoggerResource& operator=(const LoggerResource&) = delete;

    // Makes this logger the library's default logger for the rest of the process.
    void setGlobalLogger();
    void flush();

private:
    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
    std::shared_ptr<spdlog::logger> logger;
};

} // namespace lumora
