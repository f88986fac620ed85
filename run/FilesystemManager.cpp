/*
 * Settles where a run reads its input and writes its output, and moves the files between those
 * places. The constructor swaps each remote location for a staging directory under one temporary
 * directory, so later steps work on local paths and remoteAnalysis does the transfers. The order
 * of calls matters: earlier outputs go first, then the output directories are made, configuration
 * files are downloaded, copied into the output, and CSV manifests converted from those copies. The
 * copies refuse to overwrite, so leftovers would stop a run. Two maps, downloadedFrom and
 * copiedFrom, remember where each copy came from, so that messages can name the file the user
 * gave.
 */
#include "run/FilesystemManager.h"

#include "common/haldenfiles/bases_archive_manager.h"
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_manifest.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/haldenfiles/segmentation_mask_file.h"
#include "common/haldenfiles/spacer_manifest.h"
#include "common/remote/data_transfer.h"
#include "common/remote/remote_analysis.h"
#include "common/utils/StagedOutputFile.h"
#include "common/utils/file_utils.h"
#include "common/utils/json_file.h"
#include "common/utils/logger.h"
#include "manifest-tool/cmd/kestrel.h"
#include "run/RunOptions.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* TMP_DIRECTORY_NAME = "quillon";
// This name, CELL_SEGMENTATION_DIR and WELLS_DIR appear again as literals in OUTPUT_TREES.
// Changing one here alone would leave an earlier run's directory in place and outside the check in
// refuseToClearRunInputs.
constexpr const char* LOGS_DIR = "Logs";
constexpr const char* LOG_FILE = "Quillon.log";
constexpr const char* CELL_SEGMENTATION_DIR = "CellSegmentation";
constexpr const char* WELLS_DIR = "Wells";
constexpr const char* RUN_MANIFEST_ERRORS = "RunManifestErrors.json";
constexpr const char* TCA_MANIFEST_ERRORS = "TargetCellAssignmentManifestErrors.json";
// Multiplied by the thread count to give the number of transfers handed to RemoteAnalysis.
constexpr int TRANSFERS_PER_THREAD = 4;

// An earlier run's outputs, removed before a new run writes its own.
const std::vector<std::string> OUTPUT_TREES = {"Logs", "Wells", "visualization", "CellSegmentation", "multiqc_data"};
// Both forms of each manifest are listed because an earlier run may have used the other one. A
// file that this run copies into the output must be listed, since copyConfigFile fails on an
// existing destination.
const std::vector<std::string> OUTPUT_FILES = {
    "Panel.json",
    "RunParameters.json",
    "RunManifest.json",
    "RunManifest.csv",
    "TargetCellAssignmentManifest.json",
    "TargetCellAssignmentManifest.csv",
    "RunStats.json",
    "RawCellStats.csv",
    "RawCellStats.parquet",
    "AverageNormTileStats.csv",
    "AverageNormWellStats.csv",
    "Versions.json",
    "TargetCounts.json",
    "AntibodyScreenKitReport.csv",
    "multiqc_report.html",
};

// Shared by the check of the run directory and the check of the file itself, so a mistyped run
// folder and a missing parameters file read the same to the user.
std::runtime_error runParametersNotFound(const fs::path& runParametersFile) {
    return std::runtime_error(
        fmt::format("Run parameters file not found. Expected location: {}", runParametersFile.string()));
}

// Missing and unreadable count alike.
bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) && !error;
}

// The canonical form of an existing path, or empty.
fs::path canonicalOrEmpty(const fs::path& path) {
    // Symbolic links are resolved, so two spellings of one directory compare equal. An empty
    // result stands for a path that is unset, missing or unreadable, and callers must test for it
    // before comparing.
    std::error_code error;
    if (path.empty() || !fs::exists(path, error)) {
        return {};
    }
    fs::path canonical = fs::canonical(path, error);
    return error ? fs::path() : canonical;
}

// Compares whole path components, not characters: /data/run10 is not within /data/run1, while
// /data/run1/Logs is. A path counts as within itself. Both arguments should be canonical, or links
// and dot components would hide a match.
bool isWithin(const fs::path& path, const fs::path& ancestor) {
    const auto mismatch = std::mismatch(ancestor.begin(), ancestor.end(), path.begin(), path.end());
    return mismatch.first == ancestor.end();
}

// The word goes to the manifest tool as --kittype, and runManifestImportWords also tests it for
// "diss". Any kit type without a case of its own is treated as cytoprofiling.
std::string kitWord(int kitType) {
    switch (kitType) {
    case lumora::Panel::KitTypeDirectInSampleSequencing:
        return "diss";
    case lumora::Panel::KitTypeAntibodyScreening:
        return "antibodyscreen";
    default:
        return "cytoprofiling";
    }
}

// Runs the manifest tool in-process with the given command words.
int runKestrel(const std::vector<std::string>& words) {
    // The tool takes mutable char pointers, so the words are copied first. The pointers refer into
    // storage, which must not grow or shrink until the call returns.
    std::vector<std::string> storage = words;
    std::vector<char*> argv;
    for (auto& word : storage) {
        argv.push_back(word.data());
    }
    // The closing null follows the argv convention and is not counted in the argument count passed
    // below.
    argv.push_back(nullptr);
    return executeKestrel(static_cast<int>(words.size()), argv.data());
}

// Logs each "Errors" message of a manifest tool issues file.
void logIssueErrors(const fs::path& issuesFile, const std::string& prefix) {
    const nlohmann::json issues = lumora::readJsonFile(issuesFile);
    // A file of another shape logs nothing here; the caller still throws its own error afterwards.
    if (!issues.is_object() || !issues.contains("Errors") || !issues["Errors"].is_array()) {
        return;
    }
    for (const auto& entry : issues["Errors"]) {
        if (entry.is_object() && entry.contains("Message") && entry["Message"].is_string()) {
            lumora::Logger::error(prefix + entry["Message"].get<std::string>());
        }
    }
}

void appendArgs(lumora::TransferArgs& args, const lumora::TransferArgs& more) {
    args.insert(args.end(), more.begin(), more.end());
}

} // namespace

// Decides for input, segmentation, output and each configuration file whether it is remote, and
// creates staging directories only for those that are. The member directories end up local in
// either case; the remote counterparts are kept separately for the transfers.
FilesystemManager::FilesystemManager(const std::shared_ptr<const RunOptions>& options, size_t perTileDownloadLimit)
    : errorOnInvalid(options->errorOnInvalid), visualizationOnly(options->visualizationOnly),
      inputDirectory(options->runFolder), outputDirectory(options->output),
      tmpDirectory(lumora::initLocalTmpDirectory(TMP_DIRECTORY_NAME)), perTileDownloadLimit(perTileDownloadLimit) {
    // The destructor does not run for an object whose constructor throws, so the temporary
    // directory, already created in the initializer list, has to be removed by the handler below.
    try {
        customPanel = options->panel;
        customRunManifest = options->runManifest;
        customTcaManifest = options->tcaManifest;
        const std::string& inputRemote = options->inputRemote;

        if (lumora::isRemotePath(options->runFolder, inputRemote)) {
            inputIsRemote = true;
            remoteInputDirectory = lumora::trimPathSeparator(options->runFolder);
            inputDirectory = tmpDirectory / "Input";
            fs::create_directory(inputDirectory);
        }

        const fs::path& segmentation = options->segmentation;
        // With a remote run and no segmentation given, the masks are taken from the run's own
        // remote CellSegmentation directory. In the other cases the given path decides, so a
        // remote run can use local masks and a local run remote ones.
        const bool remoteSegmentation =
            (!inputIsRemote || !segmentation.empty()) ? lumora::isRemotePath(segmentation, inputRemote) : true;
        if (!remoteSegmentation) {
            segmentationDirectory = segmentation.empty() ? inputDirectory / CELL_SEGMENTATION_DIR : segmentation;
        } else {
            segmentationIsRemote = true;
            remoteSegmentationDirectory = segmentation.empty() ? remoteInputDirectory / CELL_SEGMENTATION_DIR
                                                               : lumora::trimPathSeparator(segmentation);
            segmentationDirectory = tmpDirectory / "Input" / CELL_SEGMENTATION_DIR;
            // Parents are created too, because tmpDirectory/Input does not exist yet when the run
            // is local and only the segmentation is remote.
            fs::create_directories(segmentationDirectory);
        }

        if (lumora::isRemotePath(options->output, options->outputRemote)) {
            outputIsRemote = true;
            remoteOutputDirectory = lumora::trimPathSeparator(options->output);
            outputDirectory = tmpDirectory / "Output";
            fs::create_directory(outputDirectory);
        }

        // A configuration file is fetched when its own path is remote, or when none was given and
        // the run is remote. A local custom file beside a remote run is used where it lies.
        // Creating the directory again on a second or third call is harmless.
        const auto mustDownload = [&](const fs::path& custom) {
            const bool download = (inputIsRemote && custom.empty()) || lumora::isRemotePath(custom, inputRemote);
            if (download) {
                configDirectory = tmpDirectory / "Config";
                fs::create_directory(configDirectory);
            }
            return download;
        };
        downloadPanel = mustDownload(customPanel);
        downloadRunManifest = mustDownload(customRunManifest);
        downloadTcaManifest = mustDownload(customTcaManifest);

        // remoteAnalysis stays null exactly when everything is local, and the other methods use
        // that as their test for having nothing to transfer. It is built last because it receives
        // the final staging directories.
        if (inputIsRemote || segmentationIsRemote || outputIsRemote || downloadPanel || downloadRunManifest ||
            downloadTcaManifest) {
            // Capped at INT_MAX so that the cast to int below keeps its value; 16 threads give 64
            // transfers.
            const uint64_t transfers = std::min<uint64_t>(TRANSFERS_PER_THREAD * options->numThreads, INT_MAX);
            remoteAnalysis = std::make_shared<lumora::RemoteAnalysis>(
                inputDirectory, outputDirectory, configDirectory, remoteInputDirectory, remoteOutputDirectory,
                tmpDirectory, inputRemote, options->outputRemote, true, static_cast<int>(transfers), errorOnInvalid,
                options->verboseTransfer);
        }

        // The CSV flag from the options counts only for a custom manifest. For the run's own
        // manifest, copyConfigFilesToOutputDir sets the flag from the file it finds.
        if (!options->runManifest.empty()) {
            runManifestIsCsv = options->runManifestIsCsv;
        }
        if (!options->tcaManifest.empty()) {
            tcaManifestIsCsv = options->tcaManifestIsCsv;
        }

        // The log paths are derived only now, since outputDirectory may have been switched to the
        // staging directory above.
        logFile = outputDirectory / LOGS_DIR / LOG_FILE;
        bowtieLogDirectory = outputDirectory / LOGS_DIR / "bowtie";
        bowtieBuildLogDirectory = outputDirectory / LOGS_DIR / "bowtie-build";
        plinthLogDirectory = outputDirectory / LOGS_DIR / "plinth";
    } catch (...) {
        // Without remoteAnalysis, removeTemporaryDirectory takes its plain branch and deletes the
        // whole directory; no output has been produced yet that would be worth keeping.
        remoteAnalysis.reset();
        removeTemporaryDirectory();
        throw;
    }
}

FilesystemManager::~FilesystemManager() {
    removeTemporaryDirectory();
}

// Called from the destructor and from the constructor's handler, so filesystem errors of the
// removals are dropped rather than thrown over the error that may already be under way.
void FilesystemManager::removeTemporaryDirectory() const {
    std::error_code ignored;
    if (remoteAnalysis && remoteAnalysis->outputKept()) {
        // The staged output could not be uploaded: it is the run's only copy.
        for (const auto& entry : fs::directory_iterator(tmpDirectory, ignored)) {
            // The iterator yields tmpDirectory joined with the entry name, the same way the staged
            // outputDirectory was built, so a plain path comparison recognises it. Staged input
            // and configuration are still deleted.
            if (entry.path() != outputDirectory) {
                fs::remove_all(entry.path(), ignored);
            }
        }
        return;
    }
    fs::remove_all(tmpDirectory, ignored);
}

// Throws if clearing the output directory would delete something this run has to read. An output
// directory that does not exist yet holds nothing to clear and passes.
void FilesystemManager::refuseToClearRunInputs() const {
    const fs::path output = canonicalOrEmpty(outputDirectory);
    if (output.empty()) {
        return;
    }
    // Needs its own check: the run directory is the parent of the targets below, not within one of
    // them, so the loop would not catch it through the run directory itself.
    if (!inputIsRemote && canonicalOrEmpty(inputDirectory) == output) {
        throw std::runtime_error(fmt::format(
            "Output directory {} is the run directory {}; earlier outputs are removed from the output directory, "
            "so choose another one with --output",
            outputDirectory.string(), inputDirectory.string()));
    }
    std::vector<fs::path> inputs;
    if (!inputIsRemote) {
        inputs.push_back(inputDirectory);
    }
    if (!segmentationIsRemote) {
        inputs.push_back(segmentationDirectory);
    }
    // Custom configuration files; remote ones do not exist locally and are skipped below.
    inputs.push_back(customPanel);
    inputs.push_back(customRunManifest);
    inputs.push_back(customTcaManifest);
    std::vector<fs::path> removed;
    for (const auto& name : OUTPUT_TREES) {
        removed.push_back(outputDirectory / name);
    }
    for (const auto& name : OUTPUT_FILES) {
        removed.push_back(outputDirectory / name);
    }
    for (const auto& input : inputs) {
        const fs::path canonicalInput = canonicalOrEmpty(input);
        if (canonicalInput.empty()) {
            continue;
        }
        // With output /data/out and segmentation /data/out/CellSegmentation, the input lies within
        // a tree to be removed and the run is refused. With run folder /data/run and output
        // /data/run/out, the input lies within no target and the run goes on.
        for (const auto& target : removed) {
            const fs::path canonicalTarget = canonicalOrEmpty(target);
            if (!canonicalTarget.empty() && isWithin(canonicalInput, canonicalTarget)) {
                throw std::runtime_error(fmt::format(
                    "Output directory {} holds the run input {}; earlier outputs are removed from the output "
                    "directory, so choose another one with --output",
                    outputDirectory.string(), input.string()));
            }
        }
    }
}

// Rejects a local run folder that is no directory, and an output path blocked by a file, before
// anything is deleted. An output directory that does not exist yet is accepted, because
// initOutputDirectory creates it.
void FilesystemManager::refuseUnusableDirectories() const {
    std::error_code error;
    if (!inputIsRemote && !fs::is_directory(inputDirectory, error)) {
        throw runParametersNotFound(lumora::RunParametersBase::defaultJSON(inputDirectory));
    }
    // ENOTDIR: a file stands where one of the path's directories would be.
    const fs::file_status output = fs::status(outputDirectory, error);
    if (error.value() == ENOTDIR || (fs::exists(output) && !fs::is_directory(output))) {
        throw std::runtime_error(fmt::format("Output directory {} is not a directory", outputDirectory.string()));
    }
}

// Both refusals must come before the first removal, so that a refused run leaves the directory as
// it was. The removals of the listed names throw on failure but accept a missing path, so a first
// run passes and an undeletable leftover stops the run here.
void FilesystemManager::removeExistingOutput() const {
    refuseUnusableDirectories();
    refuseToClearRunInputs();
    for (const auto& name : OUTPUT_TREES) {
        fs::remove_all(outputDirectory / name);
    }
    for (const auto& name : OUTPUT_FILES) {
        fs::remove(outputDirectory / name);
    }
    removeStaleTemporaryFiles();
}

// Names are collected first and deleted afterwards, because whether a directory iterator notices
// changes made during the walk is unspecified. If the directory cannot be opened, the loop has no
// entries.
void FilesystemManager::removeStaleTemporaryFiles() const {
    // Only the top level: the trees below that a run writes into are removed
    // whole above.
    std::vector<fs::path> stale;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(outputDirectory, ignored)) {
        // symlink_status looks at the entry itself, so a symbolic link with a temporary name is
        // left alone even when it points to a regular file.
        if (lumora::StagedOutputFile::isTemporaryName(entry.path().filename().string()) &&
            fs::is_regular_file(entry.symlink_status(ignored))) {
            stale.push_back(entry.path());
        }
    }
    for (const auto& path : stale) {
        fs::remove(path);
    }
}

// Creates the directories that later steps write into: the manifest tool's issues file goes into
// Logs, and copySegmentationToOutputDir adds only the level below CellSegmentation. Directories
// that already exist are no error.
void FilesystemManager::initOutputDirectory() const {
    std::error_code error;
    fs::create_directories(outputDirectory, error);
    if (error) {
        throw std::runtime_error(
            fmt::format("Failed to create output directory {}: {}", outputDirectory.string(), error.message()));
    }
    std::vector<fs::path> subdirectories = {outputDirectory / LOGS_DIR, outputDirectory / CELL_SEGMENTATION_DIR};
    if (!visualizationOnly) {
        subdirectories.push_back(outputDirectory / WELLS_DIR);
    }
    for (const auto& subdirectory : subdirectories) {
        fs::create_directory(subdirectory, error);
        if (error) {
            throw std::runtime_error(
                fmt::format("Failed to create directory {}: {}", subdirectory.string(), error.message()));
        }
    }
}

// Replaces each custom path that needs downloading with its local copy, so it must run before
// copyConfigFilesToOutputDir, which expects local files.
void FilesystemManager::downloadConfigFiles() {
    if (!remoteAnalysis) {
        return;
    }
    remoteAnalysis->downloadRunParametersJSON();
    if (inputIsRemote) {
        // The key has to be formed exactly as copyConfigFilesToOutputDir forms its source path,
        // since copyConfigFile looks the origin up by that path.
        downloadedFrom[lumora::RunParametersBase::defaultJSON(inputDirectory)] =
            lumora::RunParametersBase::defaultJSON(remoteInputDirectory);
    }
    // The remote file a download came from: the custom one asked for, or the
    // one of the remote run directory, whose name the download keeps.
    const auto remember = [this](const fs::path& local, const fs::path& requested) {
        downloadedFrom[local] = requested.empty() ? remoteInputDirectory / local.filename() : requested;
    };
    if (downloadPanel) {
        // Kept aside because the next line overwrites customPanel with the local path; an empty
        // value means the file of the remote run directory was used.
        const fs::path requested = customPanel;
        customPanel = remoteAnalysis->downloadPanelJSON(customPanel);
        remember(customPanel, requested);
    }
    if (downloadRunManifest) {
        const fs::path requested = customRunManifest;
        if (!runManifestIsCsv) {
            customRunManifest = remoteAnalysis->downloadRunManifestJSON(customRunManifest);
        } else {
            customRunManifest = remoteAnalysis->downloadRunManifestCSV(customRunManifest);
            // A failed CSV download shows only as a missing local file. A manifest the user named
            // must not be swapped for another, so that case throws; only the run's own CSV falls
            // back to JSON.
            if (!fileExists(customRunManifest)) {
                if (!requested.empty()) {
                    throw std::runtime_error(
                        fmt::format("Failed to download custom run manifest {}", requested.string()));
                }
                lumora::Logger::warning("Failed to download RunManifest.csv. Attempting to download RunManifest.json");
                customRunManifest = remoteAnalysis->downloadRunManifestJSON(fs::path());
                // Clearing the flag makes the copy take the JSON name and lets
                // exportRunManifestCsvToJson return without doing anything.
                runManifestIsCsv = false;
            }
        }
        remember(customRunManifest, requested);
    }
    if (downloadTcaManifest) {
        const fs::path requested = customTcaManifest;
        if (!tcaManifestIsCsv) {
            customTcaManifest = remoteAnalysis->downloadSpacerManifestJSON(customTcaManifest);
        } else {
            customTcaManifest = remoteAnalysis->downloadSpacerManifestCSV(customTcaManifest);
            // The same fallback as for the run manifest, but logged at debug level, since a run
            // may have no target cell assignment manifest at all.
            if (!fileExists(customTcaManifest)) {
                if (!requested.empty()) {
                    throw std::runtime_error(fmt::format("Failed to download custom target cell assignment manifest {}",
                                                         requested.string()));
                }
                lumora::Logger::debug("Failed to download TargetCellAssignmentManifest.csv. Attempting to download "
                                      "TargetCellAssignmentManifest.json");
                customTcaManifest = remoteAnalysis->downloadSpacerManifestJSON(fs::path());
                tcaManifestIsCsv = false;
            }
        }
        remember(customTcaManifest, requested);
    }
}

void FilesystemManager::copyConfigFile(const fs::path& source, const fs::path& copy) {
    // copy_file without options throws when the destination exists, so removeExistingOutput must
    // have cleared it. The origin is recorded only after a successful copy.
    fs::copy_file(source, copy);
    // Follows a download back to its remote file, so copiedFrom leads straight from the output
    // copy to what the user gave. A source that was not downloaded is its own origin.
    const auto downloaded = downloadedFrom.find(source);
    copiedFrom[copy] = downloaded == downloadedFrom.end() ? source : downloaded->second;
}

// Parsers read the copies in the output directory, so their messages name paths the user never
// typed. For each copy found in the message, its first occurrence is replaced by the given file;
// other text stays unchanged.
std::string FilesystemManager::namingGivenFiles(std::string message) const {
    for (const auto& [copy, given] : copiedFrom) {
        const std::string copyName = copy.string();
        const size_t at = message.find(copyName);
        if (at != std::string::npos) {
            message.replace(at, copyName.size(), given.string());
        }
    }
    return message;
}

// Run parameters, panel and run manifest are required and throw when missing; the target cell
// assignment manifest is optional and only leaves a debug message. The copies get the default
// names whatever the custom file was called, which is how the export methods find them.
void FilesystemManager::copyConfigFilesToOutputDir() {
    const fs::path runParameters = lumora::RunParametersBase::defaultJSON(inputDirectory);
    if (!fileExists(runParameters)) {
        throw runParametersNotFound(runParameters);
    }
    copyConfigFile(runParameters, lumora::RunParametersBase::defaultJSON(outputDirectory));

    const fs::path panel = customPanel.empty() ? lumora::Panel::defaultJSON(inputDirectory) : customPanel;
    if (!fileExists(panel)) {
        throw std::runtime_error(fmt::format("Panel file not found. Expected location: {}", panel.string()));
    }
    copyConfigFile(panel, lumora::Panel::defaultJSON(outputDirectory));

    if (customRunManifest.empty()) {
        const fs::path csv = lumora::SpatialRunManifest::defaultCSV(inputDirectory);
        const fs::path json = lumora::SpatialRunManifest::defaultJSON(inputDirectory);
        // The CSV wins when both forms are present, and the flag records the choice for
        // exportRunManifestCsvToJson.
        if (fileExists(csv)) {
            runManifestIsCsv = true;
            copyConfigFile(csv, lumora::SpatialRunManifest::defaultCSV(outputDirectory));
        } else if (fileExists(json)) {
            runManifestIsCsv = false;
            copyConfigFile(json, lumora::SpatialRunManifest::defaultJSON(outputDirectory));
        } else {
            throw std::runtime_error("Unless a custom manifest is specified, input directory must contain "
                                     "RunManifest.csv or RunManifest.json");
        }
    } else {
        if (!fileExists(customRunManifest)) {
            throw std::runtime_error(
                fmt::format("Run manifest file not found. Expected location: {}", customRunManifest.string()));
        }
        copyConfigFile(customRunManifest, runManifestIsCsv ? lumora::SpatialRunManifest::defaultCSV(outputDirectory)
                                                           : lumora::SpatialRunManifest::defaultJSON(outputDirectory));
    }

    if (customTcaManifest.empty()) {
        const fs::path csv = lumora::SpacerManifest::defaultCSV(inputDirectory);
        const fs::path json = lumora::SpacerManifest::defaultJSON(inputDirectory);
        if (fileExists(csv)) {
            tcaManifestIsCsv = true;
            copyConfigFile(csv, lumora::SpacerManifest::defaultCSV(outputDirectory));
        } else if (fileExists(json)) {
            tcaManifestIsCsv = false;
            copyConfigFile(json, lumora::SpacerManifest::defaultJSON(outputDirectory));
        } else {
            lumora::Logger::debug(
                "Missing both TargetCellAssignmentManifest.csv and TargetCellAssignmentManifest.json");
        }
    } else if (!fileExists(customTcaManifest)) {
        lumora::Logger::debug(fmt::format("Target cell assignment manifest file not found. Expected location: {}",
                                          customTcaManifest.string()));
    } else {
        copyConfigFile(customTcaManifest, tcaManifestIsCsv ? lumora::SpacerManifest::defaultCSV(outputDirectory)
                                                           : lumora::SpacerManifest::defaultJSON(outputDirectory));
    }
}

// Builds the import command as separate words, so paths with spaces need no quoting. The list has
// 13 words, or 15 for the "diss" kit, which also needs the panel file.
std::vector<std::string> FilesystemManager::runManifestImportWords(int kitType, const fs::path& csv,
                                                                   const fs::path& json, const fs::path& issuesFile,
                                                                   const fs::path& runParametersFile,
                                                                   const fs::path& panelFile) {
    const std::string kit = kitWord(kitType);
    std::vector<std::string> words = {"spatial", "import", csv.string()};
    words.insert(words.end(), {"--output", json.string(), "--errorFile", issuesFile.string(), "--logLevel", "quiet"});
    words.insert(words.end(), {"--runParamsFile", runParametersFile.string(), "--kittype", kit});
    if (kit == "diss") {
        words.push_back("--panelJsonFile");
        words.push_back(panelFile.string());
    }
    return words;
}

// Converts the CSV copy in the output directory into the JSON beside it, so
// copyConfigFilesToOutputDir must have run first. Returns at once for a JSON manifest, which was
// copied as it is.
void FilesystemManager::exportRunManifestCsvToJson(const std::shared_ptr<const lumora::Panel>& panel,
                                                   const fs::path& runParametersFile, const fs::path& panelFile) const {
    if (!runManifestIsCsv) {
        return;
    }
    const fs::path csv = lumora::SpatialRunManifest::defaultCSV(outputDirectory);
    const fs::path json = lumora::SpatialRunManifest::defaultJSON(outputDirectory);
    const fs::path issues = outputDirectory / LOGS_DIR / RUN_MANIFEST_ERRORS;
    const std::vector<std::string> words =
        runManifestImportWords(panel->kitType, csv, json, issues, runParametersFile, panelFile);
    lumora::Logger::info(fmt::format("Parsing run manifest CSV {}", csv.string()));
    const int result = runKestrel(words);
    if (result == 0) {
        return;
    }
    // A failure without an issues file leaves nothing to quote, so only the CSV is named.
    // Otherwise the individual messages are logged before the exception points to the file.
    if (!fileExists(issues)) {
        throw std::runtime_error(
            fmt::format("Unknown failure occurred while parsing CSV run manifest {}", csv.string()));
    }
    logIssueErrors(issues, "Run manifest error: ");
    throw std::runtime_error(fmt::format("Run manifest parser exited with nonzero return code {}, See details in {}",
                                         result, issues.string()));
}

// The counterpart for the target cell assignment manifest: it works on the output copies in the
// same way, but the tool gets the panel file for every kit type.
void FilesystemManager::exportTcaManifestCsvToJson(const fs::path& panelFile) const {
    if (!tcaManifestIsCsv) {
        return;
    }
    const fs::path csv = lumora::SpacerManifest::defaultCSV(outputDirectory);
    const fs::path json = lumora::SpacerManifest::defaultJSON(outputDirectory);
    const fs::path issues = outputDirectory / LOGS_DIR / TCA_MANIFEST_ERRORS;
    lumora::Logger::info(fmt::format("Parsing target cell assignment manifest CSV {}", csv.string()));
    const int result =
        runKestrel({"spatial", "targetcellassignment", csv.string(), panelFile.string(), "--output", json.string()});
    if (result == 0) {
        return;
    }
    if (!fileExists(issues)) {
        throw std::runtime_error(
            fmt::format("Unknown failure occurred while parsing CSV target cell assignment manifest {}", csv.string()));
    }
    logIssueErrors(issues, "Target cell assignment manifest error: ");
    throw std::runtime_error(
        fmt::format("Target cell assignment manifest parser exited with nonzero return code {}, See details in {}",
                    result, issues.string()));
}

// These lie below Logs, which removeExistingOutput deletes whole, so they must be created after
// it.
void FilesystemManager::createOpsLogDirectories() const {
    fs::create_directories(bowtieLogDirectory);
    fs::create_directories(bowtieBuildLogDirectory);
    fs::create_directories(plinthLogDirectory);
}

// Fetches the run's data into the staging directories, in visualization-only mode just the
// segmentation, projection images and parquet files. The configuration files come separately
// through downloadConfigFiles.
void FilesystemManager::downloadRemoteRun(const std::vector<std::string>& tiles, bool tileFilterSupplied) const {
    if (!remoteAnalysis) {
        return;
    }
    // A short tile selection becomes filter rules; a longer one, or none, downloads without them.
    // With a limit of 50, 8 selected tiles are filtered, while 51 leave tileFilter empty and the
    // files of other tiles come too.
    const bool perTile = tileFilterSupplied && tiles.size() <= perTileDownloadLimit;
    const lumora::TransferArgs tileFilter =
        perTile ? lumora::RemoteAnalysis::getTileFilterArgs(tiles) : lumora::TransferArgs{};
    // rclone applies the first rule that matches, so exclusions go before the
    // tile rules or a selected tile's excluded files would still be fetched.
    const auto excludingThen = [&tileFilter](const lumora::TransferArgs& exclusions) {
        lumora::TransferArgs args = exclusions;
        appendArgs(args, tileFilter);
        return args;
    };

    remoteAnalysis->downloadCellSegmentation(remoteSegmentationDirectory, segmentationDirectory,
                                             excludingThen({"--filter", "- *cell_stats*"}));
    remoteAnalysis->downloadProjection(tileFilter);
    if (visualizationOnly) {
        remoteAnalysis->downloadCytoprofiling({"--filter", "+ *.parquet"});
        return;
    }
    remoteAnalysis->downloadFilter(excludingThen({"--filter", "- *.filterstatus*"}));
    remoteAnalysis->downloadLocation(excludingThen({"--filter", "- *registration*", "--filter", "- *xydeduped*"}));
    remoteAnalysis->downloadProjectionXForm(tileFilter);
    // Unlike the calls above, this one also gets the tile list and the perTile decision, not just
    // the rules.
    remoteAnalysis->downloadBaseCalls(tiles, tileFilter, perTile);
}

// Copies are made tile by tile and a failure is only logged, so one tile without masks does not
// stop the others or the run. The cell mask goes first and therefore stays in the output when the
// nuclear one is missing.
void FilesystemManager::copySegmentationToOutputDir(
    const std::vector<std::string>& tiles, const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters) {
    const fs::path outputSegmentation = outputDirectory / CELL_SEGMENTATION_DIR;
    for (const auto& tile : tiles) {
        try {
            const std::string well = runParameters->getWell(tile);
            // Both names become parts of file paths, and a slash would send the copy into another
            // directory. The throw is caught below, so such a tile is skipped.
            if (well.find('/') != std::string::npos || tile.find('/') != std::string::npos) {
                throw std::runtime_error("Tile and well names must not contain '/'");
            }
            for (const auto maskType : {lumora::SegmentationMaskFile::Cell, lumora::SegmentationMaskFile::Nuclear}) {
                const fs::path source = lumora::SegmentationMaskFile::getFilenameFromSegmentationDir(
                    segmentationDirectory, tile, well, maskType);
                const fs::path destination = lumora::SegmentationMaskFile::getFilenameFromSegmentationDir(
                    outputSegmentation, tile, well, maskType);
                fs::create_directory(destination.parent_path());
                // Throws if the destination exists, so a tile listed twice keeps its first copy
                // and leaves a debug message.
                fs::copy_file(source, destination);
            }
        } catch (const std::exception& error) {
            lumora::Logger::debug(
                fmt::format("Unable to copy segmentation files to output for tile {}. {}", tile, error.what()));
        }
    }
}

// Reads below inputDirectory, so for a remote run it must follow downloadRemoteRun. The directory
// is checked first to give an error that names the missing path.
void FilesystemManager::statBaseCallsArchives() {
    const fs::path basesDirectory = inputDirectory / lumora::BasesArchiveManager::SPATIAL_BASECALLS_DIR;
    if (!fileExists(basesDirectory)) {
        throw std::runtime_error(fmt::format("BaseCalls directory missing {}", basesDirectory.string()));
    }
    basesArchiveManager = std::make_shared<lumora::BasesArchiveManager>(inputDirectory, true, errorOnInvalid);
}

void FilesystemManager::uploadRemoteOutput() const {
    if (remoteAnalysis) {
        remoteAnalysis->uploadAllOutput();
    }
}

// Sends the log alone, apart from uploadRemoteOutput, and does nothing for a run whose locations
// are all local.
void FilesystemManager::uploadLogFile() const {
    if (remoteAnalysis) {
        remoteAnalysis->uploadFile(outputDirectory / LOGS_DIR / LOG_FILE, "Logs/");
    }
}
