#include "jobs/Plinth.h"

#include "common/utils/file_utils.h"
#include "common/utils/logger.h"
#include "common/utils/random_utils.h"
#include "jobs/OpsToolRun.h"

#include <fmt/format.h>

namespace {
constexpr int RUN_DIRECTORY_ID_BYTES = 3; // six hexadecimal digits
}

std::filesystem::path PthOutput::getFastq(const std::string& well, const std::string& batch) const {
    return outputDirectory / fmt::format("Samples/Well{}/{}_{}_R1.fastq.gz", well, well, batch);
}

std::filesystem::path PthOutput::getLog() const {
    return outputDirectory / "info/Plinth.log";
}

Plinth::Plinth(std::filesystem::path outputDirectory, std::filesystem::path executable)
    : executable(std::move(executable)), outputDirectory(std::move(outputDirectory)) {
    std::filesystem::create_directories(this->outputDirectory);
}

Plinth::~Plinth() {
    lumora::removeScratchDirectory(outputDirectory);
}

PthOutput Plinth::run(const std::filesystem::path& runDirectory, const std::vector<std::string>& arguments,
                      bool saveLogs) const {
    // The tool makes its output directory itself.
    const PthOutput output{true, outputDirectory / lumora::generateUUID(RUN_DIRECTORY_ID_BYTES)};
    std::vector<std::string> command{executable.string(), runDirectory.string(), output.outputDirectory.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    lumora::Logger::debug(fmt::format("plinth command: {}", OpsToolRun::commandText(command)));

    lumora::ProcessOptions options;
    if (saveLogs) {
        options.output = lumora::ChildOutput::Discard;
        options.discardStderr = true;
    }
    OpsToolRun::run(command, options, "plinth");
    return output;
}
