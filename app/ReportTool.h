#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the report runners (visualization script, antibody screen kit report
// script, MultiQC) share: their scripts are written from the program's
// built-in text into the private temporary directory, and the tools run
// from an argument vector with their combined output copied to the console
// and to a log file.
class ReportTool {
public:
    static constexpr size_t SCRIPT_NAME_LENGTH = 10;

    // Writes the text to a new randomly named file in `tmpDirectory`,
    // truncating any earlier file, and returns its path. A failed write is
    // not reported here: running the script then fails.
    static std::filesystem::path writeScript(const std::filesystem::path& tmpDirectory, std::string_view text);

    // Deletes a written script; errors are ignored because this runs from
    // destructors.
    static void removeScript(const std::filesystem::path& scriptPath) noexcept;

    // Runs the tool and returns its exit status. A tool that cannot be
    // started (no such interpreter or program) gets a non-zero status and its
    // reason written where the tool's output would have gone, so that the
    // log named in the failure message explains it.
    static int run(const std::vector<std::string>& args, const std::filesystem::path& logFile,
                   const std::vector<std::pair<std::string, std::string>>& environment = {});

    // Removes what a tool that failed (or was stopped) had begun to write in
    // place, so that no half-written file passes for a finished one; errors
    // are ignored, the tool's failure is what is reported.
    static void removeUnfinished(const std::vector<std::filesystem::path>& outputs) noexcept;
};
