#include "app/VizScript.h"

#include "app/OptionsParser.h"
#include "app/ReportTool.h"
#include "common/utils/logger.h"
#include "report_scripts/visualization_script.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

const std::string VizScript::LOG_FILENAME = "Visualization.log";

namespace {
constexpr uint64_t PROCESSES_PER_PYRAMID_PROCESS = 4;
// The instrument writes its own analysis outputs here; a visualization-only
// run shows those instead of this program's.
const fs::path INSTRUMENT_CYTOPROFILING_DIR = fs::path("Cytoprofiling") / "Instrument";
const std::string INTERNAL_LAYERS_FLAG = "-d";
} // namespace

VizScript::VizScript(const fs::path& inputDirectory, const fs::path& outputDirectory, const fs::path& tmpDirectory,
                     const fs::path& logsDirectory)
    : scriptPath(writePythonScriptToTempFile(tmpDirectory)), inputDirectory(inputDirectory),
      outputDirectory(outputDirectory), logFile(logsDirectory / LOG_FILENAME) {}

VizScript::~VizScript() {
    ReportTool::removeScript(scriptPath);
}

fs::path VizScript::writePythonScriptToTempFile(const fs::path& tmpDirectory) const {
    return ReportTool::writeScript(tmpDirectory, SCRIPT_STR);
}

uint64_t VizScript::pyramidProcesses(uint64_t processes) {
    return processes < PROCESSES_PER_PYRAMID_PROCESS ? 1 : processes / PROCESSES_PER_PYRAMID_PROCESS;
}

std::vector<std::string> VizScript::commandLine(bool visualizationOnly, uint64_t processes,
                                                const fs::path& python) const {
    const fs::path cytoprofilingDirectory =
        visualizationOnly ? inputDirectory / INSTRUMENT_CYTOPROFILING_DIR : outputDirectory;
    std::vector<std::string> args = {
        python.string(),
        scriptPath.string(),
        inputDirectory.string(),
        (outputDirectory / OUTPUT_DIRECTORY).string(),
        "--cytoprofiling-dir",
        cytoprofilingDirectory.string(),
        "--analysis-dir",
        outputDirectory.string(),
        "--processes",
        std::to_string(processes),
        "--transcript-processes",
        std::to_string(processes),
        "--zarr-processes",
        std::to_string(pyramidProcesses(processes)),
    };
    if (OptionsParser::INTERNAL_BUILD) {
        args.push_back(INTERNAL_LAYERS_FLAG);
    }
    return args;
}

void VizScript::generateViz(bool visualizationOnly, uint64_t processes, const fs::path& python) const {
    lumora::Logger::info("Executing visualization preprocessing script");
    if (ReportTool::run(commandLine(visualizationOnly, processes, python), logFile) == 0) {
        return;
    }
    // What a failed or stopped script wrote is no visualization.
    ReportTool::removeUnfinished({outputDirectory / OUTPUT_DIRECTORY});
    const std::string message =
        fmt::format("Failed to generate visualization files. See log for details: {}", logFile.string());
    if (visualizationOnly) {
        throw std::runtime_error(message);
    }
    lumora::Logger::warning(message);
}
