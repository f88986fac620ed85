#include "common/haldenfiles/bases_archive_manager.h"

#include "common/haldenfiles/bases.h"
#include "common/haldenfiles/zip_archive_stat.h"
#include "common/utils/errors.h"
#include "common/utils/format_utils.h"
#include "common/utils/logger.h"

#include <optional>

namespace lumora {

namespace fs = std::filesystem;

const std::string BasesArchiveManager::BASECALLS_DIR = "BaseCalls";
const std::string BasesArchiveManager::SPATIAL_BASECALLS_DIR = "BaseCalling/BaseCalls";
const std::regex BasesArchiveManager::ARCHIVE_REGEX(R"([IR][12]_C[0-9]{3}\.zip)", std::regex::ECMAScript);
const std::regex BasesArchiveManager::SPATIAL_ARCHIVE_REGEX(R"([A-Z]{1,2}[0-9]{2}_C[0-9]{3}\.zip)",
                                                            std::regex::ECMAScript);

namespace {

// The archive's central directory, or nothing when it is invalid and the run
// skips invalid files (after a warning).
std::optional<ZipArchiveStat> statArchive(const fs::path& archive, bool errorOnInvalid) {
    try {
        return ZipArchiveStat(archive.string());
    } catch (const InvalidFileError& e) {
        const std::string message = string_format("Unable to stat bases archive %s. %s", archive.c_str(), e.what());
        if (errorOnInvalid) {
            Logger::error(message);
            throw;
        }
        Logger::warning(message);
        return std::nullopt;
    }
}

bool isArchive(const fs::directory_entry& entry, const std::regex& pattern) {
    return std::regex_match(entry.path().filename().string(), pattern);
}

} // namespace

BasesArchiveManager::BasesArchiveManager(const fs::path& analysisDir, bool isSpatial, bool errorOnInvalid)
    : analysisDir(analysisDir) {
    const fs::path dir = analysisDir / (isSpatial ? SPATIAL_BASECALLS_DIR : BASECALLS_DIR);
    const std::regex& pattern = isSpatial ? SPATIAL_ARCHIVE_REGEX : ARCHIVE_REGEX;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (!isArchive(entry, pattern)) {
            continue;
        }
        const std::optional<ZipArchiveStat> stat = statArchive(entry.path(), errorOnInvalid);
        if (!stat) {
            continue;
        }
        for (const auto& [name, offset] : stat->filename2DataOffset) {
            const auto size = stat->filename2DataSize.find(name);
            if (size == stat->filename2DataSize.end()) {
                const std::string message = "Zip file failed to report data size for " + name;
                if (errorOnInvalid) {
                    throw InvalidFileError(message);
                }
                Logger::warning(message);
                continue;
            }
            // The first archive that lists a member keeps it.
            basesFile2ArchiveEntry.try_emplace(name, entry.path().string(), offset, size->second);
        }
    }
}

ArchiveEntry BasesArchiveManager::getArchiveEntry(const std::string& tile, const std::string& batch, int cycle,
                                                  const std::string& zStep) const {
    return getArchiveEntryFromFilename(Bases::getFilename(analysisDir, batch, tile, cycle, zStep).filename());
}

ArchiveEntry BasesArchiveManager::getArchiveEntry(const std::string& tile, const std::string& read, int cycle) const {
    return getArchiveEntryFromFilename(Bases::getFilename(analysisDir, read, tile, cycle).filename());
}

ArchiveEntry BasesArchiveManager::getArchiveEntryFromFilename(const fs::path& filename) const {
    const std::string name = filename.string();
    const auto entry = basesFile2ArchiveEntry.find(name);
    if (entry == basesFile2ArchiveEntry.end()) {
        throw MissingFileError("The requested bases file does not exist in bases archive: " + name);
    }
    return entry->second;
}

void getBaseCallsArchiveStats(const fs::path& baseCallsDirectory,
                              const std::shared_ptr<std::map<std::string, uint64_t>>& basesFile2DataOffset,
                              const std::shared_ptr<std::map<std::string, uint64_t>>& basesFile2DataSize,
                              const std::shared_ptr<std::map<std::string, std::string>>& basesFile2Archive,
                              bool errorOnInvalid, const std::regex& fileFilterRegex) {
    if (!fs::exists(baseCallsDirectory)) {
        return;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(baseCallsDirectory)) {
        if (!isArchive(entry, fileFilterRegex)) {
            continue;
        }
        const std::optional<ZipArchiveStat> stat = statArchive(entry.path(), errorOnInvalid);
        if (!stat) {
            continue;
        }
        const std::string archiveName = entry.path().filename().string();
        for (const auto& [name, offset] : stat->filename2DataOffset) {
            basesFile2DataOffset->emplace(name, offset);
            basesFile2Archive->emplace(name, archiveName);
        }
        basesFile2DataSize->insert(stat->filename2DataSize.begin(), stat->filename2DataSize.end());
    }
}

} // namespace lumora
