/*
 * Turns a tile's reads into per-site counts by running external tools in a chain and reading the
 * resulting BAM file. For each target, processAllScaffolds gets a FASTQ file, writes the spacers
 * as FASTA, indexes them, aligns the reads and passes the BAM file to parseBam, which takes each
 * read's position and cell from its name through parseReadName. Every step needs the file of the
 * step before, so a failure raises an exception that ends that site only. The counts gather in the
 * caller's statistics object, where those made before a failure stay.
 */
#include "jobs/OpsAssignment.h"

#include "common/haldenfiles/gzip_decompressor.h"
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_manifest.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/haldenfiles/run_record_json.h"
#include "common/haldenfiles/spacer_manifest.h"
#include "common/utils/logger.h"
#include "common/utils/random_utils.h"
#include "jobs/OpsAligner.h"
#include "jobs/OpsReferenceFactory.h"
#include "jobs/Plinth.h"
#include "results/TileCytoStats.h"

#include <api/BamAlignment.h>
#include <api/BamReader.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>
#include <stdexcept>

namespace {

// Read-name layout of the read-conversion tool, counted from the third colon.
constexpr size_t X_OFFSET = 12;
// Each field is parted from the next by one character that is not read: x takes positions 12 to 15
// after the colon, y 17 to 20 and the cell label 22 to 29.
constexpr size_t X_WIDTH = 4;
constexpr size_t Y_OFFSET = 17;
constexpr size_t Y_WIDTH = 4;
constexpr size_t CELL_OFFSET = 22;
constexpr size_t CELL_WIDTH = 8;
constexpr int COLONS_BEFORE_FIELDS = 3;

constexpr uint16_t BAM_FLAG_SECONDARY = 0x100;
constexpr uint16_t BAM_FLAG_SUPPLEMENTARY = 0x800;
// Stands for a missing or unconvertible NM tag; a tag that really holds 255 cannot be told from
// it.
constexpr uint8_t NM_UNKNOWN = 255;

constexpr int STEP_ID_BYTES = 6; // twelve hexadecimal digits
constexpr size_t BASES_PER_MISMATCH = 16;
constexpr int32_t MAX_MISMATCHES = 3; // the most bowtie's -v allows

// The C library's conversion to unsigned long: leading blanks, an optional
// sign, then at least one digit; the number ends at the first non-digit.
uint64_t toUnsigned(const std::string& field) {
    size_t i = 0;
    while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    const size_t firstDigit = i;
    uint64_t value = 0;
    for (; i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])); ++i) {
        const auto digit = static_cast<uint64_t>(field[i] - '0');
        // Tested before multiplying, as the product would wrap unnoticed. With 1844674407370955161
        // read so far, a next digit 5 gives exactly the 64-bit maximum and passes, while a 6
        // lowers the limit to 1844674407370955160 and throws.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            throw std::out_of_range(fmt::format("'{}' is beyond the 64-bit range", field));
        }
        value = value * 10 + digit;
    }
    if (i == firstDigit) {
        throw std::invalid_argument(fmt::format("'{}' is not a number", field));
    }
    // A minus sign wraps modulo 2^64, so "-1" becomes the largest 64-bit value; as a cell label
    // that fails the 16-bit check in parseReadName.
    return negative ? 0 - value : value;
}

std::string cutField(const std::string& name, size_t start, size_t width) {
    // A start equal to the length is let through and yields an empty field, which toUnsigned then
    // refuses; a name that ends inside a field yields the shorter piece.
    if (start > name.size()) {
        throw std::out_of_range(fmt::format("the name ends before position {}", start));
    }
    return name.substr(start, width);
}

void skipSite(const std::string& tile, const std::string& batch, const std::string& site, const std::string& why) {
    lumora::Logger::warning(fmt::format("Skipping OPS analysis for {} {} {} because {}", tile, batch, site, why));
}

} // namespace

namespace OpsAssignment {

ReadId parseReadName(const std::string& name) {
    size_t fieldsStart = std::string::npos;
    int colons = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        // The count rises only on a colon, because && stops at the first false operand. In a name
        // "a:b:c:..." the third colon is at index 5, so x is cut from index 17.
        if (name[i] == ':' && ++colons == COLONS_BEFORE_FIELDS) {
            fieldsStart = i;
            break;
        }
    }
    if (fieldsStart == std::string::npos) {
        throw std::runtime_error(fmt::format("Unable to find cell ID from read ID {}", name));
    }

    try {
        ReadId id;
        id.x = static_cast<uint32_t>(toUnsigned(cutField(name, fieldsStart + X_OFFSET, X_WIDTH)));
        id.y = static_cast<uint32_t>(toUnsigned(cutField(name, fieldsStart + Y_OFFSET, Y_WIDTH)));
        // A label past 16 bits would wrap onto another cell of the tile.
        const std::string cellField = cutField(name, fieldsStart + CELL_OFFSET, CELL_WIDTH);
        const uint64_t cellId = toUnsigned(cellField);
        if (cellId > std::numeric_limits<uint16_t>::max()) {
            throw std::out_of_range(fmt::format("cell ID '{}' does not fit in 16 bits", cellField));
        }
        id.cellId = static_cast<uint16_t>(cellId);
        return id;
    } catch (const std::exception& e) {
        lumora::Logger::warning(
            fmt::format("Failed to parse x, y, or cell ID from read name {} because {}", name, e.what()));
        throw;
    }
}

void parseBam(const std::filesystem::path& bamFile, OpsTileBatchStats::SpacerGroupStats& groupStats,
              const std::vector<uint8_t>& inWellMask, uint32_t width, uint32_t height) {
    BamTools::BamReader reader;
    if (!reader.Open(bamFile.string())) {
        throw std::runtime_error(fmt::format("Unable to open bam file {}", bamFile.string()));
    }
    const BamTools::RefVector& references = reader.GetReferenceData();
    const std::string noReference;
    BamTools::BamAlignment alignment;
    while (reader.GetNextAlignment(alignment)) {
        // A read with several placements has one record without these bits, so skipping the others
        // counts it once. A flag of 0x110 is skipped because of 0x100; 0x10 alone is counted.
        if ((alignment.AlignmentFlag & (BAM_FLAG_SECONDARY | BAM_FLAG_SUPPLEMENTARY)) != 0) {
            continue;
        }
        ++groupStats.totalNumReads;
        // The name is parsed before the mapping is looked at, so even an unmapped read with a bad
        // name ends the count of this file, after it was added to the total.
        const ReadId readId = parseReadName(alignment.Name);
        // Mapping quality 0 is treated like no alignment at all: the read's bases are recorded,
        // but neither its cell nor a spacer is.
        if (!alignment.IsMapped() || alignment.MapQuality == 0) {
            groupStats.recordUnassignedRead(alignment.QueryBases);
            continue;
        }
        // Only a character or unsigned byte tag converts; anything else is unknown.
        uint8_t nm = NM_UNKNOWN;
        // Set again on failure so that nothing a failed lookup may have written is taken for the
        // tag's value.
        if (!alignment.GetTag("NM", nm)) {
            nm = NM_UNKNOWN;
        }
        // A reference number outside the header's list names no spacer and is not counted.
        const bool knownReference = alignment.RefID >= 0 && static_cast<size_t>(alignment.RefID) < references.size();
        const std::string& spacerName = knownReference ? references[alignment.RefID].RefName : noReference;
        groupStats.recordSpacerAlignment(readId, spacerName, nm, alignment.MapQuality, inWellMask, width, height);
    }
}

int32_t allowedMismatches(const std::string& firstSpacerSequence) {
    // The division rounds down: 15 bases allow 0 mismatches, 20 allow 1, 48 allow 3, and 64 would
    // give 4 but are cut to 3.
    return static_cast<int32_t>(
        std::min<size_t>(firstSpacerSequence.size() / BASES_PER_MISMATCH, static_cast<size_t>(MAX_MISMATCHES)));
}

std::filesystem::path keptLogPath(const std::filesystem::path& directory, const std::string& batch,
                                  const std::string& tile, const std::string& site, const std::string& suffix) {
    // The names come from the run records, whose readers already refuse
    // names that could leave a directory; the check is repeated where they
    // become a file name.
    lumora::checkRecordName("kept OPS log", "batch", batch);
    lumora::checkRecordName("kept OPS log", "tile", tile);
    lumora::checkRecordName("kept OPS log", "target site", site);
    return directory / fmt::format("{}_{}_{}{}", batch, tile, site, suffix);
}

// Failures before the loop, such as an unknown batch, leave the call; inside it each target has
// its own try block. The scratch objects serve all targets and live until the call ends.
void processAllScaffolds(const ScaffoldParameters& parameters, const std::shared_ptr<OpsTileBatchStats>& stats,
                         const std::shared_ptr<const TileCytoStats>& tileCytoStats) {
    const std::string& tile = parameters.tile;
    const std::string& batch = parameters.batch;
    const std::string& well = parameters.well;
    const std::shared_ptr<const lumora::Panel>& panel = parameters.panel;
    const std::shared_ptr<const lumora::SpacerManifest>& spacerManifest = parameters.spacerManifest;
    const std::shared_ptr<const lumora::SpatialRunManifest>& runManifest = parameters.runManifest;
    const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters = parameters.runParameters;
    const Tools& tools = parameters.tools;
    const Paths& paths = parameters.paths;
    const bool saveLogs = paths.saveLogs;

    // One random id names all three folders, which keeps calls that share tmpDirectory from
    // working in each other's files and from deleting them on destruction.
    const std::string stepId = lumora::generateUUID(STEP_ID_BYTES);
    const Plinth plinth(paths.tmpDirectory / fmt::format("plinth/{}", stepId), tools.plinth);
    const OpsReferenceFactory referenceFactory(paths.tmpDirectory / fmt::format("ops-reference/{}", stepId));
    const OpsAligner aligner(paths.tmpDirectory / fmt::format("ops-align/{}", stepId), tools.bowtie, tools.samtools);

    const lumora::GZipDecompressor decompressor;
    const std::vector<uint8_t> inWellMask =
        TileCytoStats::getConfluencyMask(tile, runParameters->wellLayout, decompressor);
    const auto width = static_cast<uint32_t>(runParameters->imageWidth);
    const auto height = static_cast<uint32_t>(runParameters->imageHeight);

    const auto dissBatch = panel->dissBatches.find(batch);
    if (dissBatch == panel->dissBatches.end()) {
        throw std::runtime_error(
            fmt::format("OPS batch {} is not a direct-in-sample sequencing batch of the panel", batch));
    }
    const lumora::Panel::DISSBatch batchSettings = dissBatch->second;

    // A well that the run manifest doesn't list leaves this set empty, and then every target is
    // passed over without a warning.
    std::set<std::string> wellSites;
    if (const auto found = runManifest->location2SpacerGroups.find(well);
        found != runManifest->location2SpacerGroups.end()) {
        wellSites = found->second;
    }

    for (const lumora::Panel::DISSTarget& target : batchSettings.targets) {
        try {
            std::filesystem::path plinthLog;
            std::filesystem::path bowtieLog;
            std::filesystem::path bowtieBuildLog;
            // With saveLogs off the paths stay empty, which the bowtie and bowtie-build steps take
            // as no log file. The names are built inside the try block, so a refused name ends in
            // the warning for this target.
            if (saveLogs) {
                plinthLog = keptLogPath(paths.plinthLogDirectory, batch, tile, target.name, ".plinth.log");
                bowtieLog = keptLogPath(paths.bowtieLogDirectory, batch, tile, target.name, ".bowtie.log");
                bowtieBuildLog =
                    keptLogPath(paths.bowtieBuildLogDirectory, batch, tile, target.name, ".bowtie-build.log");
            }
            // A target left out by the panel or not used in this well passes silently; one missing
            // from the spacer manifest is logged below.
            if (!target.doCellAssignment || wellSites.count(target.name) == 0) {
                continue;
            }
            const auto manifestSite = spacerManifest->spacerGroups.find(target.name);
            if (manifestSite == spacerManifest->spacerGroups.end()) {
                lumora::Logger::warning(
                    fmt::format("Skipping OPS analysis for cell assignment target not found in TCA manifest {} {} {}",
                                tile, batch, target.name));
                continue;
            }
            const lumora::SpacerGroup site = manifestSite->second;
            lumora::Logger::debug(fmt::format("Handling {} {} {}", tile, batch, site.name));

            const auto siteStats = stats->spacerGroups.find(site.name);
            if (siteStats == stats->spacerGroups.end()) {
                throw std::runtime_error("Missing target site from TargetStats object");
            }
            OpsTileBatchStats::SpacerGroupStats& groupStats = siteStats->second;
            groupStats.numSpacers = static_cast<uint32_t>(site.spacers.size());
            // Areas are recorded before any tool runs, so a site that fails later still has them.
            // A well area of 1000 pixels with 300 in cells adds 300 and 700.
            groupStats.cellularPixelCount += tileCytoStats->cellAreaInWell;
            groupStats.extraCellularPixelCount += tileCytoStats->wellPixelCount - tileCytoStats->cellAreaInWell;
            // Checked here because an empty list would leave front() below without an element to
            // read.
            if (site.spacers.empty()) {
                throw std::runtime_error("No targets specified");
            }

            // The mask argument joins batch and site mask with a colon: batch B1 and mask M give
            // B1:M. The mask is the site's own, which is why the tool runs once per site.
            const std::vector<std::string> arguments{"--cyto-fastq-mask",
                                                     batch + ":" + site.settings.mask,
                                                     "--exclude-tile",
                                                     "L.R..C..S.",
                                                     "--include-tile",
                                                     tile,
                                                     "--log-level",
                                                     tools.plinthLogLevel,
                                                     "--panel",
                                                     paths.panelJson.string(),
                                                     "--tca-manifest-json",
                                                     paths.tcaManifestJson.string(),
                                                     "--run-manifest-json",
                                                     paths.runManifestJson.string()};
            lumora::Logger::debug(fmt::format("Generating fastq for {} {} {}", tile, batch, site.name));
            const PthOutput reads = plinth.run(paths.runDirectory, arguments, saveLogs);
            const std::filesystem::path readFile = reads.getFastq(well, batch);
            // Copied before the run's success is checked, so that the log of a run reported as
            // failed can be kept too. copy_file refuses to overwrite, so an existing log stays as
            // it is; a failed copy only warns and the site goes on.
            if (saveLogs) {
                try {
                    std::filesystem::copy_file(reads.getLog(), plinthLog);
                } catch (const std::exception& e) {
                    lumora::Logger::warning(fmt::format("Failed to copy plinth log from {} to {} because {}",
                                                        reads.getLog().string(), plinthLog.string(), e.what()));
                }
            }
            if (!reads.success || !std::filesystem::exists(readFile)) {
                throw std::runtime_error("Failed to generate fastq");
            }

            lumora::Logger::debug(fmt::format("Writing fasta file for {} {} {}", tile, batch, site.name));
            const std::filesystem::path fastaFile = referenceFactory.spacersToFasta(site.spacers);
            if (!std::filesystem::exists(fastaFile)) {
                throw std::runtime_error("Failed to create reference fasta");
            }

            lumora::Logger::debug(fmt::format("Building bowtie reference for {} {} {}", tile, batch, site.name));
            const auto [indexBuilt, indexPrefix] =
                referenceFactory.buildBowtieReference(fastaFile, tools.bowtieBuild, bowtieBuildLog);
            if (!indexBuilt) {
                throw std::runtime_error("bowtie-build failed");
            }

            lumora::Logger::debug(fmt::format("Running bowtie alignment for {} {} {}", tile, batch, site.name));
            // The limit comes from the first spacer alone and holds for all of the site's spacers.
            const BowtieOpts options{allowedMismatches(site.spacers.front().sequence)};
            const auto [aligned, bamFile] = aligner.runBowtie1(readFile, indexPrefix, options, bowtieLog);
            if (!aligned || !std::filesystem::exists(bamFile)) {
                throw std::runtime_error("bowtie failed");
            }

            lumora::Logger::debug(fmt::format("Parsing alignments for {} {} {}", tile, batch, site.name));
            parseBam(bamFile, groupStats, inWellMask, width, height);
        } catch (const std::exception& e) {
            // The name comes from the target, as the site may not have been looked up yet. The
            // loop then goes on with the next target.
            skipSite(tile, batch, target.name, e.what());
        }
    }
}

} // namespace OpsAssignment
