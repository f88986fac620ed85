#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class RunOptions;

namespace lumora {
class BasesArchiveManager;
class Panel;
class RemoteAnalysis;
class SpatialRunParameters;
} // namespace lumora

// The run workspace: which of the run's inputs and outputs are remote, every
// local path the pipeline reads or writes, the staging of configuration files
// and run data, and the private temporary directory. Set up on the main
// thread before the workers start; the workers only read its fields.
class FilesystemManager {
public:
    // The most selected tiles for which remote downloads fetch only those
    // tiles (one filter rule each); with more, the whole run is fetched.
    static constexpr size_t DEFAULT_PER_TILE_DOWNLOAD_LIMIT = 32;

    explicit FilesystemManager(const std::shared_ptr<const RunOptions>& options,
                               size_t perTileDownloadLimit = DEFAULT_PER_TILE_DOWNLOAD_LIMIT);
    // Removes the private temporary directory (keeping a staged output whose
    // upload failed).
    ~FilesystemManager();

    FilesystemManager(const FilesystemManager&) = delete;
    FilesystemManager& operator=(const FilesystemManager&) = delete;

    // Prepares the output directory for this run: refuses a local run
    // directory that is not a directory (with the message of a missing run
    // parameters file) and an output path that is not a directory, before
    // anything is created; then removes an earlier run's outputs and the
    // temporary files of a run that ended before committing them.
    void removeExistingOutput() const;
    // Creates the output directory and the folders the run writes into;
    // fails naming the directory that cannot be created and the system's
    // reason ("Permission denied").
    void initOutputDirectory() const;
    void downloadConfigFiles();
    void copyConfigFilesToOutputDir();
    // The message with each copy of a configuration file it names replaced by
    // the file the user gave (in the run directory, a custom file, or the
    // remote path of a downloaded one): the run records are read from the
    // copies, but the user fixes the original.
    std::string namingGivenFiles(std::string message) const;
    void exportRunManifestCsvToJson(const std::shared_ptr<const lumora::Panel>& panel,
                                    const std::filesystem::path& runParametersFile,
                                    const std::filesystem::path& panelFile) const;
    void exportTcaManifestCsvToJson(const std::filesystem::path& panelFile) const;
    void createOpsLogDirectories() const;

    // The manifest tool's command words for converting the run manifest CSV
    // of a panel with this kit type (13 words, 15 for a DISS panel).
    static std::vector<std::string> runManifestImportWords(int kitType, const std::filesystem::path& csv,
                                                           const std::filesystem::path& json,
                                                           const std::filesystem::path& issuesFile,
                                                           const std::filesystem::path& runParametersFile,
                                                           const std::filesystem::path& panelFile);
    void downloadRemoteRun(const std::vector<std::string>& tiles, bool tileFilterSupplied) const;
    void copySegmentationToOutputDir(const std::vector<std::string>& tiles,
                                     const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters);
    void statBaseCallsArchives();
    void uploadRemoteOutput() const;
    void uploadLogFile() const;

    bool inputIsRemote = false;
    bool segmentationIsRemote = false;
    bool outputIsRemote = false;
    bool downloadPanel = false;
    bool downloadRunManifest = false;
    bool runManifestIsCsv = true;
    bool downloadTcaManifest = false;
    bool tcaManifestIsCsv = true;
    bool errorOnInvalid = true;
    bool visualizationOnly = false;
    std::filesystem::path logFile;
    std::filesystem::path inputDirectory;
    std::filesystem::path outputDirectory;
    std::filesystem::path configDirectory;
    std::filesystem::path segmentationDirectory;
    std::filesystem::path remoteInputDirectory;
    std::filesystem::path remoteOutputDirectory;
    std::filesystem::path remoteSegmentationDirectory;
    std::filesystem::path tmpDirectory;
    std::filesystem::path plinthLogDirectory;
    std::filesystem::path bowtieLogDirectory;
    std::filesystem::path bowtieBuildLogDirectory;
    std::shared_ptr<lumora::BasesArchiveManager> basesArchiveManager;
    std::filesystem::path customPanel;
    std::filesystem::path customRunManifest;
    std::filesystem::path customTcaManifest;
    std::shared_ptr<lumora::RemoteAnalysis> remoteAnalysis;

private:
    const size_t perTileDownloadLimit;
    // Downloaded configuration files by their local path, with the remote
    // path the user gave; and the copies in the output directory with the
    // file the user gave.
    std::map<std::filesystem::path, std::filesystem::path> downloadedFrom;
    std::map<std::filesystem::path, std::filesystem::path> copiedFrom;

    void copyConfigFile(const std::filesystem::path& source, const std::filesystem::path& copy);
    void refuseUnusableDirectories() const;
    void refuseToClearRunInputs() const;
    void removeStaleTemporaryFiles() const;
    void removeTemporaryDirectory() const;
};
