#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Runs MultiQC with this program's module over an output directory, which
// gives the run its HTML report (`multiqc_report.html` and `multiqc_data`).
class MultiQCWrapper {
public:
    static const std::string LOG_FILENAME;
    static const std::string EXECUTABLE;
    static const std::string MODULE_NAME;
    static const std::string REPORT_FILENAME;

    MultiQCWrapper(const std::filesystem::path& scanDirectory, const std::filesystem::path& outputDirectory,
                   const std::filesystem::path& logsDirectory);

    // Throws when MultiQC cannot be run or ends with a non-zero status,
    // leaving no report behind.
    void runMultiQc() const;

    std::vector<std::string> commandLine() const;

    const std::filesystem::path& getLogFile() const { return logFile; }

private:
    std::filesystem::path scanDirectory;
    std::filesystem::path outputDirectory;
    std::filesystem::path logFile;
};
