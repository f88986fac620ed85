/*
 * Writes spacers as a FASTA file and has bowtie-build index it, all below one scratch directory
 * that the constructor makes and the destructor removes. Returned paths are therefore usable only
 * while the factory lives, and the alignment has to run within that time.
 */
#include "jobs/OpsReferenceFactory.h"

#include "common/haldenfiles/spacer_manifest.h"
#include "common/utils/file_utils.h"
#include "common/utils/logger.h"
#include "common/utils/random_utils.h"
#include "jobs/OpsToolRun.h"

#include <fmt/format.h>

#include <stdexcept>

namespace {
constexpr int SCRATCH_ID_BYTES = 3; // six hexadecimal digits
constexpr const char* INDEX_PREFIX_NAME = "ops";
} // namespace

OpsReferenceFactory::OpsReferenceFactory(std::filesystem::path referenceDirectory)
    : referenceDirectory(std::move(referenceDirectory)) {
    std::filesystem::create_directories(this->referenceDirectory);
}

OpsReferenceFactory::~OpsReferenceFactory() {
    lumora::removeScratchDirectory(referenceDirectory);
}

std::filesystem::path OpsReferenceFactory::spacersToFasta(const std::vector<lumora::Spacer>& spacers) const {
    const std::filesystem::path fastaFile = referenceDirectory / (lumora::generateUUID(SCRATCH_ID_BYTES) + ".fa");
    std::string text;
    for (const lumora::Spacer& spacer : spacers) {
        // Spacer A1 with sequence ACGT becomes the two lines ">A1" and "ACGT". The name written
        // here is the reference name under which parseBam later finds the spacer.
        text += '>' + spacer.name + '\n' + spacer.sequence + '\n';
    }
    if (const auto failure = lumora::writeWholeFile(fastaFile, text)) {
        throw std::runtime_error(
            fmt::format("Failed to create fasta file {}: {}", fastaFile.string(), failure->reason()));
    }
    return fastaFile;
}

std::pair<bool, std::filesystem::path> OpsReferenceFactory::buildBowtieReference(
    const std::filesystem::path& fastaFile, const std::filesystem::path& executable,
    const std::filesystem::path& logFile) const {
    // bowtie-build writes several files that begin with the prefix, so each index gets its own
    // directory and the fixed prefix name cannot clash.
    const std::filesystem::path indexDirectory = referenceDirectory / lumora::generateUUID(SCRATCH_ID_BYTES);
    std::filesystem::create_directories(indexDirectory);
    const std::filesystem::path indexPrefix = indexDirectory / INDEX_PREFIX_NAME;

    const std::vector<std::string> command{executable.string(), "--quiet", fastaFile.string(), indexPrefix.string()};
    lumora::Logger::debug(fmt::format("bowtie-build command:\n{}", OpsToolRun::commandText(command)));
    lumora::ProcessOptions options;
    // With a log path, both output streams go to that one file; with an empty one the default
    // options stand.
    if (!logFile.empty()) {
        options.output = lumora::ChildOutput::File;
        options.outputFile = logFile;
        options.mergeStderr = true;
    }
    OpsToolRun::run(command, options, "bowtie-build");
    return {true, indexPrefix};
}
