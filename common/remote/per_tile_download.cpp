#include "common/remote/remote_analysis.h"

#include "common/haldenfiles/bases_archive_manager.h"
#include "common/remote/background_process_queue.h"
#include "common/utils/errors.h"
#include "common/utils/file_utils.h"
#include "common/utils/logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

// The per-tile road of the base-call download: only the selected tiles'
// files are fetched, from per-tile directories or, for per-cycle archives,
// as byte ranges located through each archive's central directory.

namespace lumora {

namespace fs = std::filesystem;

namespace {

constexpr size_t TILE_NAME_LENGTH = 10;
constexpr size_t STEM_LENGTH_WITHOUT_Z = 24; // e.g. B01_L1R01C01S1_C001.bases
constexpr size_t STEM_LENGTH_WITH_Z = 28;
constexpr size_t TILE_OFFSET_WITHOUT_Z = 3;
constexpr size_t TILE_OFFSET_WITH_Z = 4;
constexpr size_t Z_PLANE_OFFSET = 14;
constexpr size_t Z_PLANE_LENGTH = 3;

// A listing entry that can safely become a file name in a local directory.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

void createEmptyFile(const fs::path& path) {
    if (const auto failure = writeWholeFile(path, {})) {
        throw std::runtime_error("Failed to create " + path.string() + ": " + failure->reason());
    }
}

// Byte-range downloads running in the background. Each one is checked when
// it ends: a failed or short download is removed and reported, never left
// behind as if it were complete.
class RangeDownloads {
public:
    RangeDownloads(const DataTransfer& transfer, const std::string& provider, bool verbose)
        : transfer(transfer), provider(provider), verbose(verbose),
          queue(std::max(1u, std::thread::hardware_concurrency())) {}

    void enqueue(const std::string& source, const fs::path& destination, uint64_t start, uint64_t size) {
        if (size == 0) {
            createEmptyFile(destination);
            return;
        }
        const TransferCommand command =
            transfer.getByteRangeRequestCmd(source, destination.string(), provider, start, size, verbose);
        ProcessOptions options;
        options.output = command.quiet ? ChildOutput::Discard : ChildOutput::Inherit;
        queue.enqueueProcess(
            command.args, options, [this, source, destination, start, size](const ProcessResult& result) {
                std::string problem;
                if (!result.success()) {
                    problem = result.describe();
                } else {
                    std::error_code error;
                    const uint64_t received = fs::file_size(destination, error);
                    if (error) {
                        problem = "nothing was written";
                    } else if (received != size) {
                        problem = fmt::format("received {} bytes", received);
                    }
                }
                if (!problem.empty()) {
                    std::error_code ignored;
                    fs::remove(destination, ignored);
                    failures.push_back(fmt::format("Failed to download bytes {}-{} of {} to {}: {}", start,
                                                   start + size - 1, source, destination.string(), problem));
                }
            });
    }

    // Waits for every download and reports the failed ones.
    void finish() {
        queue.waitAll();
        for (const auto& failure : failures) {
            Logger::warning(failure);
        }
        failures.clear();
    }

private:
    const DataTransfer& transfer;
    std::string provider;
    bool verbose;
    std::vector<std::string> failures;
    BackgroundProcessQueue queue;
};

} // namespace

void RemoteAnalysis::downloadPerTileBaseCalls(const std::vector<std::string>& tiles, const TransferArgs& args) {
    partialZipDir = scratchDirectory / PARTIAL_ZIP_DIR;
    fs::create_directory(partialZipDir);
    Logger::info("Getting remote bases metadata");

    const std::string basesDirectoryText = baseCallsDirectoryText();
    const std::string basesSubdirectory = basesDirectoryText.substr(1);
    const std::string remoteBases = remoteAnalysisDirectory.string() + basesDirectoryText;
    const std::string localBases = localAnalysisDirectory.string() + basesDirectoryText;
    const std::map<std::string, FileAttributes> listing =
        dataTransfer->getFileSizes((remoteAnalysisDirectory / basesSubdirectory).string(), inputRemote, 1);
    const std::set<std::string> selectedTiles(tiles.begin(), tiles.end());

    const bool unarchived = std::any_of(listing.begin(), listing.end(), [&](const auto& entry) {
        return selectedTiles.count(fs::path(entry.first).stem().string().substr(0, TILE_NAME_LENGTH)) > 0;
    });
    if (unarchived) {
        Logger::info("Downloading remote bases to " + localBases);
        tryCopy(remoteBases, localBases, inputRemote, "", false, args);
        return;
    }

    Logger::info("Fetching headers for remote bases archives " + partialZipDir.string());
    RangeDownloads downloads(*dataTransfer, inputRemote, verbose);
    for (const auto& [name, attributes] : listing) {
        if (attributes.isDir || fs::path(name).extension() != ".zip") {
            continue;
        }
        if (!isPlainFileName(name)) {
            Logger::warning("Skipping remote bases archive with an unusable name: " + name);
            continue;
        }
        const uint64_t start = attributes.size >= ARCHIVE_FOOTER_SIZE ? attributes.size - ARCHIVE_FOOTER_SIZE : 0;
        downloads.enqueue(remoteBases + name, partialZipDir / name, start, attributes.size - start);
    }
    downloads.finish();

    auto basesFile2DataOffset = std::make_shared<std::map<std::string, uint64_t>>();
    auto basesFile2DataSize = std::make_shared<std::map<std::string, uint64_t>>();
    auto basesFile2Archive = std::make_shared<std::map<std::string, std::string>>();
    getBaseCallsArchiveStats(partialZipDir, basesFile2DataOffset, basesFile2DataSize, basesFile2Archive, errorOnInvalid,
                             std::regex(PARTIAL_ARCHIVE_REGEX));
    fs::remove_all(partialZipDir);

    Logger::info("Downloading remote bases to " + localBases);
    for (const auto& [member, offset] : *basesFile2DataOffset) {
        const std::string stem = fs::path(member).stem().string();
        std::string tile;
        std::string directory;
        if (stem.size() == STEM_LENGTH_WITHOUT_Z) {
            tile = stem.substr(TILE_OFFSET_WITHOUT_Z, TILE_NAME_LENGTH);
            directory = tile;
        } else if (stem.size() == STEM_LENGTH_WITH_Z) {
            tile = stem.substr(TILE_OFFSET_WITH_Z, TILE_NAME_LENGTH);
            directory = tile + stem.substr(Z_PLANE_OFFSET, Z_PLANE_LENGTH);
        } else {
            throw std::runtime_error("Unknown bases file encountered in archive: " + member);
        }
        if (selectedTiles.count(tile) == 0) {
            continue;
        }

        // The central directory came from remote storage: its numbers must
        // describe bytes the archive really has before they become a request.
        const std::string& archive = basesFile2Archive->at(member);
        const uint64_t size = basesFile2DataSize->at(member);
        const auto listed = listing.find(archive);
        if (listed == listing.end() || offset > listed->second.size || size > listed->second.size - offset) {
            const std::string message = fmt::format("Bases file {} lies outside its archive {} ({} bytes at offset {})",
                                                    member, archive, size, offset);
            if (errorOnInvalid) {
                Logger::error(message);
                throw InvalidFileError(message);
            }
            Logger::warning(message);
            continue;
        }

        fs::create_directories(localAnalysisDirectory / basesSubdirectory / directory);
        downloads.enqueue(remoteBases + archive, fs::path(localBases + directory + "/" + member), offset, size);
    }
    downloads.finish();
}

} // namespace lumora
