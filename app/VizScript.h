#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Runs the visualization preprocessing script, which lays the run's images,
// polonies and cells out for the viewer under "visualization" in the output
// directory.
class VizScript {
public:
    static const std::string LOG_FILENAME;
    // Below the output directory: the script's whole output.
    static constexpr const char* OUTPUT_DIRECTORY = "visualization";

    VizScript(const std::filesystem::path& inputDirectory, const std::filesystem::path& outputDirectory,
              const std::filesystem::path& tmpDirectory, const std::filesystem::path& logsDirectory);
    ~VizScript();

    VizScript(const VizScript&) = delete;
    VizScript& operator=(const VizScript&) = delete;

    std::filesystem::path writePythonScriptToTempFile(const std::filesystem::path& tmpDirectory) const;

    // A failed script ends a visualization-only run; otherwise it is a
    // warning. Either way what it wrote is removed.
    void generateViz(bool visualizationOnly, uint64_t processes, const std::filesystem::path& python) const;

    // The script's argument vector; no shell is involved, so paths reach it
    // unchanged whatever characters they hold.
    std::vector<std::string> commandLine(bool visualizationOnly, uint64_t processes,
                                         const std::filesystem::path& python) const;

    // The image pyramids run with a quarter of the processes, at least one.
    static uint64_t pyramidProcesses(uint64_t processes);

    const std::filesystem::path& getScriptPath() const { return scriptPath; }
    const std::filesystem::path& getLogFile() const { return logFile; }

private:
    std::filesystem::path scriptPath;
    std::filesystem::path inputDirectory;
    std::filesystem::path outputDirectory;
    std::filesystem::path logFile;
};
