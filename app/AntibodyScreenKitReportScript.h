#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Runs the antibody screen kit report script, which summarises the per-cell
// table of an antibody screening run per well into
// `AntibodyScreenKitReport.csv` and records that file's version in
// `Versions.json`.
class AntibodyScreenKitReportScript {
public:
    static const std::string REPORT_FILENAME;
    static const std::string LOG_FILENAME;
    static const std::string DEFAULT_PYTHON;

    AntibodyScreenKitReportScript(const std::filesystem::path& inputDirectory,
                                  const std::filesystem::path& outputDirectory,
                                  const std::filesystem::path& tmpDirectory, const std::filesystem::path& logsDirectory,
                                  std::optional<std::filesystem::path> panelFile);
    ~AntibodyScreenKitReportScript();

    AntibodyScreenKitReportScript(const AntibodyScreenKitReportScript&) = delete;
    AntibodyScreenKitReportScript& operator=(const AntibodyScreenKitReportScript&) = delete;

    std::filesystem::path writePythonScriptToTempFile(const std::filesystem::path& tmpDirectory) const;

    // Throws when the script ends with a non-zero status, after removing the
    // files it had begun.
    void generateCsv(const std::filesystem::path& python) const;
    // The same with "python3" found through the PATH.
    void generateCsv() const;

    std::vector<std::string> commandLine(const std::filesystem::path& python) const;

    const std::filesystem::path& getScriptPath() const { return scriptPath; }
    const std::filesystem::path& getLogFile() const { return logFile; }

private:
    std::filesystem::path scriptPath;
    std::filesystem::path inputDirectory;
    std::filesystem::path outputDirectory;
    std::filesystem::path logFile;
    std::optional<std::filesystem::path> panelFile;
};
