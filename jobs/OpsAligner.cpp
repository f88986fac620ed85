#include "jobs/OpsAligner.h"

#include "common/utils/logger.h"
#include "common/utils/random_utils.h"
#include "jobs/OpsToolRun.h"

#include <fmt/format.h>

#include <system_error>
#include <vector>

namespace {
constexpr int SCRATCH_ID_BYTES = 3; // six hexadecimal digits
}

OpsAligner::OpsAligner(std::filesystem::path alignDirectory, std::filesystem::path bowtieExecutable,
                       std::filesystem::path samtoolsExecutable)
    : alignDirectory(std::move(alignDirectory)), bowtieExecutable(std::move(bowtieExecutable)),
      samtoolsExecutable(std::move(samtoolsExecutable)) {
    std::filesystem::create_directories(this->alignDirectory);
}

OpsAligner::~OpsAligner() {
    std::error_code error;
    std::filesystem::remove_all(alignDirectory, error);
    if (error) {
        lumora::Logger::warning(
            fmt::format("Failed to remove temporary directory {}: {}", alignDirectory.string(), error.message()));
    }
}

std::pair<bool, std::filesystem::path> OpsAligner::runBowtie1(const std::filesystem::path& readFile,
                                                              const std::filesystem::path& indexPrefix,
                                                              const BowtieOpts& options,
                                                              const std::filesystem::path& logFile) const {
    const std::string id = lumora::generateUUID(SCRATCH_ID_BYTES);
    const std::filesystem::path bamFile = alignDirectory / (id + ".bam");
    // The two stages meet in a file rather than a pipe, so that each one's
    // exit status is seen: a bowtie that dies after writing the SAM header
    // would otherwise pass for an alignment without reads.
    const std::filesystem::path samFile = alignDirectory / (id + ".sam");

    const std::vector<std::string> bowtieCommand{bowtieExecutable.string(),
                                                 "--sam",
                                                 "--best",
                                                 "-v",
                                                 std::to_string(options.mismatches),
                                                 "-x",
                                                 indexPrefix.string(),
                                                 readFile.string(),
                                                 samFile.string()};
    const std::vector<std::string> samtoolsCommand{samtoolsExecutable.string(), "view", "-bS", samFile.string()};
    lumora::Logger::debug(fmt::format("bowtie command:\nLC_ALL=C {} && {} > {}", OpsToolRun::commandText(bowtieCommand),
                                      OpsToolRun::commandText(samtoolsCommand),
                                      OpsToolRun::commandText({bamFile.string()})));

    lumora::ProcessOptions bowtieOptions;
    bowtieOptions.environment = {{"LC_ALL", "C"}};
    if (!logFile.empty()) {
        // The alignments go to the SAM file, so what bowtie prints is its report.
        bowtieOptions.output = lumora::ChildOutput::File;
        bowtieOptions.outputFile = logFile;
        bowtieOptions.mergeStderr = true;
    }
    OpsToolRun::run(bowtieCommand, bowtieOptions, "bowtie");

    lumora::ProcessOptions samtoolsOptions;
    samtoolsOptions.output = lumora::ChildOutput::File;
    samtoolsOptions.outputFile = bamFile;
    OpsToolRun::run(samtoolsCommand, samtoolsOptions, "bowtie");

    std::error_code ignored; // the SAM text goes with the scratch directory at the latest
    std::filesystem::remove(samFile, ignored);
    return {true, bamFile};
}
