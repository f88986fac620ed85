#include "app/ReportTool.h"

#include "common/utils/process_utils.h"
#include "common/utils/random_utils.h"

#include <fstream>
#include <iostream>
#include <system_error>

namespace fs = std::filesystem;

fs::path ReportTool::writeScript(const fs::path& tmpDirectory, std::string_view text) {
    const fs::path scriptPath = tmpDirectory / lumora::random_string(SCRIPT_NAME_LENGTH);
    std::ofstream file(scriptPath, std::ios::out | std::ios::trunc | std::ios::binary);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    return scriptPath;
}

void ReportTool::removeScript(const fs::path& scriptPath) noexcept {
    std::error_code ignored;
    fs::remove(scriptPath, ignored);
}

void ReportTool::removeUnfinished(const std::vector<fs::path>& outputs) noexcept {
    for (const fs::path& output : outputs) {
        std::error_code ignored;
        fs::remove_all(output, ignored);
    }
}

int ReportTool::run(const std::vector<std::string>& args, const fs::path& logFile,
                    const std::vector<std::pair<std::string, std::string>>& environment) {
    lumora::ProcessOptions options;
    options.environment = environment;
    options.output = lumora::ChildOutput::Tee;
    options.mergeStderr = true;
    options.outputFile = logFile;
    const lumora::ProcessResult result = lumora::runProcess(args, options);
    if (!result.startError.empty()) {
        const std::string line = result.startError + "\n";
        std::ofstream(logFile, std::ios::out | std::ios::trunc) << line;
        std::cout << line << std::flush;
    }
    return result.exitStatus;
}
