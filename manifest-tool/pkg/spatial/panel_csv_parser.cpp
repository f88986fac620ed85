/*
 * Turns a panel CSV text into a Panel, and a probe CSV text into a circle-to-barcode map. ParseCsv
 * reads row by row; PanelParser holds the position in the file (state, section flags, column maps,
 * batches by name), while Conversion holds the panel being built and its warnings. Key and value
 * lines come first, then bracketed sections, most of them tables with a header row, and a target
 * section is accepted only after its batch section because target rows look their batch up by
 * name. The first error ends the conversion. Checks that need the whole file, and the values
 * derived from DISS targets, wait for the finish step after the last row.
 */
#include "manifest-tool/pkg/spatial/panel_csv_parser.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/manifest/csv_reader.h"
#include "manifest-tool/pkg/runcommon/util/system_error.h"
#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/runcommon/validation/is_regex.h"
#include "manifest-tool/pkg/spatial/common/masks.h"
#include "manifest-tool/pkg/spatial/panel_validation.h"

namespace kestrel::spatial {

namespace {

using errors::Error;
using errors::MaybeError;

// What a new panel starts with.
constexpr const char* DEFAULT_KIT_TYPE = "KitTypeCytoprofiling";
constexpr const char* DEFAULT_PLATFORM_VERSION = "3.3.0";
// What a panel with DISS batches ends with, whatever the file said.
constexpr const char* DISS_KIT_TYPE = "KitTypeDirectInSampleSequencing";
constexpr const char* DISS_PLATFORM_VERSION = "3.4.0";
// From this file version on the file must say whether cells are assigned.
constexpr const char* CELL_ASSIGNMENT_LINE_VERSION = "2.2.0";

constexpr const char* PANEL_ID_PREFIX = "cyp_";
// Has to stay a multiple of four: GenerateSpatialPanelId fills the bytes in 32-bit words, so 16
// bytes take four draws and another size could write past the array.
constexpr size_t UUID_BYTES = 16;

// Defaults of empty batch cells.
constexpr const char* DEFAULT_BARCODING_PMG_MASK = "Y4N*";
constexpr const char* DEFAULT_BARCODE_MASK = "N4Y8N*";
constexpr int32_t DEFAULT_BARCODING_MIN_CYCLES = 12;
constexpr int32_t DEFAULT_MISMATCH = 2;
constexpr const char* DEFAULT_DISS_PMG_MASK = "Y4N*";
constexpr const char* DEFAULT_FASTQ_MASK = "Y*N";
constexpr int32_t DEFAULT_DISS_MIN_CYCLES = 35;
// Read as "not given" by the panel checks.
constexpr float CONCENTRATION_NOT_GIVEN = -999;
// Cycle counts that parse badly read as this, which the checks refuse.
constexpr int32_t INVALID_CYCLE = -1;

// Compared with std::string::size, so it counts bytes.
constexpr size_t CIRCLE_NAME_LIMIT = 64;
// The star lets empty text match, which is why barcodingTargetRow refuses an empty circle
// separately, before it applies the pattern.
constexpr const char* NAME_PATTERN = "^[a-zA-Z0-9_-]*$";
// Separates the entries of a list held in a single cell, as in "1/A+2/G", so that such a list
// needs no CSV quoting.
constexpr const char* LIST_SEPARATOR = "+";

constexpr const char* UTF8_BOM = "\xEF\xBB\xBF";

// Ties a header text to the parser state it starts and to the columns its header row must have.
// Columns outside the list, such as RunOrder or ProbeConcentration, are optional: ExtractHeaders
// records them too, but does not complain when they are missing. AnalysisSettings lists none
// because its rows are key and value pairs and never reach ExtractHeaders.
struct SectionInfo {
    const char* header;
    panelCsvState state;
    std::vector<std::string> requiredColumns;
};

// The table is built on the first call and lives until the program ends, so the pointers sectionOf
// returns into it stay valid.
const std::vector<SectionInfo>& sections() {
    static const std::vector<SectionInfo> table = {
        {"[ImagingBatchDefinition]", StateImagingBatch, {"Name", "MinCycles", "Type"}},
        {"[BarcodingBatchDefinition]", StateBarcodingBatch, {"Name", "BarcodeMask", "PMGMask", "MinCycles"}},
        {"[DISSBatchDefinition]", StateDISSBatch, {"Name", "AssayType", "PMGMask", "FastqMask", "MinCycles"}},
        {"[ImagingTargetDefinition]", StateImagingTarget, {"Name", "Target", "TargetType", "CycleBase"}},
        {"[BarcodingTargetDefinition]", StateBarcodingTarget, {"Name", "Target", "TargetType", "ControlType"}},
        {"[DISSTargetDefinition]",
         StateDISSTarget,
         {"Name", "TargetSiteName", "TargetMask", "RTOligos", "SequencingPrimer"}},
        {"[AnalysisSettings]", StateAnalysisSettings, {}},
    };
    return table;
}

// Gives null for a state that no section starts: file version, identity and properties. handleRow
// uses the result unchecked, which holds only because it deals with those states before it asks.
const SectionInfo* sectionOf(panelCsvState state) {
    for (const SectionInfo& section : sections()) {
        if (section.state == state) {
            return &section;
        }
    }
    return nullptr;
}

// The truth values of the panel's identity and property lines.
std::optional<bool> parseTruth(const std::string& value) {
    // The spellings are compared exactly, so "TRUE" and "True" are accepted but "tRUE" or " true"
    // is not and yields nullopt. Any trimming is up to the caller.
    for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) {
        if (value == word) {
            return true;
        }
    }
    for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
        if (value == word) {
            return false;
        }
    }
    return std::nullopt;
}

// Removes every mark at the front, not just one: a text that starts with two of them gives start =
// 6. The position never passes the end, since it moves by three only after three bytes have
// matched; at the very end the comparison is with empty text and fails, which stops the loop.
std::string stripLeadingBoms(std::string text) {
    size_t start = 0;
    while (text.compare(start, 3, UTF8_BOM) == 0) {
        start += 3;
    }
    return text.substr(start);
}

// Tests for zero length without trimming, so a cell that holds a blank counts as filled. It is
// also true for a row with no cells at all.
bool allEmpty(const std::vector<std::string>& cells) {
    for (const std::string& cell : cells) {
        if (!cell.empty()) {
            return false;
        }
    }
    return true;
}

// Columns of one data row of a table section.
class Row {
public:
    // Keeps references to the column map and the cells rather than copies, so a Row must not
    // outlive the handling of the row it was made for.
    Row(const PanelColumnMap& columns, const std::vector<std::string>& cells) : columns(columns), cells(cells) {}

    // Tells a column the header lacks from a cell that is merely empty; cell() gives empty text
    // for both, and some handlers treat the two cases differently.
    bool has(const std::string& name) const { return columns.count(name) > 0; }
    int64_t position(const std::string& name) const {
        const auto found = columns.find(name);
        return found == columns.end() ? -1 : found->second;
    }
    // Empty text for a column the header lacks or a cell past the row's end.
    std::string cell(const std::string& name) const { return GetFieldValue(position(name), cells).first; }
    // The fallback stands in for a missing column, a short row and an empty or blank cell alike,
    // since cell() trims before the test.
    std::string cellOr(const std::string& name, const std::string& fallback) const {
        const std::string value = cell(name);
        return value.empty() ? fallback : value;
    }

private:
    const PanelColumnMap& columns;
    const std::vector<std::string>& cells;
};

// One conversion: the panel under construction, the warnings, and the row handlers.
class Conversion {
public:
    // The parser is held by reference and changed as rows are handled, so it must outlive the
    // conversion. A null probeDb is allowed as long as no target row has to resolve a circle.
    Conversion(PanelParser& parser, const ProbeDb* probeDb, PanelValidationOptions options)
        : parser(parser), probeDb(probeDb), options(options), panel(std::make_shared<Panel>()) {}

    // Must run before the first row. The row handlers append to the panel's optional lists without
    // testing them, so each list is given an empty value here. The ID and the other defaults stand
    // unless a later line replaces them.
    MaybeError start() {
        // The random source reports failure by throwing; turning that into an Error keeps it on
        // the same path as every other failure of the conversion.
        try {
            panel->ID = GenerateSpatialPanelId();
        } catch (const std::exception& error) {
            return Error{fmt::format("Error generating panel ID: {}", error.what())};
        }
        panel->KitType = DEFAULT_KIT_TYPE;
        panel->MinSupportedPlatformVersion = DEFAULT_PLATFORM_VERSION;
        panel->ImagingPrimerTubes.emplace();
        panel->BarcodingPrimerTubes.emplace();
        panel->DISSPrimerTubes.emplace();
        panel->ImagingTargets.emplace();
        panel->BarcodingTargets.emplace();
        panel->PanelCartridgePartNumbers.emplace();
        return std::nullopt;
    }

    // Dispatches by parser state. Key and value states are served first because they have no
    // header row; in a table section the first row that is not empty goes to ExtractHeaders, and
    // the rows after it to the section's handler. Needs at least two cells, which ParseCsv ensures
    // by padding.
    MaybeError handleRow(const std::vector<std::string>& cells) {
        switch (parser.State) {
        case StateFileVersion:
            return fileVersionLine(cells);
        case StateIdentity:
            return identityLine(cells);
        case StateProperties:
            return propertyLine(cells);
        case StateAnalysisSettings:
            return analysisSettingRow(cells);
        default:
            break;
        }
        // SwitchSection clears HeadersFound, so this is taken once per table section. Both
        // sectionOf here and columnMap below give a usable pointer because only table states get
        // this far.
        if (!parser.HeadersFound) {
            return parser.ExtractHeaders(cells, sectionOf(parser.State)->requiredColumns);
        }
        const Row row(*parser.columnMap(parser.State), cells);
        switch (parser.State) {
        case StateImagingBatch:
            return imagingBatchRow(row, cells);
        case StateBarcodingBatch:
            return barcodingBatchRow(row, cells);
        // The DISS handlers take the raw cells because the PanelParser methods they call build a
        // Row of their own from the parser's column maps.
        case StateDISSBatch:
            return dissBatchRow(cells);
        case StateImagingTarget:
            return imagingTargetRow(row);
        case StateBarcodingTarget:
            return barcodingTargetRow(row);
        case StateDISSTarget:
            return dissTargetRow(cells);
        default:
            return std::nullopt;
        }
    }

    // Runs once, after the last row. The DISS lists are filled in first so that the panel
    // validation further down sees the finished panel, and the section checks come before it so
    // that a missing section is reported as such.
    MaybeError finish() {
        if (!panel->DISSPrimerTubes->empty()) {
            panel->KitType = DISS_KIT_TYPE;
            panel->MinSupportedPlatformVersion = DISS_PLATFORM_VERSION;
            // Each batch's oligo and primer lists are gathered from its targets in file order,
            // with duplicates kept. Targets with oligos {a, b} and {b} and primers "p" and "" give
            // the batch RTOligos {a, b, b} and SequencingPrimers {p}. A batch without targets ends
            // up with empty lists, not absent ones.
            for (const auto& tube : *panel->DISSPrimerTubes) {
                tube->RTOligos.emplace();
                tube->SequencingPrimers.emplace();
                for (const auto& target : tube->Targets.value_or(std::vector<std::shared_ptr<DISSTarget>>{})) {
                    const std::vector<std::string> oligos = target->RTOligos.value_or(std::vector<std::string>{});
                    tube->RTOligos->insert(tube->RTOligos->end(), oligos.begin(), oligos.end());
                    if (!target->SequencingPrimer.empty()) {
                        tube->SequencingPrimers->push_back(target->SequencingPrimer);
                    }
                }
            }
        }
        // Any one of the three batch sections is enough. The flags record that the section header
        // was seen, not that the section had rows.
        if (!parser.ImagingBatchDefinitionFound && !parser.BarcodingBatchDefinitionFound &&
            !parser.DISSBatchDefinitionFound) {
            return Error{"At least one of the barcoding batch definition or imaging batch definition sections are "
                         "required"};
        }
        if (parser.BarcodingBatchDefinitionFound && !parser.BarcodingTargetsFound) {
            return Error{"BarcodingTarget definition section is required when barcoding batch definition is used"};
        }
        if (parser.ImagingBatchDefinitionFound && !parser.ImagingTargetsFound) {
            return Error{"Imaging target definition section is required when imaging batch definition is used"};
        }
        if (util::compareVersion(panel->FileVersion, CELL_ASSIGNMENT_LINE_VERSION) >= 0 &&
            !parser.IncludesCellAssignmentFound) {
            return Error{"Panel version 2.0.0 and later require IncludesCellAssignment is defined in CSV"};
        }
        const PanelValidation validation = Validate(panel.get(), {true, models::KitTypeUnknown});
        // Collected before the errors are looked at, so that the caller gets the warnings even
        // when validation fails.
        warnings.insert(warnings.end(), validation.warnings.begin(), validation.warnings.end());
        if (!validation.errors.empty()) {
            return Error{"Panel validation errors: " + util::join(validation.errors, "\n")};
        }
        return std::nullopt;
    }

    std::shared_ptr<Panel> result() const { return panel; }
    std::vector<std::string> warnings;

private:
    // The first row that is not empty must be this one. The version has to be known before the
    // identity lines, since the check of MinSupportedPlatformVersion depends on it.
    MaybeError fileVersionLine(const std::vector<std::string>& cells) {
        if (cells[0] != "FileVersion") {
            return parser.ErrorWithLine("Expected FileVersion");
        }
        panel->FileVersion = util::trimSpace(cells[1]);
        bool supported = false;
        for (const std::string& version : SUPPORTED_PANEL_VERSIONS) {
            supported = supported || panel->FileVersion == version;
        }
        if (!supported) {
            return UnSupportedPanelVersionError(panel->FileVersion);
        }
        parser.State = StateIdentity;
        return std::nullopt;
    }

    // ID, CloudReleased and MinSupportedPlatformVersion are optional and may come in any order,
    // but Name ends this state, so they must stand before it. An optional key with an empty value
    // matches no branch and is refused with "Expected Name". The name itself may be empty as far
    // as this step is concerned.
    MaybeError identityLine(const std::vector<std::string>& cells) {
        const std::string& key = cells[0];
        const std::string& value = cells[1];
        if (key == "ID" && !value.empty()) {
            panel->ID = value;
            warnings.push_back("Using user-defined panel ID (overrides default unique ID)");
        } else if (key == "CloudReleased" && !value.empty()) {
            const std::optional<bool> released = parseTruth(value);
            if (!released) {
                return Error{
                    fmt::format("CloudReleased value ({}) is not valid. Valid values are True or False.", value)};
            }
            panel->CloudReleased = *released;
        } else if (key == "MinSupportedPlatformVersion" && !value.empty()) {
            auto [accepted, error] = ValidateMinSupportedPlatformVersion(panel->FileVersion, value);
            if (error) {
                return error;
            }
            panel->MinSupportedPlatformVersion = accepted;
        } else if (key == "Name") {
            panel->Name = value;
            parser.State = StateProperties;
        } else {
            return parser.ErrorWithLine("Expected Name");
        }
        return std::nullopt;
    }

    // Stays in the same state until a section header arrives, so the lines may come in any order
    // or be left out. No section leads back here, which means that properties have to precede the
    // first section.
    MaybeError propertyLine(const std::vector<std::string>& cells) {
        const std::string& key = cells[0];
        const std::string& value = cells[1];
        if (key == "KitType") {
            // Not final: finish() replaces the kit type when the panel has DISS batches.
            panel->KitType = value;
        } else if (key == "Application") {
            // Informational only.
        } else if (util::equalFold(key, "IncludesCellAssignment")) {
            const std::optional<bool> included = parseTruth(util::trimSpace(value));
            if (!included) {
                return Error{fmt::format(
                    "IncludesCellAssignment value ({}) is not valid. Valid values are True or False.", value)};
            }
            panel->IncludesCellAssignment = *included;
            // Records that the line was present, since a panel value of false could equally be the
            // default. finish() needs the difference for the file versions that require the line.
            parser.IncludesCellAssignmentFound = true;
        } else if (key == "PanelCartridgePartNumbers") {
            std::vector<std::string> parts;
            for (const std::string& part : util::split(value, LIST_SEPARATOR)) {
                const std::string trimmed = util::trimSpace(part);
                // Blank entries are dropped, so "A1+ +B2" gives {"A1", "B2"}.
                if (!trimmed.empty()) {
                    parts.push_back(trimmed);
                }
            }
            // A line with no usable part number makes the list absent, whereas a file without the
            // line keeps the empty list from start().
            if (parts.empty()) {
                panel->PanelCartridgePartNumbers.reset();
            } else {
                panel->PanelCartridgePartNumbers = std::move(parts);
            }
        } else {
            return parser.ErrorWithLine("Expected PanelCartridgePartNumbers");
        }
        return std::nullopt;
    }

    MaybeError imagingBatchRow(const Row& row, const std::vector<std::string>& cells) {
        const std::string minCyclesText = row.cell("MinCycles");
        // Unlike barcoding and DISS batches, which fall back to a default, an imaging batch must
        // state its cycles.
        if (minCyclesText.empty()) {
            return parser.ErrorWithLine("MinCycles are required and cannot be empty");
        }
        const ParsedNumber<int32_t> minCycles = intFromStr(minCyclesText, INVALID_CYCLE);
        if (minCycles.error || minCycles.value <= 0) {
            return parser.ErrorWithLine("Expected valid MinCycles value > 0");
        }
        // ParseCsvRunOrder counts across all batch sections, so it must be called exactly once for
        // each batch row; a second call would use up another default number.
        const auto [runOrder, runOrderError] = parser.ParseCsvRunOrder(cells, row.position("RunOrder"));
        if (runOrderError) {
            return runOrderError;
        }
        const std::string type = row.cell("Type");
        if (type.empty()) {
            return parser.ErrorWithLine("Type is required and cannot be empty");
        }
        auto tube = std::make_shared<ImagingPrimerTube>();
        tube->BatchName = row.cell("Name");
        tube->MinCycles = minCycles.value;
        tube->RunOrder = runOrder;
        tube->Type = type;
        // Registered by name so that addTarget can match the imaging target rows that follow.
        parser.ImagingTubeMap[tube->BatchName] = tube;
        if (MaybeError error = ValidateImagingPrimerTube(tube.get())) {
            return parser.ErrorWithLine("ImagingPrimerTube validation failed: " + error->message);
        }
        panel->ImagingPrimerTubes->push_back(tube);
        return std::nullopt;
    }

    MaybeError barcodingBatchRow(const Row& row, const std::vector<std::string>& cells) {
        // An empty cell gives the default of 12; only text that does not parse as a 32-bit integer
        // fails here. Whether the number makes sense is left to ValidateBarcodingPrimerTube.
        const ParsedNumber<int32_t> minCycles = intFromStr(row.cell("MinCycles"), DEFAULT_BARCODING_MIN_CYCLES);
        if (minCycles.error) {
            return parser.ErrorWithLine("Expected valid MinCycles value");
        }
        const auto [runOrder, runOrderError] = parser.ParseCsvRunOrder(cells, row.position("RunOrder"));
        if (runOrderError) {
            return runOrderError;
        }
        int32_t mismatch = DEFAULT_MISMATCH;
        // A missing column and an empty cell both lead to the default of 2, the first through the
        // initial value and the second through intFromStr.
        if (row.has("DefaultMismatch")) {
            const ParsedNumber<int32_t> parsed = intFromStr(row.cell("DefaultMismatch"), DEFAULT_MISMATCH);
            if (parsed.error) {
                return parser.ErrorWithLine("Expected valid DefaultMismatch value");
            }
            mismatch = parsed.value;
        }
        auto tube = std::make_shared<BarcodingPrimerTube>();
        tube->BatchName = row.cell("Name");
        tube->PMGMask = row.cellOr("PMGMask", DEFAULT_BARCODING_PMG_MASK);
        tube->BarcodeMask = row.cellOr("BarcodeMask", DEFAULT_BARCODE_MASK);
        tube->MinCycles = minCycles.value;
        tube->DefaultMismatch = mismatch;
        tube->RunOrder = runOrder;
        parser.BarcodingTubeMap[tube->BatchName] = tube;
        if (MaybeError error = ValidateBarcodingPrimerTube(tube.get(), options)) {
            return parser.ErrorWithLine("BarcodingPrimerTube validation failed: " + error->message);
        }
        panel->BarcodingPrimerTubes->push_back(tube);
        return std::nullopt;
    }

    MaybeError dissBatchRow(const std::vector<std::string>& cells) {
        auto [tube, error] = parser.ParseDISSPrimerTubesPanelCsv(cells);
        if (error) {
            return error;
        }
        // The validator returns a list of problems: all of them are passed on as warnings, and the
        // first also becomes the error that ends the conversion. The batch is registered and added
        // to the panel only when the list is empty.
        const std::vector<std::string> problems = Validate(tube.get(), dissTargetNames, options);
        if (!problems.empty()) {
            warnings.insert(warnings.end(), problems.begin(), problems.end());
            return parser.ErrorWithLine("DISSPrimerTube validation failed: " + problems.front());
        }
        parser.DISSTubeMap[tube->BatchName] = tube;
        // The panel list and DISSTubeMap share the same tube object. Targets that dissTargetRow
        // later attaches through the map therefore show up in the panel.
        panel->DISSPrimerTubes->push_back(tube);
        return std::nullopt;
    }

    // Sets `concentration` from the probe concentration cell; -999 without
    // the column or for an empty cell.
    MaybeError readConcentration(const Row& row, float& concentration) const {
        if (!row.has("ProbeConcentration")) {
            concentration = CONCENTRATION_NOT_GIVEN;
            return std::nullopt;
        }
        const ParsedNumber<float> parsed = floatFromStr(row.cell("ProbeConcentration"), CONCENTRATION_NOT_GIVEN);
        // Text that is not a number, or is beyond the float range, fails here. A number such as
        // 5000 parses and goes on to the target's own checks.
        if (parsed.error) {
            return parser.ErrorWithLine("Expected valid ProbeConcentration between 0.0 and 2000.0");
        }
        concentration = parsed.value;
        return std::nullopt;
    }

    // A CycleBase cell such as "1/A + 2/G" is split at "+", each part is trimmed and split at "/",
    // and the result is {1, A} and {2, G}. An empty cell leaves the list absent and the decision
    // to ValidateImagingTarget.
    MaybeError imagingTargetRow(const Row& row) {
        auto target = std::make_shared<ImagingTarget>();
        const std::string cycleBaseCell = row.cell("CycleBase");
        if (!cycleBaseCell.empty()) {
            target->CycleBases.emplace();
            for (const std::string& part : util::split(cycleBaseCell, LIST_SEPARATOR)) {
                const std::vector<std::string> pieces = util::split(util::trimSpace(part), "/");
                // Exactly one slash is required, so both "3" and "3/A/C" are refused.
                if (pieces.size() != 2) {
                    return parser.ErrorWithLine(
                        "Expected at least one Cycle/Base combination (separated by / character)");
                }
                const ParsedNumber<int32_t> cycle = intFromStr(util::trimSpace(pieces[0]), INVALID_CYCLE);
                if (cycle.error || cycle.value <= 0) {
                    return parser.ErrorWithLine(
                        "Expected valid Cycle/Base combination (separated by / character) with cycle > 0");
                }
                const std::string base = util::trimSpace(pieces[1]);
                // Only the capital letters are accepted; "a" is an error and is not converted.
                if (base != "A" && base != "C" && base != "G" && base != "T") {
                    return parser.ErrorWithLine("Expected valid Cycle/Base combination (separated by / character) "
                                                "with base set to A, C, G or T");
                }
                auto cycleBase = std::make_shared<CycleBase>();
                cycleBase->Cycle = cycle.value;
                cycleBase->Base = base;
                target->CycleBases->push_back(cycleBase);
            }
        }
        if (MaybeError error = readConcentration(row, target->ProbeConcentration)) {
            return error;
        }
        // Present even when the column or the cell is empty, so an imaging target read from CSV
        // has an empty Analyses list rather than an absent one.
        target->Analyses.emplace();
        const std::string analyses = row.cell("Analyses");
        if (!analyses.empty()) {
            for (const std::string& part : util::split(analyses, LIST_SEPARATOR)) {
                target->Analyses->push_back(util::trimSpace(part));
            }
        }
        return addTarget(row, target, "", ValidateImagingTarget, parser.ImagingTubeMap, "imaging",
                         panel->ImagingTargets);
    }

    MaybeError barcodingTargetRow(const Row& row) {
        auto target = std::make_shared<BarcodingTarget>();
        target->Barcode = row.cell("Barcode");
        // The circle is consulted only when no barcode is given, so a filled Barcode cell wins and
        // needs no probe database. With neither a barcode nor a Circle column the barcode stays
        // empty and goes to ValidateBarcodingTarget that way.
        if (target->Barcode.empty() && row.has("Circle")) {
            const std::string circle = row.cell("Circle");
            if (probeDb == nullptr) {
                return parser.ErrorWithLine("ProbeDB must be provided when defining targets using Circle column");
            }
            if (circle.empty()) {
                return parser.ErrorWithLine("Either Barcode or Circle must be provided");
            }
            if (circle.size() > CIRCLE_NAME_LIMIT) {
                return parser.ErrorWithLine("Circle must be between 1 and 64 characters");
            }
            if (!validation::IsRegex(NAME_PATTERN, circle)) {
                return parser.ErrorWithLine("Circle must consist of alphanumeric, dash and underscore characters");
            }
            const auto found = probeDb->CircleToBarcode.find(circle);
            if (found == probeDb->CircleToBarcode.end()) {
                return parser.ErrorWithLine(fmt::format("Unknown circle '{}' not found in probeDB", circle));
            }
            target->Barcode = found->second;
        }
        if (MaybeError error = readConcentration(row, target->ProbeConcentration)) {
            return error;
        }
        target->FocusName = row.cell("FocusName");
        if (row.has("FocusArea")) {
            target->FocusArea = row.cell("FocusArea");
            if (target->FocusArea.empty() && !target->FocusName.empty()) {
                return parser.ErrorWithLine("FocusArea is required when FocusName is provided");
            }
        }
        return addTarget(row, target, "Transcript", ValidateBarcodingTarget, parser.BarcodingTubeMap, "barcoding",
                         panel->BarcodingTargets);
    }

    // What an imaging or barcoding target row ends with: the cells both kinds
    // have (`defaultTargetType` for an empty TargetType), the kind's own
    // checks, and its batch looked up among the kind's batch definitions,
    // before the target joins `targets`. `kind` names the kind in the messages.
    template <typename Target, typename Tubes>
    MaybeError addTarget(const Row& row, const std::shared_ptr<Target>& target, const std::string& defaultTargetType,
                         MaybeError (*validate)(const Target*), const Tubes& tubes, const std::string& kind,
                         RecordList<Target>& targets) {
        target->ControlType = row.cell("ControlType");
        target->TargetType = row.cellOr("TargetType", defaultTargetType);
        target->BatchName = row.cell("Name");
        target->Target = row.cell("Target");
        if (MaybeError error = validate(target.get())) {
            return parser.ErrorWithLine("Error with " + kind + " target: " + error->message);
        }
        // Only the presence of the name counts: the target keeps the batch name, not a link to the
        // tube. This lookup is why the batch section has to come earlier in the file.
        if (tubes.count(target->BatchName) == 0) {
            return parser.ErrorWithLine(fmt::format("Name '{}' in {} targets not found in {} batch definition section",
                                                    target->BatchName, kind, kind));
        }
        targets->push_back(target);
        return std::nullopt;
    }

    // ParseISSTargetCsv resolves the batch and hands back its tube along with the target. The
    // error must be tested first, because target and tube are set only on success.
    MaybeError dissTargetRow(const std::vector<std::string>& cells) {
        const PanelParser::DISSTargetRow row = parser.ParseISSTargetCsv(cells, parser.DISSTubeMap);
        if (row.error) {
            return row.error;
        }
        // Checked before the target is attached, so the tube passed in holds only the targets of
        // earlier rows.
        const std::vector<std::string> problems = Validate(row.target.get(), row.tube.get());
        if (!problems.empty()) {
            warnings.insert(warnings.end(), problems.begin(), problems.end());
            return parser.ErrorWithLine("DISSTarget validation failed: " + problems.front());
        }
        // Copies just the DISSTarget part of the CSV record; the batch name is needed to find the
        // tube, and the stored target belongs to that tube already.
        auto target = std::make_shared<DISSTarget>(static_cast<const DISSTarget&>(*row.target));
        if (!row.tube->Targets) {
            row.tube->Targets.emplace();
        }
        row.tube->Targets->push_back(target);
        parser.DISSTargetMap[row.target->BatchName] = target;
        return std::nullopt;
    }

    // The settings object is created by the first row, so a section header with no rows under it
    // leaves AnalysisSettings absent. When a key is repeated, the last value stands.
    MaybeError analysisSettingRow(const std::vector<std::string>& cells) {
        if (!panel->AnalysisSettings) {
            panel->AnalysisSettings = std::make_shared<PanelAnalysisSettings>();
        }
        const std::string& key = cells[0];
        const std::string& value = cells[1];
        if (key == "NuclearTarget") {
            panel->AnalysisSettings->NuclearTarget = value;
        } else if (key == "CellBoundaryTarget") {
            panel->AnalysisSettings->CellBoundaryTarget = value;
        } else if (key == "SupplementaryCellBoundaryTarget") {
            panel->AnalysisSettings->SupplementaryCellBoundaryTarget = value;
        } else {
            return parser.ErrorWithLine(fmt::format("Unknown analysis setting: {}", key));
        }
        return std::nullopt;
    }

    // Owned by the caller. Its state, flags and maps change as rows are handled.
    PanelParser& parser;
    const ProbeDb* probeDb;
    PanelValidationOptions options;
    std::shared_ptr<Panel> panel;
    // Target site names of every DISS batch row checked so far.
    std::set<std::string> dissTargetNames;
};

} // namespace

// The flag tells whether the row has such a cell: position -1, or position 5 in a row of three
// cells, gives {"", false}, while an empty cell that exists gives {"", true}. The text is trimmed.
std::pair<std::string, bool> GetFieldValue(int64_t position, const std::vector<std::string>& cells) {
    if (position < 0 || position >= static_cast<int64_t>(cells.size())) {
        return {"", false};
    }
    return {util::trimSpace(cells[static_cast<size_t>(position)]), true};
}

// Gives null for the states without a table, so callers must be in a table section before they use
// the result.
PanelColumnMap* PanelParser::columnMap(panelCsvState state) {
    switch (state) {
    case StateImagingBatch:
        return &ImagingBatchDefinitionColumnMap;
    case StateBarcodingBatch:
        return &BarcodingBatchDefinitionColumnMap;
    case StateDISSBatch:
        return &DISSPrimerTubeColumnMap;
    case StateImagingTarget:
        return &ImagingTargetColumnMap;
    case StateBarcodingTarget:
        return &BarcodingTargetColumnMap;
    case StateDISSTarget:
        return &DISSTargetColumnMap;
    default:
        return nullptr;
    }
}

// Carries the line number only. ErrorWithLine also quotes the row text as it was read, which
// ParseCsv stores in ErrLine.
std::string PanelParser::PrefixLine(const std::string& message) const {
    return fmt::format("Line {}: {}", LineCount, message);
}

errors::Error PanelParser::ErrorWithLine(const std::string& message) const {
    return Error{fmt::format("Line {}: {}, got: {}", LineCount, message, ErrLine)};
}

// There are three outcomes: true when the row was a section header and the state has moved on,
// false without an error for an ordinary row, and an error for a header that is unknown, misplaced
// or repeated. A row counts as a header attempt as soon as its first cell, trimmed, starts with
// "[".
std::pair<bool, MaybeError> PanelParser::CheckForSectionStart(const std::vector<std::string>& cells) {
    const std::string first = cells.empty() ? "" : util::trimSpace(cells[0]);
    if (!util::hasPrefix(first, "[")) {
        return {false, std::nullopt};
    }
    // Until the Name line has been read no section may start, so a panel always passes through the
    // version and identity lines first.
    if (State == StateFileVersion || State == StateIdentity) {
        return {false, ErrorWithLine("Unexpected section start (Name keys are required)")};
    }
    for (const SectionInfo& section : sections()) {
        if (first == section.header) {
            return SwitchSection(section.state, first);
        }
    }
    return {false, ErrorWithLine(fmt::format(
                       "Unrecognized section header ('{}'). Valid sections are: [ImagingBatchDefinition], "
                       "[BarcodingBatchDefinition], [ImagingTargetDefinition], [BarcodingTargetDefinition], "
                       "[AnalysisSettings]",
                       first))};
}

// Marks the section as found, checks that its batch section came before it, refuses a repeat, and
// only then moves the parser to the new state. The found flags are what finish() later uses to
// tell which sections the file had.
std::pair<bool, MaybeError> PanelParser::SwitchSection(panelCsvState state, const std::string& header) {
    switch (state) {
    case StateImagingBatch:
        ImagingBatchDefinitionFound = true;
        break;
    case StateBarcodingBatch:
        BarcodingBatchDefinitionFound = true;
        break;
    case StateDISSBatch:
        DISSBatchDefinitionFound = true;
        break;
    case StateImagingTarget:
        ImagingTargetsFound = true;
        // Target rows are matched against batches that were already read, so the order of sections
        // is enforced here rather than in each row.
        if (!ImagingBatchDefinitionFound) {
            return {false, ErrorWithLine(fmt::format(
                               "{} section should come after the [ImagingBatchDefinition] section", header))};
        }
        break;
    case StateBarcodingTarget:
        BarcodingTargetsFound = true;
        if (!BarcodingBatchDefinitionFound) {
            return {false, ErrorWithLine(fmt::format(
                               "{} section should come after the [BarcodingBatchDefinition] section", header))};
        }
        break;
    case StateDISSTarget:
        DISSTargetsFound = true;
        if (!DISSBatchDefinitionFound) {
            return {false, ErrorWithLine(
                               fmt::format("{} section should come after the [DISSBatchDefinition] section", header))};
        }
        break;
    default:
        break;
    }
    // Each section may appear once, which also means that its column map is filled from a single
    // header row.
    if (VisitedSections[state]) {
        return {false, ErrorWithLine(fmt::format("Section {} already seen and cannot be repeated", header))};
    }
    State = state;
    VisitedSections[state] = true;
    CurrentSectionName = header;
    // Makes the next row that is not empty count as this section's header row.
    HeadersFound = false;
    return {true, std::nullopt};
}

// Records the position of every column, required or not, and then lists all missing required ones
// in one message. An imaging target header of just "Name,Target" is reported with
// "TargetType,CycleBase".
MaybeError PanelParser::ExtractHeaders(const std::vector<std::string>& cells,
                                       const std::vector<std::string>& requiredColumns) {
    PanelColumnMap& columns = *columnMap(State);
    // In the two barcoding sections "BatchName" is accepted in place of "Name" and stored under
    // "Name", so the row handlers need to know only one key.
    const bool batchNameIsName = State == StateBarcodingBatch || State == StateBarcodingTarget;
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::string name = batchNameIsName && cells[i] == "BatchName" ? std::string("Name") : cells[i];
        // Names are stored as they stand in the cell, with no trimming or change of case. If a
        // name occurs twice, the column further right wins.
        columns[name] = static_cast<int64_t>(i);
    }
    std::vector<std::string> missing;
    for (const std::string& required : requiredColumns) {
        if (columns.count(required) == 0) {
            missing.push_back(required);
        }
    }
    if (!missing.empty()) {
        return ErrorWithLine(
            fmt::format("Missing required headers for section '{}': {}", CurrentSectionName, util::join(missing, ",")));
    }
    HeadersFound = true;
    return std::nullopt;
}

// Reads the row through DISSPrimerTubeColumnMap, so the section's header row must have been
// extracted before. On failure the tube is null. The tube is not registered here; dissBatchRow
// does that after its checks.
std::pair<std::shared_ptr<DISSPrimerTube>, MaybeError> PanelParser::ParseDISSPrimerTubesPanelCsv(
    const std::vector<std::string>& cells) {
    const Row row(DISSPrimerTubeColumnMap, cells);
    auto tube = std::make_shared<DISSPrimerTube>();
    tube->BatchName = row.cell("Name");
    if (tube->BatchName.empty()) {
        return {nullptr, Error{PrefixLine(fmt::format(
                             "{} '{}' must be between 1 and 64 alphanumeric, dash and underscore characters",
                             "DISSPrimerTube:BatchName", tube->BatchName))}};
    }
    const models::AssayType assayType = mapAssayTypeToPb(row.cell("AssayType"));
    if (assayType == models::AssayTypeUnknown) {
        return {nullptr, Error{PrefixLine("DISSPrimerTube AssayType must one of 'ThreePrimeUntargeted', "
                                          "'TargetedTranscriptomeProfiling', or 'SpecializedTargeted'")}};
    }
    // The lookup ignores letter case, so the enumerator's own text is stored instead of the cell,
    // and differently cased spellings come out the same.
    tube->AssayType = models::toString(assayType);
    tube->PMGMask = row.cellOr("PMGMask", DEFAULT_DISS_PMG_MASK);
    tube->FastqMask = row.cellOr("FastqMask", DEFAULT_FASTQ_MASK);
    const ParsedNumber<int32_t> minCycles = intFromStr(row.cell("MinCycles"), DEFAULT_DISS_MIN_CYCLES);
    if (minCycles.error) {
        return {nullptr, Error{PrefixLine("Expected valid MinCycles value")}};
    }
    tube->MinCycles = minCycles.value;
    const auto [runOrder, runOrderError] = ParseCsvRunOrder(cells, row.position("RunOrder"));
    if (runOrderError) {
        return {nullptr, runOrderError};
    }
    tube->RunOrder = runOrder;
    return {tube, std::nullopt};
}

// The tubes are passed in so that the batch name can be resolved to the tube object itself. The
// returned tube is shared with the map, and what the caller adds to it is seen by every other
// holder.
PanelParser::DISSTargetRow PanelParser::ParseISSTargetCsv(
    const std::vector<std::string>& cells, const std::map<std::string, std::shared_ptr<DISSPrimerTube>>& dissTubes) {
    const Row row(DISSTargetColumnMap, cells);
    DISSTargetRow result;
    const std::string site = row.cell("TargetSiteName");
    if (site.empty()) {
        result.error = Error{
            PrefixLine(fmt::format("{} '{}' must be between 1 and 64 alphanumeric, dash and underscore characters",
                                   "DISSTarget:TargetSiteName", site))};
        return result;
    }
    const std::string batch = row.cell("Name");
    if (batch.empty()) {
        result.error = Error{
            PrefixLine(fmt::format("{} batch name for target '{}' is not defined", "DISSTargetDefinition", site))};
        return result;
    }
    const auto tube = dissTubes.find(batch);
    if (tube == dissTubes.end()) {
        result.error = Error{PrefixLine(fmt::format("{} target '{}' batch name '{}' not found in DISSPrimerTubes",
                                                    "DISSTargetDefinition", site, batch))};
        return result;
    }
    bool cellAssignment = false;
    // Without the column the value is false. With the column every row must fill it in, since
    // ParseCsvBool refuses an empty cell.
    if (row.has("CellAssignment")) {
        const auto [value, error] = ParseCsvBool(row.cell("CellAssignment"), "CellAssignment");
        if (error) {
            result.error = error;
            return result;
        }
        cellAssignment = value;
    }
    auto target = std::make_shared<DISSTargetCsv>();
    target->TargetSiteName = site;
    target->TargetMask = row.cell("TargetMask");
    target->CellAssignment = cellAssignment;
    target->RTOligos = common::UnpackCsvFieldArray(row.cell("RTOligos"), LIST_SEPARATOR);
    target->SequencingPrimer = row.cell("SequencingPrimer");
    target->BatchName = batch;
    result.target = target;
    result.tube = tube->second;
    return result;
}

// Gives a batch row its place in the run: either every batch row in the file states a number, or
// none does and they are numbered consecutively in file order. The counter and both flags live in
// the parser, so the rule spans the imaging, barcoding and DISS batch sections together. A
// negative column means the header has no RunOrder.
std::pair<int32_t, MaybeError> PanelParser::ParseCsvRunOrder(const std::vector<std::string>& cells, int64_t column) {
    const std::string text = GetFieldValue(column, cells).first;
    int32_t runOrder = DefaultRunOrder;
    if (column >= 0 && !text.empty()) {
        NonEmptyRunOrderFound = true;
        const ParsedNumber<int32_t> parsed = intFromStr(text, 0);
        if (parsed.error) {
            return {0, Error{PrefixLine("Expected valid RunOrder value")}};
        }
        runOrder = parsed.value;
    } else {
        EmptyRunOrderFound = true;
    }
    // Both flags stay set once raised, so the first row that breaks the pattern fails. After a row
    // with "5", a row with an empty cell is refused, and the same holds the other way round.
    if (NonEmptyRunOrderFound && EmptyRunOrderFound) {
        return {0, Error{PrefixLine("If a non-empty RunOrder value is used, all RunOrder values must be explicitly "
                                    "provided for all step and batch definition rows")}};
    }
    // Advances for explicit numbers as well, but the counter has no effect then, because mixing
    // the two styles is refused above.
    ++DefaultRunOrder;
    return {runOrder, std::nullopt};
}

// Stricter than parseTruth in its words and looser in case: "TRUE" and "tRuE" pass, while "1", "t"
// and empty text are errors.
std::pair<bool, MaybeError> PanelParser::ParseCsvBool(const std::string& value, const std::string& fieldName) const {
    if (util::equalFold(value, "true")) {
        return {true, std::nullopt};
    }
    if (util::equalFold(value, "false")) {
        return {false, std::nullopt};
    }
    return {false, Error{PrefixLine(fmt::format("Expected true or false for field '{}'", fieldName))}};
}

// Drives the whole conversion: start, one pass over the rows, finish. The parser must be a fresh
// one, because nothing here resets its state, section flags, counters or maps; one that has
// already read a file would not expect a FileVersion line again.
PanelCsvResult ParseCsv(PanelParser& parser, const std::string& text, const ProbeDb* probeDb, bool onCloudAnalysis,
                        models::SpatialKitType kitType) {
    Conversion conversion(parser, probeDb, PanelValidationOptions{onCloudAnalysis, kitType});
    PanelCsvResult result;
    // Failures after this point return through here, so warnings gathered so far still reach the
    // caller. The panel is put into the result only at the very end, after finish() has succeeded.
    const auto fail = [&](const Error& error) {
        result.warnings = conversion.warnings;
        result.error = error;
        return result;
    };
    if (MaybeError error = conversion.start()) {
        return fail(*error);
    }
    std::unique_ptr<runcommon::CsvReader> reader = runcommon::NewBinaryReader(text);
    if (MaybeError error = reader->Open()) {
        return fail(*error);
    }
    std::vector<std::string> cells;
    Error readError;
    while (true) {
        const runcommon::ReadStatus status = reader->Read(cells, readError);
        if (status == runcommon::ReadStatus::EndOfInput) {
            break;
        }
        if (status == runcommon::ReadStatus::Failure) {
            reader->Close();
            return fail(readError);
        }
        // Counts the rows the reader returns, including empty ones, before anything is checked, so
        // messages about a row carry its own number. The row text is saved before the padding
        // below, so the message quotes the row as it was read.
        ++parser.LineCount;
        parser.ErrLine = util::join(cells, ",");
        if (allEmpty(cells)) {
            continue;
        }
        // Rows come back padded, so the key and value cells always exist.
        cells.resize(std::max<size_t>(cells.size(), 2));
        // Has to come before handleRow: otherwise a header such as "[AnalysisSettings]" would be
        // taken for a property line or a data row of the section before it.
        const auto [started, sectionError] = parser.CheckForSectionStart(cells);
        if (sectionError) {
            reader->Close();
            return fail(*sectionError);
        }
        if (started) {
            continue;
        }
        if (MaybeError error = conversion.handleRow(cells)) {
            reader->Close();
            return fail(*error);
        }
    }
    reader->Close();
    if (MaybeError error = conversion.finish()) {
        return fail(*error);
    }
    result.panel = conversion.result();
    result.warnings = conversion.warnings;
    return result;
}

PanelCsvResult ParsePanelCsv(PanelParser& parser, const std::string& text, const ProbeDb* probeDb) {
    // Fixes the options at on-cloud analysis and an unknown kit type; the batch row checks receive
    // them through the conversion.
    return ParseCsv(parser, text, probeDb, true, models::KitTypeUnknown);
}

// Takes either a file name or the contents, not both; giving both is an error. The contents are
// used when the name is empty. The database is set in the result only after every row has been
// read, so an error never comes with a half-filled map.
ProbeDbResult ParseProbeDb(const std::string& filename, const std::string& fileContents) {
    ProbeDbResult result;
    if (!filename.empty() && !fileContents.empty()) {
        result.error = Error{"filename and fileContents cannot both be passed in"};
        return result;
    }
    std::string text = fileContents;
    if (!filename.empty()) {
        std::ifstream in(filename, std::ios::binary);
        if (!in) {
            // errno is read at once, before another library call can change it.
            result.error = Error{util::systemErrorText("open", filename, errno)};
            return result;
        }
        std::ostringstream contents;
        // For an empty file nothing is inserted, which sets the failbit of the string stream. That
        // bit is not consulted, so an empty file simply gives empty text.
        contents << in.rdbuf();
        if (in.bad()) {
            result.error = Error{util::systemErrorText("read", filename, errno)};
            return result;
        }
        text = contents.str();
    }
    // Done before the header check, which compares the first cell exactly with "Name" and would
    // fail with a mark still in front of it.
    text = stripLeadingBoms(std::move(text));

    auto db = std::make_shared<ProbeDb>();
    std::unique_ptr<runcommon::CsvReader> reader = runcommon::NewBinaryReader(text);
    if (MaybeError error = reader->Open()) {
        result.error = error;
        return result;
    }
    std::vector<std::string> cells;
    Error readError;
    int64_t lineNumber = 0;
    bool headerSeen = false;
    while (true) {
        const runcommon::ReadStatus status = reader->Read(cells, readError);
        if (status == runcommon::ReadStatus::EndOfInput) {
            break;
        }
        if (status == runcommon::ReadStatus::Failure) {
            reader->Close();
            result.error = readError;
            return result;
        }
        ++lineNumber;
        if (allEmpty(cells)) {
            continue;
        }
        // Three cells are read below by index, so short rows are padded. A row with only a circle
        // name is therefore stored with an empty barcode.
        cells.resize(std::max<size_t>(cells.size(), 3));
        if (!headerSeen) {
            // Only the first three columns are compared, exactly and in this order; further
            // columns are allowed and ignored.
            if (cells[0] != "Name" || cells[1] != "Sequence" || cells[2] != "Barcode") {
                reader->Close();
                result.error =
                    Error{fmt::format("Line {}: Expected ProbeDB to start with 'Name,Sequence,Barcode", lineNumber)};
                return result;
            }
            headerSeen = true;
            continue;
        }
        // emplace leaves an existing entry alone and reports false, so a repeated circle is an
        // error even when both rows have the same barcode. The Sequence column is not kept.
        if (!db->CircleToBarcode.emplace(cells[0], cells[2]).second) {
            reader->Close();
            result.error = Error{fmt::format("Circle '{}' already used in probeDB and must be unique", cells[0])};
            return result;
        }
    }
    reader->Close();
    result.db = db;
    return result;
}

// The result is the prefix followed by 32 lowercase hex digits without dashes, 36 characters in
// all. Throws when the random source cannot be opened or read, which Conversion::start turns into
// an Error.
std::string GenerateSpatialPanelId() {
    // Every byte drawn from the system's source: an identifier must not
    // repeat, so no seeded engine stands in between.
    std::random_device source("/dev/urandom");
    std::array<uint8_t, UUID_BYTES> bytes{};
    // Each draw supplies four bytes, at offsets 0, 4, 8 and 12. The byte order of the machine does
    // not matter, as the bytes are random anyway.
    for (size_t i = 0; i < bytes.size(); i += sizeof(uint32_t)) {
        const uint32_t word = source();
        std::memcpy(bytes.data() + i, &word, sizeof word);
    }
    // Keeps the low four bits and forces the high ones: 0xAB becomes 0x4B, so the thirteenth hex
    // digit is always 4.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    // Keeps the low six bits and sets the top two to binary 10: 0xFF becomes 0xBF, so the
    // seventeenth hex digit is 8, 9, a or b.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    std::string id = PANEL_ID_PREFIX;
    for (const uint8_t byte : bytes) {
        // The fixed width of two keeps leading zeros, so a byte of 5 is written as "05" and the ID
        // always has the same length.
        id += fmt::format("{:02x}", byte);
    }
    return id;
}

} // namespace kestrel::spatial
