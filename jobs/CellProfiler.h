#pragma once

#include "results/CellProfilerStats.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

// Runs CellProfiler, an outside image-analysis program, on one tile (size and
// shape of the cells) or on one tile, imaging batch and target (granularity,
// texture and intensity distribution of the target in each cell). Made once
// per run; its run operations are const and called by many workers at once,
// each in a job directory of its own below the scratch directory.
class CellProfiler {
public:
    // Duration argument of `timeout`: a hanging CellProfiler must not hold a worker for ever.
    static constexpr const char* TIMEOUT = "30m";
    // The exit status `timeout` gives when the limit is reached.
    static constexpr int TIMEOUT_EXIT_STATUS = 124;

    // Checks for CellProfiler and `timeout` and writes the two project files
    // into temporaryDirectory/cellprofiler. An empty executable means
    // "cellprofiler" from PATH. Throws when the scratch directory cannot be made.
    CellProfiler(const std::filesystem::path& executable, std::filesystem::path inputDirectory,
                 const std::filesystem::path& temporaryDirectory);
    // Removes the scratch directory with the project files and any job
    // directory left behind.
    ~CellProfiler();

    CellProfiler(const CellProfiler&) = delete;
    CellProfiler& operator=(const CellProfiler&) = delete;

    static bool checkCellProfilerExists(const std::filesystem::path& executable);
    static bool checkTimeoutUtilityExists();

    bool writeSizeShapePipelineFile();
    bool writeMorphologyPipelineFile();

    // Null when nothing was measured (missing mask, CellProfiler failed).
    // An unreadable spreadsheet after a successful run is thrown.
    std::shared_ptr<CellProfilerStats> runCellProfilerSizeShape(const std::string& well, const std::string& tile) const;
    // First the full-resolution record, then the reduced-resolution one;
    // either may be null. Unreadable spreadsheets are only warned about.
    std::pair<std::shared_ptr<CellProfilerStats>, std::shared_ptr<CellProfilerStats>> runCellProfilerMorphology(
        const std::string& well, const std::string& tile, const std::string& batch, const std::string& target) const;

    // Write jobDirectory/input.csv naming the absolute image paths; false
    // (with a warning) when an image is missing or the list cannot be written.
    bool writeSizeShapeInputCSV(const std::filesystem::path& jobDirectory, const std::string& well,
                                const std::string& tile) const;
    bool writeMorphologyInputCSV(const std::filesystem::path& jobDirectory, const std::string& well,
                                 const std::string& tile, const std::string& batch, const std::string& target) const;

    // True when CellProfiler ended normally with exit status 0.
    bool runCellProfiler(const std::filesystem::path& jobDirectory, const std::filesystem::path& outputDirectory,
                         const std::filesystem::path& pipelineFile) const;

    bool enabled = true;
    bool timeoutAvailable = true;
    std::filesystem::path executable;
    std::filesystem::path inputDirectory;
    std::filesystem::path scratchDirectory;
    std::filesystem::path sizeShapePipelineFile;
    std::filesystem::path morphologyPipelineFile;

private:
    // Set once this runner made the scratch directory: only then is it its to remove.
    bool scratchDirectoryCreated = false;

    // scratchDirectory/relative, refused when the names in `relative` would
    // lead out of the scratch directory.
    std::filesystem::path jobDirectoryFor(const std::string& relative) const;
    void removeJobDirectory(const std::filesystem::path& jobDirectory, const char* kind) const;
};
