#include "common/utils/logger.h"

#include "common/utils/string_utils.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <stdexcept>

namespace lumora {

const std::map<std::string, int> Logger::Level::string2LogLevel = {
    {"debug", Logger::Level::DEBUG},
    {"info", Logger::Level::INFO},
    {"warning", Logger::Level::WARNING},
    {"error", Logger::Level::ERROR},
};

int Logger::Level::getLogLevelFromString(const std::string& name) {
    const auto found = string2LogLevel.find(to_lower(name));
    if (found == string2LogLevel.end()) {
        throw std::runtime_error("Unrecognized log level: " + name);
    }
    return found->second;
}

namespace {
void logThroughDefault(spdlog::level::level_enum level, const std::string& msg) {
    // The string_view overload writes the message as it is, without formatting.
    spdlog::default_logger_raw()->log(spdlog::source_loc{}, level, spdlog::string_view_t(msg));
}
} // namespace

void Logger::error(const std::string& msg) {
    logThroughDefault(spdlog::level::err, msg);
}
void Logger::warning(const std::string& msg) {
    logThroughDefault(spdlog::level::warn, msg);
}
void Logger::info(const std::string& msg) {
    logThroughDefault(spdlog::level::info, msg);
}
void Logger::debug(const std::string& msg) {
    logThroughDefault(spdlog::level::debug, msg);
}

LoggerResource::LoggerResource(const std::filesystem::path& logFile, int level) {
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(logFile.string(), false));
    logger = std::make_shared<spdlog::logger>(LOGGER_NAME, sinks.begin(), sinks.end());
    logger->flush_on(spdlog::level::trace);
    logger->set_level(static_cast<spdlog::level::level_enum>(level));
    logger->set_pattern(PATTERN, spdlog::pattern_time_type::local);
}

LoggerResource::~LoggerResource() = default;

void LoggerResource::setGlobalLogger() {
    spdlog::set_default_logger(logger);
}

void LoggerResource::flush() {
    for (auto& sink : sinks) {
        sink->flush();
    }
}

} // namespace lumora
