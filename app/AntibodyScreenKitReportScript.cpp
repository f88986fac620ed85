#include "app/AntibodyScreenKitReportScript.h"

#include "app/FileVersions.h"
#include "app/ReportTool.h"
#include "common/utils/logger.h"
#include "report_scripts/antibody_screen_kit_script.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

const std::string AntibodyScreenKitReportScript::REPORT_FILENAME = "AntibodyScreenKitReport.csv";
const std::string AntibodyScreenKitReportScript::LOG_FILENAME = "AntibodyScreenKitReportScriptLog.log";
const std::string AntibodyScreenKitReportScript::DEFAULT_PYTHON = "python3";

AntibodyScreenKitReportScript::AntibodyScreenKitReportScript(const fs::path& inputDirectory,
                                                             const fs::path& outputDirectory,
                                                             const fs::path& tmpDirectory,
                                                             const fs::path& logsDirectory,
                                                             std::optional<fs::path> panelFile)
    : scriptPath(writePythonScriptToTempFile(tmpDirectory)), inputDirectory(inputDirectory),
      outputDirectory(outputDirectory), logFile(logsDirectory / LOG_FILENAME), panelFile(std::move(panelFile)) {}

AntibodyScreenKitReportScript::~AntibodyScreenKitReportScript() {
    ReportTool::removeScript(scriptPath);
}

fs::path AntibodyScreenKitReportScript::writePythonScriptToTempFile(const fs::path& tmpDirectory) const {
    return ReportTool::writeScript(tmpDirectory, ANTIBODY_SCREEN_KIT_SCRIPT_STR);
}

std::vector<std::string> AntibodyScreenKitReportScript::commandLine(const fs::path& python) const {
    std::vector<std::string> args = {
        python.string(), scriptPath.string(), inputDirectory.string(), "--table-output-dir", outputDirectory.string(),
    };
    if (panelFile) {
        args.push_back("--panel-filename");
        args.push_back(panelFile->string());
    }
    return args;
}

void AntibodyScreenKitReportScript::generateCsv(const fs::path& python) const {
    lumora::Logger::info("Executing antibody screen kit report script");
    if (ReportTool::run(commandLine(python), logFile) != 0) {
        // The script writes both files in place; the program's own version
        // record comes only after it succeeded.
        ReportTool::removeUnfinished(
            {outputDirectory / REPORT_FILENAME, FileVersions::getJsonFilename(outputDirectory)});
        throw std::runtime_error(fmt::format(
            "Failed to generate antibody screen kit report file. See log for details: {}", logFile.string()));
    }
}

void AntibodyScreenKitReportScript::generateCsv() const {
    generateCsv(DEFAULT_PYTHON);
}
