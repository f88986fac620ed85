#pragma once

#include "common/remote/data_transfer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

// Moves a remote run into the local workspace and the finished output back
// out. Run-data downloads are tolerant (a failure is a warning and what is
// missing surfaces in the jobs); configuration downloads from custom remote
// paths and the output upload are not.
class RemoteAnalysis {
public:
    static constexpr uint64_t ARCHIVE_FOOTER_SIZE = 245760; // 240 KiB read from the end of an archive
    // Archive names accepted by the per-tile download (one or two digits).
    static constexpr const char* PARTIAL_ARCHIVE_REGEX = "[A-Z]{1,2}[0-9]{1,2}_C[0-9]{3}\\.zip";
    static constexpr const char* PARTIAL_ZIP_DIR = "PartialZip";

    RemoteAnalysis(const std::filesystem::path& localAnalysisDirectory,
                   const std::filesystem::path& localOutputDirectory, const std::filesystem::path& localConfigDirectory,
                   const std::filesystem::path& remoteAnalysisDirectory,
                   const std::filesystem::path& remoteOutputDirectory, const std::filesystem::path& scratchDirectory,
                   const std::string& inputRemote, const std::string& outputRemote, bool isSpatial, int numThreads,
                   bool errorOnInvalid, bool verbose);
    ~RemoteAnalysis();

    RemoteAnalysis(const RemoteAnalysis&) = delete;
    RemoteAnalysis& operator=(const RemoteAnalysis&) = delete;

    // Configuration files; each returns the local path the file was (or
    // would have been) downloaded to.
    std::filesystem::path downloadPanelJSON(const std::filesystem::path& customPanel) const;
    std::filesystem::path downloadRunManifestJSON(const std::filesystem::path& customRunManifest) const;
    std::filesystem::path downloadRunManifestCSV(const std::filesystem::path& customRunManifest) const;
    std::filesystem::path downloadSpacerManifestJSON(const std::filesystem::path& customManifest) const;
    std::filesystem::path downloadSpacerManifestCSV(const std::filesystem::path& customManifest) const;
    void downloadRunParametersJSON() const;

    // Run-data directories of a remote run, with extra transfer arguments
    // (usually filter rules).
    void downloadFilter(const TransferArgs& args) const;
    void downloadLocation(const TransferArgs& args) const;
    void downloadProjectionXForm(const TransferArgs& args) const;
    void downloadCytoprofiling(const TransferArgs& args) const;
    void downloadProjection(const TransferArgs& args) const;
    // Acts whenever both directories are given: a remote segmentation
    // directory is fetched for a local run directory too.
    void downloadCellSegmentation(const std::filesystem::path& remoteSegmentation,
                                  const std::filesystem::path& localSegmentation, const TransferArgs& args) const;
    void downloadBaseCalls(const std::vector<std::string>& tiles, const TransferArgs& args, bool doDownloadPerTile);
    // Only the selected tiles' base calls: a filtered copy of per-tile
    // directories, or byte ranges of per-cycle archives.
    void downloadPerTileBaseCalls(const std::vector<std::string>& tiles, const TransferArgs& args);

    // One include rule per tile, then an exclude-everything-else rule.
    static TransferArgs getTileFilterArgs(const std::vector<std::string>& tiles);

    // A copy whose failure is only a warning.
    bool tryCopy(const std::string& source, const std::string& destination, const std::string& sourceProvider,
                 const std::string& destinationProvider, bool doLog, const TransferArgs& args) const;

    // Uploads the output tree. When the upload fails the staged output is
    // kept on disk and the error names where it is.
    void uploadAllOutput();
    void uploadFile(const std::filesystem::path& localFile, const std::filesystem::path& outputSubdir) const;

    // Whether a failed upload left the staged output to be kept.
    bool outputKept() const { return keepLocalOutput; }
    const DataTransfer& transfer() const { return *dataTransfer; }

private:
    std::string baseCallsDirectoryText() const;
    void downloadRunDataDirectory(const std::string& spatialSubdirectory, const std::string& otherSubdirectory,
                                  const TransferArgs& args) const;
    std::filesystem::path downloadConfigFile(const std::filesystem::path& customPath, const std::string& defaultName,
                                             bool tolerant) const;

    bool primaryAnalysisIsRemote;
    bool outputIsRemote;
    bool errorOnInvalid;
    bool verbose;
    bool isSpatial;
    bool keepLocalOutput = false;
    std::unique_ptr<DataTransfer> dataTransfer;
    std::filesystem::path remoteAnalysisDirectory;
    std::filesystem::path remoteOutputDirectory;
    std::filesystem::path localAnalysisDirectory;
    std::filesystem::path localOutputDirectory;
    std::filesystem::path localConfigDirectory;
    std::filesystem::path partialZipDir;
    std::filesystem::path scratchDirectory;
    std::string inputRemote;
    std::string outputRemote;
};

} // namespace lumora
