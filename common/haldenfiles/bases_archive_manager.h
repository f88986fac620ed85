#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>

namespace lumora {

// Where a base-call file lies inside a zip archive.
struct ArchiveEntry {
    ArchiveEntry(std::string archive, uint64_t offset, uint64_t size)
        : archive(std::move(archive)), offset(offset), size(size) {}

    std::string archive; // the archive's path as found under the base-call directory
    uint64_t offset;
    uint64_t size;
};

// The run's index of base-call files delivered inside per-cycle zip archives:
// member file name to archive and data range. Built once before the workers
// start and only read afterwards.
class BasesArchiveManager {
public:
    static const std::string BASECALLS_DIR;
    static const std::string SPATIAL_BASECALLS_DIR;
    static const std::regex ARCHIVE_REGEX;         // "[IR][12]_C[0-9]{3}\.zip"
    static const std::regex SPATIAL_ARCHIVE_REGEX; // "[A-Z]{1,2}[0-9]{2}_C[0-9]{3}\.zip"

    BasesArchiveManager(const std::filesystem::path& analysisDir, bool isSpatial, bool errorOnInvalid);

    ArchiveEntry getArchiveEntry(const std::string& tile, const std::string& batch, int cycle,
                                 const std::string& zStep) const;
    ArchiveEntry getArchiveEntry(const std::string& tile, const std::string& read, int cycle) const;
    ArchiveEntry getArchiveEntryFromFilename(const std::filesystem::path& filename) const;

    bool empty() const { return basesFile2ArchiveEntry.empty(); }

private:
    std::filesystem::path analysisDir;
    std::map<std::string, ArchiveEntry> basesFile2ArchiveEntry;
};

// The same scan over any directory (the tails of remote archives, say): adds
// the members of every archive whose name matches `fileFilterRegex` to the
// three maps, the archive map receiving the archive's file name. A name
// already present keeps its first value. A missing directory adds nothing.
void getBaseCallsArchiveStats(const std::filesystem::path& baseCallsDirectory,
                              const std::shared_ptr<std::map<std::string, uint64_t>>& basesFile2DataOffset,
                              const std::shared_ptr<std::map<std::string, uint64_t>>& basesFile2DataSize,
                              const std::shared_ptr<std::map<std::string, std::string>>& basesFile2Archive,
                              bool errorOnInvalid, const std::regex& fileFilterRegex);

} // namespace lumora
