#include "app/MultiQCWrapper.h"

#include "app/ReportTool.h"
#include "common/utils/logger.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

namespace {
// MultiQC otherwise asks an outside server for its latest version on every
// run, sending its own and the interpreter's versions; a pipeline run must
// not reach out on its own.
const std::pair<std::string, std::string> NO_VERSION_CHECK = {"MULTIQC_NO_VERSION_CHECK", "true"};
} // namespace

const std::string MultiQCWrapper::LOG_FILENAME = "MultiQCWrapper.log";
const std::string MultiQCWrapper::EXECUTABLE = "multiqc";
const std::string MultiQCWrapper::MODULE_NAME = "quillon";
const std::string MultiQCWrapper::REPORT_FILENAME = "multiqc_report.html";

MultiQCWrapper::MultiQCWrapper(const fs::path& scanDirectory, const fs::path& outputDirectory,
                               const fs::path& logsDirectory)
    : scanDirectory(scanDirectory), outputDirectory(outputDirectory), logFile(logsDirectory / LOG_FILENAME) {}

std::vector<std::string> MultiQCWrapper::commandLine() const {
    return {EXECUTABLE, "--outdir", outputDirectory.string(), "--module", MODULE_NAME, scanDirectory.string()};
}

void MultiQCWrapper::runMultiQc() const {
    lumora::Logger::info("Executing MultiQC");
    if (ReportTool::run(commandLine(), logFile, {NO_VERSION_CHECK}) != 0) {
        // MultiQC writes the report in place; one it could not finish would
        // pass for the run's report. Its output directory is given rather
        // than staged, because the report records where it was written.
        ReportTool::removeUnfinished({outputDirectory / REPORT_FILENAME});
        throw std::runtime_error(fmt::format("Failed to run MultiQC. See log for details: {}", logFile.string()));
    }
}
