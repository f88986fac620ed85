#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

// Alignment options of one bowtie run.
struct BowtieOpts {
    int32_t mismatches = 0; // bowtie's -v
};

// Aligns a site's reads against its bowtie index and stores the alignments
// as BAM, below a scratch directory that lives as long as this object.
class OpsAligner {
public:
    OpsAligner(std::filesystem::path alignDirectory, std::filesystem::path bowtieExecutable,
               std::filesystem::path samtoolsExecutable);
    ~OpsAligner();
    OpsAligner(const OpsAligner&) = delete;
    OpsAligner& operator=(const OpsAligner&) = delete;

    // bowtie piped into samtools (SAM to BAM); returns (true, BAM path).
    // bowtie's standard error goes to `logFile` unless it is empty. A
    // failure of either stage throws "bowtie failed with nonzero return code <status>".
    std::pair<bool, std::filesystem::path> runBowtie1(const std::filesystem::path& readFile,
                                                      const std::filesystem::path& indexPrefix,
                                                      const BowtieOpts& options,
                                                      const std::filesystem::path& logFile) const;

private:
    std::filesystem::path alignDirectory;
    std::filesystem::path bowtieExecutable;
    std::filesystem::path samtoolsExecutable;
};
