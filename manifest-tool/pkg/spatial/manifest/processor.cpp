#include "manifest-tool/pkg/spatial/manifest/processor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "manifest-tool/pkg/models/enums.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/runcommon/util/system_error.h"
#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/spatial/common/masks.h"

namespace kestrel::spatial::manifest {

namespace {

using runcommon::LogIfVerbose;
using runcommon::ReadStatus;

constexpr const char* DEFAULT_CUSTOM_PROTEIN_1 = "Custom_Protein_1";
constexpr const char* DEFAULT_CUSTOM_PROTEIN_2 = "Custom_Protein_2";
constexpr size_t CUSTOM_HEADER_LIMIT = 64;
constexpr size_t CUSTOM_PROTEIN_LIMIT = 255;
constexpr double MIN_CELL_DIAMETER = 15;

constexpr std::string_view KNOWN_WELL_COLUMNS[] = {"welllocation", "welllabel",      "celltype",
                                                   "celldiameter", "customprotein1", "customprotein2"};

bool isKnownWellColumn(const std::string& name) {
    return std::find(std::begin(KNOWN_WELL_COLUMNS), std::end(KNOWN_WELL_COLUMNS), name) !=
           std::end(KNOWN_WELL_COLUMNS);
}
constexpr const char* TARGET_SITE_COLUMN = "targetsitenames";

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool allNameCharacters(const std::string& text) {
    for (char c : text) {
        if (!isNameCharacter(c)) {
            return false;
        }
    }
    return true;
}

// Bytes of the row's text as the length limit counts them: non-empty fields,
// a surrounding pair of quotes not counted, one separator between them.
int64_t joinedLength(const std::vector<std::string>& fields) {
    int64_t total = 0;
    int64_t nonEmpty = 0;
    for (const std::string& field : fields) {
        if (field.empty()) {
            continue;
        }
        auto length = static_cast<int64_t>(field.size());
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
            length -= 2;
        }
        total += length;
        ++nonEmpty;
    }
    return total + (nonEmpty > 0 ? nonEmpty - 1 : 0);
}

bool allFieldsBlank(const std::vector<std::string>& fields) {
    for (const std::string& field : fields) {
        if (!util::trimSpace(field).empty()) {
            return false;
        }
    }
    return true;
}

// A decimal number as the manifest gives it. NaN and infinities are refused:
// they cannot be written to the JSON manifest.
std::optional<double> parseDiameter(const std::string& text) {
    if (text.empty() || text.find_first_of("xX") != std::string::npos || util::isSpace(text[0])) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string> parseCellTypes(const std::string& text) {
    std::vector<std::string> types;
    for (const std::string& part : util::split(text, "+")) {
        std::string cleaned;
        for (char c : part) {
            if (c != '-' && c != ' ') {
                cleaned += c;
            }
        }
        types.push_back(util::trimSpace(util::toUpper(cleaned)));
    }
    return types;
}

std::string cell(const runcommon::ManifestLine& row, const runcommon::ManifestHeader& header, const std::string& name) {
    const auto found = header.Headers.find(name);
    if (found == header.Headers.end()) {
        return "";
    }
    const auto column = static_cast<size_t>(found->second);
    return column < row.Line.size() ? row.Line[column] : "";
}

} // namespace

std::string secChange(const std::string& current, const std::vector<std::string>& fields) {
    const std::string first = fields.empty() ? "" : util::toLower(fields[0]);
    if (first.find("[wells]") != std::string::npos) {
        return SECTION_WELL;
    }
    if (first.find("[runvalues]") != std::string::npos) {
        return SECTION_RUN_VALUES;
    }
    return current;
}

ParseCsvResult ParseCsv(runcommon::CsvReader& reader) {
    const IssueBuilder builder;
    ParseCsvResult result{std::nullopt, runcommon::Issues::empty()};
    if (const errors::MaybeError opened = reader.Open()) {
        result.issues.AddIssue(builder.errorOpeningFileIssue(opened->message));
        return result;
    }
    ManifestMap map;
    LogIfVerbose("Creating manifest in memory map...");
    int64_t lineNumber = 1;
    std::string section;
    bool stopped = false;
    std::vector<std::string> fields;
    errors::Error readError;
    while (!stopped) {
        const ReadStatus status = reader.Read(fields, readError);
        if (status == ReadStatus::EndOfInput) {
            break;
        }
        if (status == ReadStatus::Failure) {
            result.issues.AddIssue(
                builder.errorProcessingManifestIssue(std::vector<int64_t>{lineNumber}, readError.message));
            stopped = true;
            break;
        }
        if (allFieldsBlank(fields)) {
            LogIfVerbose(fmt::format("empty line {}", lineNumber));
            ++lineNumber;
            continue;
        }
        const int64_t length = joinedLength(fields);
        if (length > MAX_MANIFEST_LINE_LENGTH) {
            result.issues.AddIssue(builder.lineTooLongIssue(std::vector<int64_t>{lineNumber}, fields, length));
            stopped = true;
            break;
        }
        const std::string next = secChange(section, fields);
        if (next == section) {
            if (section == SECTION_WELL) {
                map.Wells.push_back({lineNumber, fields});
            } else if (section == SECTION_RUN_VALUES) {
                map.RunValues.push_back({lineNumber, fields});
            }
            ++lineNumber;
            continue;
        }
        // A section line: the next physical line is the section's header row.
        const int64_t sectionLine = lineNumber;
        ++lineNumber;
        std::vector<std::string> headerFields;
        const ReadStatus headerStatus = reader.Read(headerFields, readError);
        if (headerStatus == ReadStatus::EndOfInput) {
            if (next == SECTION_WELL) {
                map.WellsSectionHeader = sectionLine;
            } else {
                map.RunValuesSectionHeader = sectionLine;
            }
            break;
        }
        if (headerStatus == ReadStatus::Failure) {
            result.issues.AddIssue(builder.errorProcessingManifestLine(lineNumber, readError.message));
            stopped = true;
            break;
        }
        runcommon::HeaderMapResult header = runcommon::HeaderMap(headerFields, lineNumber);
        if (header.error) {
            result.issues.AddIssue(builder.duplicateHeaderIssue(header.error->message));
            stopped = true;
            break;
        }
        if (header.gapColumn > 0) {
            result.issues.AddIssue(builder.emptyColumnHeaderIssue(header.gapColumn));
        }
        if (next == SECTION_WELL) {
            map.WellsSectionHeader = sectionLine;
            map.WellsHeaders = header.header;
        } else {
            map.RunValuesSectionHeader = sectionLine;
            map.RunValuesHeaders = header.header;
        }
        section = next;
        ++lineNumber;
    }
    reader.Close();
    if (stopped) {
        return result;
    }
    LogIfVerbose(fmt::format("Total lines processed : {} ", lineNumber));
    LogIfVerbose(fmt::format("File parsed successfully!, parsed in memory map:{}\n", map.toJson()));
    LogIfVerbose(fmt::format("Wells lines: {} ", map.Wells.size()));
    LogIfVerbose(fmt::format("Run Values lines: {} ", map.RunValues.size()));
    result.map = std::move(map);
    return result;
}

ProcessResult Processor::Import(const std::string& path, const std::string& text, int64_t numberOfWells,
                                int32_t kitType) {
    ProcessResult result;
    result.Issues = runcommon::Issues::empty();
    const IssueBuilder unbound;
    const std::string trimmedText = util::trimSpace(text);
    const std::string trimmedPath = util::trimSpace(path);
    std::unique_ptr<runcommon::CsvReader> reader;
    if (!trimmedText.empty()) {
        reader = runcommon::NewBinaryReader(trimmedText);
    } else if (!trimmedPath.empty()) {
        std::FILE* probe = std::fopen(trimmedPath.c_str(), "rb");
        if (probe == nullptr) {
            result.Issues.AddIssue(unbound.errorFindingFileIssue(util::systemErrorText("open", trimmedPath, errno)));
            return result;
        }
        std::fclose(probe);
        if (util::pathExtension(trimmedPath) != ".csv") {
            result.Issues.AddIssue(unbound.unsupportedFileFormatError());
            return result;
        }
        reader = runcommon::NewFileReader(trimmedPath, runcommon::Verbose);
    } else {
        result.Issues.AddIssue(unbound.noManifestContentError(trimmedPath, trimmedText));
        return result;
    }
    ParseCsvResult parsed = ParseCsv(*reader);
    result.Issues = parsed.issues;
    if (result.Issues.hasErrors() || !parsed.map) {
        return result;
    }
    result.MemoryMap = std::move(parsed.map);
    currentMap = std::make_shared<const ManifestMap>(*result.MemoryMap);
    issueBuilder = IssueBuilder(currentMap.get());
    return importFromMemMap(std::move(result), numberOfWells, kitType);
}

ProcessResult Processor::importFromMemMap(ProcessResult result, int64_t numberOfWells, int32_t kitType) {
    const ManifestMap& map = *currentMap;
    Manifest manifest;

    LogIfVerbose("processing Wells");
    WellsResult wells = createWellsStruct(map, numberOfWells, kitType);
    manifest.Wells = std::move(wells.wells);
    result.Issues.AddIssues(wells.issues);
    result.SectionReadRes[SECTION_WELL] = wells.status;

    LogIfVerbose("processing Run Values");
    RunValuesResult runValues = createRunValuesStruct(map);
    manifest.RunValues = std::move(runValues.runValues);
    result.Issues.AddIssues(runValues.issues);
    result.SectionReadRes[SECTION_RUN_VALUES] = runValues.status;

    if (wells.status == STATUS_DISCARDED || runValues.status == STATUS_DISCARDED) {
        result.Success = false;
        result.JsonManifest.reset();
        return result;
    }
    std::vector<std::string> statusTexts;
    for (const auto& [section, status] : result.SectionReadRes) {
        statusTexts.push_back(section + ":" + status);
    }
    LogIfVerbose(fmt::format("sections read (create structs) process result: map[{}]", util::join(statusTexts, " ")));
    LogIfVerbose("validations");
    result.Issues.AddIssues(Validate(manifest, map, result.SectionReadRes));
    result.Success = !result.Issues.hasErrors();
    if (result.Success) {
        result.JsonManifest = std::move(manifest);
    }
    return result;
}

WellsResult Processor::createWellsStruct(const ManifestMap& map, int64_t numberOfWells, int32_t kitType) const {
    WellsResult result;
    const bool antibodyScreening = kitType == models::KitTypeAntibodyScreening;
    const bool directInSample = kitType == models::KitTypeDirectInSampleSequencing;

    const std::vector<std::string> layout = validWells(numberOfWells);
    const std::set<std::string> layoutSet(layout.begin(), layout.end());
    std::map<std::string, Well> wells;
    for (const std::string& location : layout) {
        Well well;
        well.WellLocation = location;
        well.WellLabel = location;
        if (antibodyScreening) {
            well.CustomProtein1 = DEFAULT_CUSTOM_PROTEIN_1;
            well.CustomProtein2 = DEFAULT_CUSTOM_PROTEIN_2;
        }
        wells[location] = well;
    }
    if (map.WellsSectionHeader == -1 && map.WellsHeaders.Headers.empty()) {
        result.wells = convertWellMapToArray(wells);
        result.status = STATUS_PROCESSED;
        return result;
    }

    const runcommon::ManifestHeader& header = map.WellsHeaders;
    const IssueLines headerLine = std::vector<int64_t>{header.LineNum};
    std::vector<std::string> customColumns; // ascending, as the header map keeps them
    for (const auto& [name, column] : header.Headers) {
        if (isKnownWellColumn(name) || (directInSample && name == TARGET_SITE_COLUMN)) {
            continue;
        }
        customColumns.push_back(name);
        if (!allNameCharacters(name) || name.size() > CUSTOM_HEADER_LIMIT) {
            result.issues.push_back(issueBuilder.invalidCustomWellHeader(headerLine, name));
        }
    }
    const bool hasLocation = header.Headers.count("welllocation") > 0;
    const bool hasLabel = header.Headers.count("welllabel") > 0;
    if (!hasLocation) {
        result.issues.push_back(issueBuilder.missingSectionHeader(headerLine, "WellLocation", "Wells"));
    }
    if (!hasLabel) {
        result.issues.push_back(issueBuilder.missingSectionHeader(headerLine, "WellLabel", "Wells"));
    }
    if (!hasLocation || !hasLabel) {
        result.wells = convertWellMapToArray(wells);
        result.status = STATUS_DISCARDED;
        return result;
    }

    std::map<std::string, std::string> seenLabels; // location text -> label
    std::set<std::string> reportedDuplicates;
    for (const runcommon::ManifestLine& row : map.Wells) {
        const IssueLines rowLine = std::vector<int64_t>{row.LineNumber};
        const std::string location = cell(row, header, "welllocation");
        const std::string label = cell(row, header, "welllabel");
        const std::string cellTypeText = cell(row, header, "celltype");
        const std::string diameterText = cell(row, header, "celldiameter");

        const auto proteinName = [&](const std::string& column, const char* fallback) {
            const std::string name = util::trimSpace(cell(row, header, column));
            return header.Headers.count(column) > 0 && !name.empty() ? name : std::string(fallback);
        };
        const std::string customProtein1 = proteinName("customprotein1", DEFAULT_CUSTOM_PROTEIN_1);
        const std::string customProtein2 = proteinName("customprotein2", DEFAULT_CUSTOM_PROTEIN_2);
        const std::string targetSiteText = directInSample ? util::trimSpace(cell(row, header, TARGET_SITE_COLUMN)) : "";

        if (!cellTypeText.empty() && util::toUpper(util::trimSpace(cellTypeText)) != "OTHER" && !diameterText.empty()) {
            result.issues.push_back(
                issueBuilder.definedCellTypeAndCellDiameterPresent(rowLine, cellTypeText, diameterText, location));
        }
        std::optional<std::vector<std::string>> cellTypes;
        if (!cellTypeText.empty()) {
            cellTypes = parseCellTypes(cellTypeText);
        }
        std::optional<double> diameter;
        if (!diameterText.empty()) {
            const std::optional<double> parsed = parseDiameter(diameterText);
            if (!parsed || *parsed < MIN_CELL_DIAMETER) {
                result.issues.push_back(issueBuilder.invalidCellDiameter(rowLine, diameterText));
            }
            diameter = parsed.value_or(0);
        }
        for (const auto& [column, name] :
             {std::pair{"customprotein1", customProtein1}, std::pair{"customprotein2", customProtein2}}) {
            if (name.size() > CUSTOM_PROTEIN_LIMIT || !allNameCharacters(name)) {
                result.issues.push_back(issueBuilder.invalidCustomProteinName(rowLine, column, name));
            }
        }

        const auto checkDuplicate = [&](const std::string& key) {
            const auto seen = seenLabels.find(key);
            if (!key.empty() && seen != seenLabels.end() && seen->second != label) {
                if (reportedDuplicates.insert(key).second) {
                    result.issues.push_back(issueBuilder.duplicateWellLocation(rowLine, location));
                }
                return;
            }
            seenLabels[key] = label;
        };
        std::vector<std::string> replaced;
        const auto replaceWell = [&](const std::string& key, std::optional<std::vector<std::string>> targetSites) {
            Well well;
            well.WellLocation = key;
            well.WellLabel = label;
            well.CellType = cellTypes;
            well.CellDiameter = diameter;
            well.TargetSiteNames = std::move(targetSites);
            if (antibodyScreening) {
                well.CustomProtein1 = customProtein1;
                well.CustomProtein2 = customProtein2;
            }
            wells[key] = well;
            replaced.push_back(key);
        };

        const std::vector<std::string> parts = util::split(location, "+");
        if (parts.size() == 1) {
            checkDuplicate(location);
            if (layoutSet.count(location) == 0) {
                result.issues.push_back(issueBuilder.invalidWellLocationForWellLayout(location, numberOfWells));
                continue;
            }
            std::optional<std::vector<std::string>> targetSites;
            if (!targetSiteText.empty()) {
                targetSites = common::UnpackCsvFieldArray(targetSiteText, "+");
                if (targetSites->size() == 1 && util::equalFold((*targetSites)[0], "none")) {
                    targetSites->clear();
                }
            }
            replaceWell(location, targetSites);
        } else {
            for (const std::string& rawPart : parts) {
                const std::string part = util::trimSpace(rawPart);
                if (part.empty()) {
                    result.issues.push_back(issueBuilder.incompleteWellLocations(rowLine, location));
                    continue;
                }
                checkDuplicate(part);
                if (layoutSet.count(part) == 0) {
                    result.issues.push_back(issueBuilder.invalidWellLocationForWellLayout(part, numberOfWells));
                    continue;
                }
                replaceWell(part, common::UnpackCsvFieldArray(targetSiteText, "+"));
            }
        }
        for (const std::string& column : customColumns) {
            const std::string value = cell(row, header, column);
            for (const std::string& key : replaced) {
                wells[key].CustomMetadata[column] = value;
            }
        }
    }

    const auto specified = static_cast<int64_t>(seenLabels.size());
    if (specified < numberOfWells) {
        result.issues.push_back(issueBuilder.notAllWellsSpecified(specified, numberOfWells));
    } else if (specified > numberOfWells) {
        result.issues.push_back(issueBuilder.tooManyWellsSpecified(specified, numberOfWells));
    }
    result.wells = convertWellMapToArray(wells);
    result.status = STATUS_PROCESSED;
    return result;
}

RunValuesResult Processor::createRunValuesStruct(const ManifestMap& map) const {
    RunValuesResult result;
    result.status = STATUS_PROCESSED;
    if (map.RunValuesSectionHeader == -1 && map.RunValuesHeaders.Headers.empty()) {
        return result;
    }
    const runcommon::ManifestHeader& header = map.RunValuesHeaders;
    const IssueLines headerLine = std::vector<int64_t>{header.LineNum};
    // Report the leftmost unexpected header.
    const std::string* unexpected = nullptr;
    int64_t unexpectedColumn = 0;
    for (const auto& [name, column] : header.Headers) {
        if (name != "keyname" && name != "value" && (unexpected == nullptr || column < unexpectedColumn)) {
            unexpected = &name;
            unexpectedColumn = column;
        }
    }
    if (unexpected != nullptr) {
        result.issues.push_back(issueBuilder.invalidRunValuesHeader(headerLine, *unexpected));
        return result;
    }
    const bool hasKey = header.Headers.count("keyname") > 0;
    const bool hasValue = header.Headers.count("value") > 0;
    if (!hasKey) {
        result.issues.push_back(issueBuilder.missingSectionHeader(headerLine, "KeyName", "RunValues"));
    }
    if (!hasValue) {
        result.issues.push_back(issueBuilder.missingSectionHeader(headerLine, "Value", "RunValues"));
    }
    if (!hasKey || !hasValue) {
        result.status = STATUS_DISCARDED;
        return result;
    }
    std::map<std::string, std::string> seen;
    std::set<std::string> reported;
    for (const runcommon::ManifestLine& row : map.RunValues) {
        const std::string key = cell(row, header, "keyname");
        const std::string value = cell(row, header, "value");
        const auto found = seen.find(key);
        if (!key.empty() && found != seen.end() && found->second != value) {
            if (reported.insert(key).second) {
                result.issues.push_back(issueBuilder.duplicateRunValuesKey(std::vector<int64_t>{row.LineNumber}, key));
            }
        } else {
            seen[key] = value;
        }
        if (key == "Tags") {
            std::vector<std::string> tags;
            if (!value.empty()) {
                for (const std::string& part : util::split(value, "+")) {
                    tags.push_back(util::trimSpace(part));
                }
            }
            result.runValues[key] = json::Value::makeStringList(tags);
        } else {
            result.runValues[key] = json::Value::makeString(value);
        }
    }
    return result;
}

std::vector<Well> convertWellMapToArray(const std::map<std::string, Well>& wells) {
    std::vector<Well> list;
    list.reserve(wells.size());
    for (const auto& [location, source] : wells) {
        Well well;
        well.WellLocation = source.WellLocation;
        well.WellLabel = source.WellLabel;
        well.CustomProtein1 = source.CustomProtein1;
        well.CustomProtein2 = source.CustomProtein2;
        well.CustomMetadata = source.CustomMetadata;
        if (source.CellType && !source.CellType->empty()) {
            well.CellType = source.CellType;
        }
        if (source.CellDiameter && *source.CellDiameter != 0) {
            well.CellDiameter = source.CellDiameter;
        }
        well.TargetSiteNames = source.TargetSiteNames;
        list.push_back(std::move(well));
    }
    return list;
}

} // namespace kestrel::spatial::manifest
