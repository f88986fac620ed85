#pragma once

#include "results/OpsTileBatchStats.h"
#include "results/ReadId.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class TileCytoStats;

namespace lumora {
class Panel;
class SpacerManifest;
class SpatialRunManifest;
class SpatialRunParameters;
} // namespace lumora

// The processing step of an OPS job: per target site, reads from the
// read-conversion tool, a bowtie index of the site's spacers, the alignment,
// and the count of every aligned read against the cell it carries.
namespace OpsAssignment {

// The external programs of the processing step.
struct Tools {
    std::filesystem::path plinth;
    std::filesystem::path bowtie;
    std::filesystem::path bowtieBuild;
    std::filesystem::path samtools;
    std::string plinthLogLevel; // handed to the read-conversion tool
};

// Where the processing step reads and writes.
struct Paths {
    std::filesystem::path runDirectory;
    std::filesystem::path tmpDirectory; // each call works in its own folders below it
    // The run records as the read-conversion tool reads them.
    std::filesystem::path panelJson;
    std::filesystem::path runManifestJson;
    std::filesystem::path tcaManifestJson;
    // Where each tool's log of each site is kept when `saveLogs` is set.
    std::filesystem::path plinthLogDirectory;
    std::filesystem::path bowtieLogDirectory;
    std::filesystem::path bowtieBuildLogDirectory;
    bool saveLogs = true;
};

// One tile and OPS batch, with the run records, tools and places the
// processing step works with.
struct ScaffoldParameters {
    std::string tile;
    std::string batch;
    std::string well;
    std::shared_ptr<const lumora::Panel> panel;
    std::shared_ptr<const lumora::SpacerManifest> spacerManifest;
    std::shared_ptr<const lumora::SpatialRunManifest> runManifest;
    std::shared_ptr<const lumora::SpatialRunParameters> runParameters;
    Tools tools;
    Paths paths;
};

// Every target site of the batch that the well uses and the target cell
// assignment manifest knows, counted into `stats`. A failing site is skipped
// with a warning; only failures that concern the whole batch leave this call.
void processAllScaffolds(const ScaffoldParameters& parameters, const std::shared_ptr<OpsTileBatchStats>& stats,
                         const std::shared_ptr<const TileCytoStats>& tileCytoStats);

// Counts every primary record of the BAM file into the site.
void parseBam(const std::filesystem::path& bamFile, OpsTileBatchStats::SpacerGroupStats& groupStats,
              const std::vector<uint8_t>& inWellMask, uint32_t width, uint32_t height);

// Position and cell label from the fixed places after the name's third colon.
ReadId parseReadName(const std::string& name);

// bowtie's -v for a site: one mismatch per 16 bases of the first spacer, at most 3.
int32_t allowedMismatches(const std::string& firstSpacerSequence);

// The kept log of a tool for one batch, tile and site: "<batch>_<tile>_<site><suffix>".
std::filesystem::path keptLogPath(const std::filesystem::path& directory, const std::string& batch,
                                  const std::string& tile, const std::string& site, const std::string& suffix);

} // namespace OpsAssignment
