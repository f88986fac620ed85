#pragma once

#include <string>
#include <string_view>
#include <vector>

// The tool's console output. The level and the tracing switch are process-wide
// and keep their values between calls of the tool.
namespace kestrel::runcommon {

enum LogLevel : int { LEVEL_DEBUG = 0, LEVEL_ERROR = 1, LEVEL_QUIET = 2 };

// Console level: 0 debug, 1 error, 2 quiet.
extern int GLevel;
// Tracing of process steps on standard error.
extern bool Verbose;

// Prints the text and a line feed on standard output, blue for level 0 and red
// for level 1 where the console supports colour, unless the console level hides it.
void Log(int level, std::string_view text);
// Log of each text in turn, with one flush at the end.
void LogLines(int level, const std::vector<std::string_view>& texts);

// With Verbose on, one line on standard error: local date and time, then the text.
void LogIfVerbose(std::string_view text);

// The process's standard log: one line on standard error, local date and time
// ("YYYY/MM/DD hh:mm:ss "), then the text; a line feed is added when missing.
void StandardLog(std::string_view text);

// "debug" 0, "error" 1, "quiet" 2 (any case); any other word is reported and gives 0.
int GetLogLevel(std::string_view word);

} // namespace kestrel::runcommon
