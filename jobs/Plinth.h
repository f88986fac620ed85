#pragma once

#include <filesystem>
#include <string>
#include <vector>

// What one run of the read-conversion tool left behind, and where.
struct PthOutput {
    bool success = false;
    std::filesystem::path outputDirectory;

    // outputDirectory/Samples/Well<well>/<well>_<batch>_R1.fastq.gz
    std::filesystem::path getFastq(const std::string& well, const std::string& batch) const;
    // outputDirectory/info/Plinth.log
    std::filesystem::path getLog() const;
};

// The read-conversion tool, which turns a tile's base calls into per-well
// FASTQ files. Each run writes below its own directory of `outputDirectory`,
// which lives as long as this object.
class Plinth {
public:
    Plinth(std::filesystem::path outputDirectory, std::filesystem::path executable);
    ~Plinth();
    Plinth(const Plinth&) = delete;
    Plinth& operator=(const Plinth&) = delete;

    // Runs the tool on `runDirectory` with the given options after its two
    // positional arguments. With `saveLogs` the tool's console output is
    // dropped (its own log file is kept instead). Throws
    // "plinth failed with nonzero return code <status>".
    PthOutput run(const std::filesystem::path& runDirectory, const std::vector<std::string>& arguments,
                  bool saveLogs) const;

private:
    std::filesystem::path executable;
    std::filesystem::path outputDirectory;
};
