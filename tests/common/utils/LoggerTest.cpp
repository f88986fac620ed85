#include "common/utils/logger.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <regex>

using namespace lumora;

TEST(LoggerTest, LevelNames) {
    EXPECT_EQ(Logger::Level::getLogLevelFromString("Warning"), Logger::Level::WARNING);
    EXPECT_EQ(Logger::Level::getLogLevelFromString("INFO"), Logger::Level::INFO);
    EXPECT_EQ(Logger::Level::getLogLevelFromString("debug"), Logger::Level::DEBUG);
    EXPECT_EQ(Logger::Level::getLogLevelFromString("error"), Logger::Level::ERROR);
    try {
        Logger::Level::getLogLevelFromString("Verbose");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unrecognized log level: Verbose");
    }
}

TEST(LoggerTest, WritesFormattedLinesToConsoleAndFileAndAppends) {
    quillon::test::TempDir dir;
    const auto logFile = dir / "Quillon.log";
    quillon::test::writeFile(logFile, "earlier line\n");
    auto previous = spdlog::default_logger();
    testing::internal::CaptureStdout();
    {
        LoggerResource resource(logFile, Logger::Level::WARNING);
        resource.setGlobalLogger();
        Logger::info("dropped");
        Logger::warning("kept {} %s %d");
        Logger::error("failure");
    }
    // The default logger outlives the resource.
    Logger::error("after");
    const std::string console = testing::internal::GetCapturedStdout();
    spdlog::set_default_logger(previous);

    const std::string file = quillon::test::readFile(logFile);
    const std::regex expected("earlier line\n"
                              "<\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}> \\[warning\\]: kept \\{\\} %s %d\n"
                              "<[^>]+> \\[error\\]: failure\n"
                              "<[^>]+> \\[error\\]: after\n");
    EXPECT_TRUE(std::regex_match(file, expected)) << file;
    EXPECT_EQ(console.find("dropped"), std::string::npos);
    EXPECT_NE(console.find("[warning]: kept {} %s %d\n"), std::string::npos) << console;
    EXPECT_NE(console.find("[error]: after\n"), std::string::npos);
}
