/*
 * Runs bowtie and samtools as one pipeline that turns a read file and an index into a BAM file.
 * The constructor makes the scratch directory, each run adds one randomly named file to it, and
 * the destructor removes the directory, so a caller must finish with a returned BAM path while the
 * aligner is alive. Runs share nothing but that directory and the two executable paths.
 */
#include "jobs/OpsAligner.h"

#include "common/utils/file_utils.h"
#include "common/utils/logger.h"
#include "common/utils/random_utils.h"
#include "jobs/OpsToolRun.h"

#include <fmt/format.h>

namespace {
constexpr int SCRATCH_ID_BYTES = 3; // six hexadecimal digits
}

OpsAligner::OpsAligner(std::filesystem::path alignDirectory, std::filesystem::path bowtieExecutable,
                       std::filesystem::path samtoolsExecutable)
    : alignDirectory(std::move(alignDirectory)), bowtieExecutable(std::move(bowtieExecutable)),
      samtoolsExecutable(std::move(samtoolsExecutable)) {
    // The member is named through this-> because the parameter of the same name has been moved
    // from.
    std::filesystem::create_directories(this->alignDirectory);
}

OpsAligner::~OpsAligner() {
    lumora::removeScratchDirectory(alignDirectory);
}

std::pair<bool, std::filesystem::path> OpsAligner::runBowtie1(const std::filesystem::path& readFile,
                                                              const std::filesystem::path& indexPrefix,
                                                              const BowtieOpts& options,
                                                              const std::filesystem::path& logFile) const {
    // A random name for each run keeps the results of several sites apart in the one directory.
    const std::filesystem::path bamFile = alignDirectory / (lumora::generateUUID(SCRATCH_ID_BYTES) + ".bam");

    // bowtie streams its SAM straight into samtools, so that no tile's
    // alignments ever sit in the scratch directory as text.
    lumora::PipelineStage bowtie;
    bowtie.args = {
        bowtieExecutable.string(), "--sam",          "--best", "-v", std::to_string(options.mismatches), "-x",
        indexPrefix.string(),      readFile.string()};
    bowtie.options.environment = {{"LC_ALL", "C"}};
    bowtie.options.errorFile = logFile;
    lumora::PipelineStage samtools;
    // The lone dash makes samtools read its standard input, which is bowtie's output.
    samtools.args = {samtoolsExecutable.string(), "view", "-bS", "-"};
    samtools.options.output = lumora::ChildOutput::File;
    samtools.options.outputFile = bamFile;
    lumora::Logger::debug(fmt::format("bowtie command:\nLC_ALL=C {}{} | {} > {}", OpsToolRun::commandText(bowtie.args),
                                      logFile.empty() ? "" : " 2> " + OpsToolRun::commandText({logFile.string()}),
                                      OpsToolRun::commandText(samtools.args),
                                      OpsToolRun::commandText({bamFile.string()})));
    OpsToolRun::runPipeline({bowtie, samtools}, "bowtie");
    return {true, bamFile};
}
