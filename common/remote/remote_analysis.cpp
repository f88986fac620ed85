#include "common/remote/remote_analysis.h"

#include "common/utils/file_utils.h"
#include "common/utils/logger.h"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>

namespace lumora {

namespace fs = std::filesystem;

namespace {

constexpr const char* PANEL_JSON = "Panel.json";
constexpr const char* RUN_PARAMETERS_JSON = "RunParameters.json";
constexpr const char* RUN_MANIFEST_JSON = "RunManifest.json";
constexpr const char* RUN_MANIFEST_CSV = "RunManifest.csv";
constexpr const char* TCA_MANIFEST_JSON = "TargetCellAssignmentManifest.json";
constexpr const char* TCA_MANIFEST_CSV = "TargetCellAssignmentManifest.csv";

constexpr const char* SPATIAL_BASECALLS_SUBDIR = "/BaseCalling/BaseCalls/";
constexpr const char* BASECALLS_SUBDIR = "/BaseCalls/";

void removeTree(const fs::path& path) {
    if (!path.empty()) {
        fs::remove_all(path); // a missing path is no error
    }
}

} // namespace

RemoteAnalysis::RemoteAnalysis(const fs::path& localAnalysis, const fs::path& localOutput, const fs::path& localConfig,
                               const fs::path& remoteAnalysis, const fs::path& remoteOutput, const fs::path& scratch,
                               const std::string& inputRemoteName, const std::string& outputRemoteName, bool spatial,
                               int numThreads, bool errorOnInvalidFiles, bool verboseTransfers)
    : primaryAnalysisIsRemote(!remoteAnalysis.empty()), outputIsRemote(!remoteOutput.empty()),
      errorOnInvalid(errorOnInvalidFiles), verbose(verboseTransfers), isSpatial(spatial),
      dataTransfer(CreateDataTransfer(fs::path(), numThreads)),
      remoteAnalysisDirectory(trimPathSeparator(remoteAnalysis)),
      remoteOutputDirectory(trimPathSeparator(remoteOutput)), localAnalysisDirectory(localAnalysis),
      localOutputDirectory(localOutput), localConfigDirectory(localConfig), scratchDirectory(scratch),
      inputRemote(inputRemoteName), outputRemote(outputRemoteName) {}

RemoteAnalysis::~RemoteAnalysis() {
    try {
        if (primaryAnalysisIsRemote) {
            removeTree(localAnalysisDirectory);
        }
        if (outputIsRemote && !keepLocalOutput) {
            removeTree(localOutputDirectory);
        }
        removeTree(localConfigDirectory);
        removeTree(partialZipDir);
    } catch (const std::exception& error) {
        Logger::warning(std::string("Failed to clean tmp files. ") + error.what());
    }
}

bool RemoteAnalysis::tryCopy(const std::string& source, const std::string& destination,
                             const std::string& sourceProvider, const std::string& destinationProvider, bool doLog,
                             const TransferArgs& args) const {
    try {
        dataTransfer->copy(source, destination, sourceProvider, destinationProvider, doLog, args, verbose);
        return true;
    } catch (const std::exception& error) {
        Logger::warning(error.what());
        return false;
    }
}

fs::path RemoteAnalysis::downloadConfigFile(const fs::path& customPath, const std::string& defaultName,
                                            bool tolerant) const {
    const fs::path destination = localConfigDirectory / defaultName;
    if (customPath.empty()) {
        if (primaryAnalysisIsRemote) {
            const std::string source = (remoteAnalysisDirectory / defaultName).string();
            if (tolerant) {
                tryCopy(source, destination.string(), inputRemote, "", true, {});
            } else {
                dataTransfer->copy(source, destination.string(), inputRemote, "", true, {}, false);
            }
        }
    } else if (isRemotePath(customPath, inputRemote)) {
        dataTransfer->copy(customPath.string(), destination.string(), inputRemote, "", true, {}, false);
    }
    return destination;
}

fs::path RemoteAnalysis::downloadPanelJSON(const fs::path& customPanel) const {
    return downloadConfigFile(customPanel, PANEL_JSON, false);
}

fs::path RemoteAnalysis::downloadRunManifestJSON(const fs::path& customRunManifest) const {
    return downloadConfigFile(customRunManifest, RUN_MANIFEST_JSON, true);
}

fs::path RemoteAnalysis::downloadRunManifestCSV(const fs::path& customRunManifest) const {
    return downloadConfigFile(customRunManifest, RUN_MANIFEST_CSV, true);
}

fs::path RemoteAnalysis::downloadSpacerManifestJSON(const fs::path& customManifest) const {
    return downloadConfigFile(customManifest, TCA_MANIFEST_JSON, true);
}

fs::path RemoteAnalysis::downloadSpacerManifestCSV(const fs::path& customManifest) const {
    return downloadConfigFile(customManifest, TCA_MANIFEST_CSV, true);
}

void RemoteAnalysis::downloadRunParametersJSON() const {
    if (!primaryAnalysisIsRemote) {
        return;
    }
    dataTransfer->copy((remoteAnalysisDirectory / RUN_PARAMETERS_JSON).string(),
                       (localAnalysisDirectory / RUN_PARAMETERS_JSON).string(), inputRemote, "", true, {}, false);
}

void RemoteAnalysis::downloadRunDataDirectory(const std::string& spatialSubdirectory,
                                              const std::string& otherSubdirectory, const TransferArgs& args) const {
    if (!primaryAnalysisIsRemote) {
        return;
    }
    const std::string& subdirectory = isSpatial ? spatialSubdirectory : otherSubdirectory;
    tryCopy(remoteAnalysisDirectory.string() + subdirectory, localAnalysisDirectory.string() + subdirectory,
            inputRemote, "", true, args);
}

void RemoteAnalysis::downloadFilter(const TransferArgs& args) const {
    downloadRunDataDirectory("/BaseCalling/Filter/", "/Filter/", args);
}

void RemoteAnalysis::downloadLocation(const TransferArgs& args) const {
    downloadRunDataDirectory("/BaseCalling/Location/", "/Location/", args);
}

void RemoteAnalysis::downloadProjectionXForm(const TransferArgs& args) const {
    downloadRunDataDirectory("/BaseCalling/CellXform/", "/BaseCalling/CellXform/", args);
}

void RemoteAnalysis::downloadCytoprofiling(const TransferArgs& args) const {
    downloadRunDataDirectory("/Cytoprofiling/Instrument/", "/Cytoprofiling/Instrument/", args);
}

void RemoteAnalysis::downloadProjection(const TransferArgs& args) const {
    downloadRunDataDirectory("/Projection/", "/Projection/", args);
}

void RemoteAnalysis::downloadCellSegmentation(const fs::path& remoteSegmentation, const fs::path& localSegmentation,
                                              const TransferArgs& args) const {
    if (remoteSegmentation.empty() || localSegmentation.empty()) {
        return;
    }
    tryCopy(remoteSegmentation.string() + "/", localSegmentation.string() + "/", inputRemote, "", true, args);
}

std::string RemoteAnalysis::baseCallsDirectoryText() const {
    return isSpatial ? SPATIAL_BASECALLS_SUBDIR : BASECALLS_SUBDIR;
}

void RemoteAnalysis::downloadBaseCalls(const std::vector<std::string>& tiles, const TransferArgs& args,
                                       bool doDownloadPerTile) {
    if (!primaryAnalysisIsRemote) {
        return;
    }
    if (doDownloadPerTile) {
        downloadPerTileBaseCalls(tiles, args);
        return;
    }
    const std::string subdirectory = baseCallsDirectoryText();
    tryCopy(remoteAnalysisDirectory.string() + subdirectory, localAnalysisDirectory.string() + subdirectory,
            inputRemote, "", true, args);
}

TransferArgs RemoteAnalysis::getTileFilterArgs(const std::vector<std::string>& tiles) {
    TransferArgs args;
    for (const auto& tile : tiles) {
        args.push_back("--filter");
        args.push_back("+ *" + tile + "*");
    }
    args.push_back("--filter");
    args.push_back("- *");
    return args;
}

void RemoteAnalysis::uploadAllOutput() {
    if (!outputIsRemote) {
        return;
    }
    Logger::info("Uploading output data");
    try {
        dataTransfer->copy(localOutputDirectory.string() + "/", remoteOutputDirectory.string() + "/", "", outputRemote,
                           true, {}, false);
    } catch (const std::exception& error) {
        // The run's results exist only here now: keep them for a manual upload.
        keepLocalOutput = true;
        throw std::runtime_error(
            fmt::format("{}. The output of this run is kept in {}", error.what(), localOutputDirectory.string()));
    }
}

void RemoteAnalysis::uploadFile(const fs::path& localFile, const fs::path& outputSubdir) const {
    if (!outputIsRemote) {
        return;
    }
    const fs::path destination = remoteOutputDirectory / outputSubdir / localFile.filename();
    tryCopy(localFile.string(), destination.string(), "", outputRemote, true, {});
}

} // namespace lumora
