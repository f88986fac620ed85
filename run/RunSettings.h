#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class FilesystemManager;
class RunOptions;

namespace lumora {
class Panel;
class SpacerManifest;
class SpatialRunManifest;
class SpatialRunParameters;
} // namespace lumora

// The run-wide record every tile job and the statistics aggregation read:
// the tiles and batches left after the command-line filters, the analysis
// identifier, the CellProfiler executable and the shared run records. Built
// once on the main thread; read-only once loadTCAManifest has returned.
class RunSettings {
public:
    // Throws when the filters leave nothing to do or an OPS tool is missing.
    RunSettings(std::shared_ptr<const lumora::Panel> panel,
                std::shared_ptr<const lumora::SpatialRunParameters> runParameters,
                std::shared_ptr<const RunOptions> options, std::shared_ptr<FilesystemManager> filesystem);
    ~RunSettings();

    RunSettings(const RunSettings&) = delete;
    RunSettings& operator=(const RunSettings&) = delete;

    // Converts a CSV run manifest if needed, then reads the JSON from the
    // output directory.
    void loadRunManifest();
    // The same for the target cell assignment manifest, for runs with OPS batches only.
    void loadTCAManifest();

    bool hasOpsBatches = false;
    std::filesystem::path cellprofilerExecutable;
    std::string analysisId;
    std::vector<std::string> barcodingBatches;
    std::vector<std::string> imagingBatches;
    std::vector<std::string> allBatches;
    std::vector<std::string> opsBatches;
    std::vector<std::string> tiles;
    std::shared_ptr<const lumora::Panel> panel;
    std::shared_ptr<const lumora::SpatialRunParameters> runParameters;
    std::shared_ptr<const lumora::SpatialRunManifest> runManifest;
    std::shared_ptr<const lumora::SpacerManifest> spacerManifest;
    std::shared_ptr<const RunOptions> options;
    std::shared_ptr<FilesystemManager> filesystem;
};
