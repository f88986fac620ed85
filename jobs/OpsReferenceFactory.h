#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lumora {
struct Spacer;
}

// Writes a target site's spacer sequences as a FASTA reference and builds
// its bowtie index, below a scratch directory that lives as long as this
// object.
class OpsReferenceFactory {
public:
    explicit OpsReferenceFactory(std::filesystem::path referenceDirectory);
    ~OpsReferenceFactory();
    OpsReferenceFactory(const OpsReferenceFactory&) = delete;
    OpsReferenceFactory& operator=(const OpsReferenceFactory&) = delete;

    // One ">name" line and one sequence line per spacer; returns the file's
    // path. Throws "Failed to create fasta file <path>: <system's reason>".
    std::filesystem::path spacersToFasta(const std::vector<lumora::Spacer>& spacers) const;

    // Builds the index in a new directory; returns (true, index prefix).
    // bowtie-build's console output goes to `logFile` unless it is empty.
    // Throws "bowtie-build failed with nonzero return code <status>".
    std::pair<bool, std::filesystem::path> buildBowtieReference(const std::filesystem::path& fastaFile,
                                                                const std::filesystem::path& executable,
                                                                const std::filesystem::path& logFile) const;

private:
    std::filesystem::path referenceDirectory;
};
