/*
 * Settles what a run will process before any tile job starts. The constructor narrows the tiles by
 * name and then by well, narrows the three batch lists by one shared batch filter, and throws if a
 * filter leaves nothing. The two load methods then need the output directory to hold the panel
 * JSON, since they pass its path to the manifest export. Whether OPS batches survive the filter
 * decides both the tool checks and whether the spacer manifest is loaded.
 */
#include "run/RunSettings.h"

#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_manifest.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/haldenfiles/spacer_manifest.h"
#include "common/utils/process_utils.h"
#include "common/utils/random_utils.h"
#include "run/FilesystemManager.h"
#include "run/RunOptions.h"

#include <fmt/format.h>

#include <regex>
#include <stdexcept>

namespace {

constexpr int ANALYSIS_ID_BYTES = 16;
constexpr const char* DEFAULT_CELLPROFILER = "cellprofiler";

// An empty filter keeps every name. The result follows the order of names, not the sorted order of
// the filter, and filter entries that match nothing are silently ignored.
template <typename Container>
std::vector<std::string> keepFiltered(const Container& names, const std::set<std::string>& filter) {
    std::vector<std::string> kept;
    for (const auto& name : names) {
        if (filter.empty() || filter.count(name) > 0) {
            kept.push_back(name);
        }
    }
    return kept;
}

// The filter set as {"A", "B"}.
std::string describeSet(const std::set<std::string>& names) {
    std::string text = "{";
    for (const auto& name : names) {
        // Only the opening brace is present before the first name, so a size above 1 means a
        // separator is due.
        if (text.size() > 1) {
            text += ", ";
        }
        text += "\"" + name + "\"";
    }
    return text + "}";
}

void requireTool(const std::filesystem::path& tool, const std::string& name, const std::string& option) {
    if (!lumora::commandExists(tool.string())) {
        throw std::runtime_error(
            fmt::format("For run with OPS batch(es) {} must exist in the PATH or be specified with {}", name, option));
    }
}

} // namespace

// The body reads the members, because the shared pointer parameters have already been moved from.
RunSettings::RunSettings(std::shared_ptr<const lumora::Panel> panelRecord,
                         std::shared_ptr<const lumora::SpatialRunParameters> runParametersRecord,
                         std::shared_ptr<const RunOptions> optionsRecord, std::shared_ptr<FilesystemManager> workspace)
    : analysisId("qln." + lumora::generateUUID(ANALYSIS_ID_BYTES)), panel(std::move(panelRecord)),
      runParameters(std::move(runParametersRecord)), options(std::move(optionsRecord)),
      filesystem(std::move(workspace)) {
    cellprofilerExecutable =
        options->cellprofiler.empty() ? std::filesystem::path(DEFAULT_CELLPROFILER) : options->cellprofiler;

    if (!options->tilePattern) {
        tiles = runParameters->tiles;
    } else {
        for (const auto& tile : runParameters->tiles) {
            // regex_match must cover the whole tile name, so the pattern A1 keeps A1 but not A10.
            if (std::regex_match(tile, *options->tilePattern)) {
                tiles.push_back(tile);
            }
        }
        if (tiles.empty()) {
            throw std::runtime_error(
                fmt::format("0 tiles remaining after applying tile filter {}", options->tileRegex));
        }
    }

    if (!options->wells.empty()) {
        std::vector<std::string> inWells;
        for (const auto& tile : tiles) {
            if (options->wells.count(runParameters->getWell(tile)) > 0) {
                inWells.push_back(tile);
            }
        }
        // The well filter works on the tiles the name filter left, so a tile must pass both.
        tiles = std::move(inWells);
        if (tiles.empty()) {
            throw std::runtime_error("0 tiles remaining after applying tile and well filters");
        }
    }

    std::vector<std::string> opsNames;
    for (const auto& batch : panel->opsBatches) {
        opsNames.push_back(batch.name);
    }
    barcodingBatches = keepFiltered(runParameters->barcodingBatches, options->batches);
    imagingBatches = keepFiltered(panel->imagingBatches, options->batches);
    opsBatches = keepFiltered(opsNames, options->batches);
    // One matching kind of batch is enough: a filter naming only an imaging batch leaves the other
    // two lists empty and is still accepted.
    if (!options->batches.empty() && barcodingBatches.empty() && imagingBatches.empty() && opsBatches.empty()) {
        throw std::runtime_error(fmt::format("No batches match the filter {}", describeSet(options->batches)));
    }

    // Barcoding batches come first, then imaging ones; OPS batches are left out and stay in their
    // own list.
    allBatches = barcodingBatches;
    allBatches.insert(allBatches.end(), imagingBatches.begin(), imagingBatches.end());

    // Tested after filtering, so a run whose filter drops the OPS batches does not need these four
    // tools installed.
    if (!opsBatches.empty()) {
        hasOpsBatches = true;
        requireTool(options->plinth, "plinth", "--plinth");
        requireTool(options->samtools, "samtools", "--samtools");
        requireTool(options->bowtie, "bowtie", "--bowtie");
        requireTool(options->bowtieBuild, "bowtie-build", "--bowtie-build");
    }
}

// Members are released in reverse order of declaration.
RunSettings::~RunSettings() = default;

void RunSettings::loadRunManifest() {
    const std::filesystem::path& outputDirectory = filesystem->outputDirectory;
    // The export has to come first, because the record below is read from the JSON in the output
    // directory.
    filesystem->exportRunManifestCsvToJson(panel, lumora::RunParametersBase::defaultJSON(outputDirectory),
                                           lumora::Panel::defaultJSON(outputDirectory));
    runManifest =
        std::make_shared<const lumora::SpatialRunManifest>(lumora::SpatialRunManifest::defaultJSON(outputDirectory));
}

void RunSettings::loadTCAManifest() {
    // spacerManifest stays null on this path, so readers must check hasOpsBatches or the pointer
    // first.
    if (!hasOpsBatches) {
        return;
    }
    const std::filesystem::path& outputDirectory = filesystem->outputDirectory;
    filesystem->exportTcaManifestCsvToJson(lumora::Panel::defaultJSON(outputDirectory));
    spacerManifest = std::make_shared<const lumora::SpacerManifest>(outputDirectory);
}
