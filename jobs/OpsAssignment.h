#pragma once

#include "jobs/OpsTileBatchStats.h"
#include "jobs/ReadId.h"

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

// Every target site of the batch that the well uses and the target cell
// assignment manifest knows. A failing site is skipped with a warning; only
// failures that concern the whole batch leave this call.
void processAllScaffolds(const std::string& tile, const std::string& batch, const std::string& well,
                         const std::filesystem::path& runDirectory, const std::filesystem::path& tmpDirectory,
                         const std::shared_ptr<OpsTileBatchStats>& stats,
                         const std::shared_ptr<const TileCytoStats>& tileCytoStats,
                         const std::shared_ptr<const lumora::Panel>& panel,
                         const std::shared_ptr<const lumora::SpacerManifest>& spacerManifest,
                         const std::shared_ptr<const lumora::SpatialRunManifest>& runManifest,
                         const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters,
                         const std::string& logLevel, const std::filesystem::path& plinthExecutable,
                         const std::filesystem::path& bowtieExecutable,
                         const std::filesystem::path& bowtieBuildExecutable,
                         const std::filesystem::path& samtoolsExecutable, const std::filesystem::path& panelJson,
                         const std::filesystem::path& runManifestJson, const std::filesystem::path& tcaManifestJson,
                         const std::filesystem::path& plinthLogDirectory,
                         const std::filesystem::path& bowtieLogDirectory,
                         const std::filesystem::path& bowtieBuildLogDirectory, bool saveLogs);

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
