#include "manifest-tool/pkg/spatial/manifest/issue_builder.h"

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::spatial::manifest {

namespace {

using runcommon::ISSUE_ERROR;
using runcommon::ISSUE_WARNING;
using runcommon::makeIssue;

constexpr int64_t MAX_LINE_LENGTH = 2048;

std::string layoutHint(int64_t numberOfWells) {
    switch (numberOfWells) {
    case 1:
        return "Valid WellLocation value is A1 for 1-well well layout";
    case 2:
        return "Valid WellLocation values are A1 and A2 for 2-well well layout";
    case 12:
        return "Valid WellLocation values must be a letter and number combination with the letter between A-F and "
               "the number between 1-2 for 12-well well layout";
    case 48:
        return "Valid WellLocation values must be a letter and number combination with the letter between A-L and "
               "the number between 1-4 for 48-well well layout";
    default:
        return "";
    }
}

} // namespace

IssueLines IssueBuilder::findWell(const IssueLines& lines, const std::string& location) const {
    if (lines || mMap == nullptr) {
        return lines;
    }
    return std::vector<int64_t>{mMap->findWellLine(location)};
}

IssueLines IssueBuilder::findRunValue(const IssueLines& lines, const std::string& key) const {
    if (lines || mMap == nullptr) {
        return lines;
    }
    return std::vector<int64_t>{mMap->findRunValueLine(key)};
}

Issue IssueBuilder::errorOpeningFileIssue(const std::string& cause) const {
    return makeIssue(ISSUE_ERROR, std::nullopt, fmt::format("error opening file: {}", cause));
}

Issue IssueBuilder::errorProcessingManifestIssue(IssueLines lines, const std::string& cause) const {
    return makeIssue(ISSUE_ERROR, std::move(lines), fmt::format("proccessing manifest {}", cause));
}

Issue IssueBuilder::errorFindingFileIssue(const std::string& cause) const {
    return makeIssue(ISSUE_ERROR, std::nullopt, fmt::format("error finding file to parse, {}", cause));
}

Issue IssueBuilder::unsupportedFileFormatError() const {
    return makeIssue(ISSUE_ERROR, std::nullopt, "Can parse only json or csv files");
}

Issue IssueBuilder::noManifestContentError(const std::string& path, const std::string& text) const {
    return makeIssue(ISSUE_ERROR, std::nullopt,
                     fmt::format("no content found in file:({}) or string content:({})", path, text));
}

Issue IssueBuilder::duplicateHeaderIssue(const std::string& message) const {
    return makeIssue(ISSUE_ERROR, std::nullopt, message);
}

Issue IssueBuilder::emptyColumnHeaderIssue(int64_t column) const {
    return makeIssue(
        ISSUE_WARNING, std::nullopt,
        fmt::format("Found empty column header at column ({}). Values in this column will be ignored.", column));
}

Issue IssueBuilder::lineTooLongIssue(IssueLines lines, const std::vector<std::string>& fields, int64_t length) const {
    return makeIssue(ISSUE_ERROR, std::move(lines),
                     fmt::format("Line ({}) is too long ({}). The maximum line length is {}.", util::formatList(fields),
                                 length, MAX_LINE_LENGTH));
}

Issue IssueBuilder::errorProcessingManifestLine(int64_t line, const std::string& cause) const {
    return makeIssue(ISSUE_ERROR, std::vector<int64_t>{line},
                     fmt::format("error proccessing manifest, line {}, error: {}", line, cause));
}

Issue IssueBuilder::invalidCustomWellHeader(IssueLines lines, const std::string& header) const {
    return makeIssue(ISSUE_ERROR, std::move(lines),
                     fmt::format("The header ({}) is not valid. Valid headers are: WellLocation, WellLabel, "
                                 "CellDiameter, CellType or Custom [{}].",
                                 header, "1-64 characters including alphanumeric, hyphens (-), and underscores (_)"));
}

Issue IssueBuilder::missingSectionHeader(IssueLines lines, const std::string& header,
                                         const std::string& section) const {
    return makeIssue(ISSUE_ERROR, std::move(lines),
                     fmt::format("The header {} is missing from the {} section.", header, section));
}

Issue IssueBuilder::definedCellTypeAndCellDiameterPresent(IssueLines lines, const std::string& cellType,
                                                          const std::string& diameter,
                                                          const std::string& location) const {
    return makeIssue(ISSUE_WARNING, std::move(lines),
                     fmt::format("Defined CellType ({}) and CellDiameter ({}) both present for well location ({}). "
                                 "Cell diameter will be ignored and cell type will be used for segmentation.",
                                 cellType, diameter, location));
}

Issue IssueBuilder::invalidCellDiameter(IssueLines lines, const std::string& diameter) const {
    return makeIssue(
        ISSUE_ERROR, std::move(lines),
        fmt::format("The cell diameter ({}) is invalid. Cell Diameter should be between 15 and 300.", diameter));
}

Issue IssueBuilder::invalidCustomProteinName(IssueLines lines, const std::string& column,
                                             const std::string& name) const {
    return makeIssue(ISSUE_ERROR, std::move(lines),
                     fmt::format("The {} name ({}) is invalid. Custom protein names must be composed of 0-255 "
                                 "alphanumeric, hyphen (-), and underscore (_) characters.",
                                 column, name));
}

Issue IssueBuilder::duplicateWellLocation(IssueLines lines, const std::string& location) const {
    return makeIssue(ISSUE_ERROR, findWell(lines, location),
                     fmt::format("Wells WellLocation ({}) appears multiple times with different values.", location));
}

Issue IssueBuilder::incompleteWellLocations(IssueLines lines, const std::string& location) const {
    return makeIssue(ISSUE_WARNING, findWell(lines, location),
                     fmt::format("Multiple WellLocations statement ({}) is incomplete with a trailing '+'.", location));
}

Issue IssueBuilder::invalidWellLocationForWellLayout(const std::string& location, int64_t numberOfWells) const {
    return makeIssue(ISSUE_ERROR, std::nullopt,
                     fmt::format("Well ({}) is invalid for {}-well well layout. {}", location, numberOfWells,
                                 layoutHint(numberOfWells)));
}

Issue IssueBuilder::notAllWellsSpecified(int64_t specified, int64_t numberOfWells) const {
    return makeIssue(ISSUE_WARNING, std::vector<int64_t>{},
                     fmt::format("The number of wells ({}) specified in the spatial run manifest is fewer than the "
                                 "number of wells specified in the well layout ({})",
                                 specified, numberOfWells));
}

Issue IssueBuilder::tooManyWellsSpecified(int64_t specified, int64_t numberOfWells) const {
    return makeIssue(ISSUE_ERROR, std::vector<int64_t>{},
                     fmt::format("The number of wells ({}) specified in the spatial run manifest is greater than the "
                                 "number of wells specified in the well layout ({})",
                                 specified, numberOfWells));
}

Issue IssueBuilder::invalidRunValuesHeader(IssueLines lines, const std::string& header) const {
    return makeIssue(ISSUE_ERROR, std::move(lines),
                     fmt::format("The header ({}) is invalid in the Run Values section. Required headers are KeyName "
                                 "and Value.",
                                 header));
}

Issue IssueBuilder::duplicateRunValuesKey(IssueLines lines, const std::string& key) const {
    return makeIssue(ISSUE_WARNING, findRunValue(lines, key),
                     fmt::format("RunValues Key ({}) appears multiple times with different values. The last value "
                                 "associated with the key will be used.",
                                 key));
}

Issue IssueBuilder::invalidWellLocation(const std::string& location) const {
    return makeIssue(ISSUE_ERROR, std::nullopt,
                     fmt::format("Well ({}) is invalid. WellLocation value must be a letter and number combination "
                                 "with the letter between A-L and the number between 1-4.",
                                 location));
}

Issue IssueBuilder::invalidWellLabel(const std::string& label) const {
    return makeIssue(
        ISSUE_ERROR, std::nullopt,
        fmt::format("Well value ({}) is invalid. WellLabel value must alphabetical or numerical values", label));
}

Issue IssueBuilder::invalidWellLabelLength(const std::string& location, size_t length) const {
    return makeIssue(ISSUE_ERROR, std::nullopt,
                     fmt::format("WellLabel for WellLocation ({}) is invalid. WellLabel length ({} chars) must not "
                                 "exceed 64 characters",
                                 location, length));
}

Issue IssueBuilder::invalidCellType(const std::string& cellType, const std::string& location) const {
    return makeIssue(ISSUE_ERROR, std::nullopt,
                     fmt::format("Invalid CellType option ({}) at well location ({}). Valid CellType options are "
                                 "HeLa, HEK293, HUVEC, PC3, Jurkat, HepG2, MCF7, HCT116, SHSY5Y, PBMC, or Other.",
                                 cellType, location));
}

Issue IssueBuilder::cellDiameterSizeWarning(double diameter, const std::string& location) const {
    return makeIssue(ISSUE_WARNING, std::nullopt,
                     fmt::format("The cell diameter ({}) for well ({}) should be between 15 and 300.",
                                 util::formatGeneralFloat(diameter), location));
}

Issue IssueBuilder::invalidCustomMetadataIssue(const std::string& location, const std::string& key,
                                               const std::string& value) const {
    return makeIssue(ISSUE_ERROR, findWell(std::nullopt, location),
                     fmt::format("Custom metadata value ({}:{}) is invalid. Custom metadata values must be composed "
                                 "of 0-255 ascii characters.",
                                 key, value));
}

Issue IssueBuilder::invalidRunValueKeyIssue(const std::string& key) const {
    return makeIssue(ISSUE_ERROR, findRunValue(std::nullopt, key),
                     fmt::format("RunValues KeyName ({}) is not valid. Valid key names must be composed of 1\u201364 "
                                 "alphanumeric characters, hyphens (-), and underscores (_).",
                                 key));
}

Issue IssueBuilder::tagsFormatUnexpected(const std::string& key) const {
    return makeIssue(ISSUE_ERROR, findRunValue(std::nullopt, key),
                     "RunValues Tags key value should be an array of individual tags.");
}

Issue IssueBuilder::invalidTagValue(const std::string& key, const std::string& tag) const {
    return makeIssue(ISSUE_ERROR, findRunValue(std::nullopt, key),
                     fmt::format("RunValues Tags value contains a tag ({}) that is empty, too long or contains invalid "
                                 "characters. Individual tags must be composed of 1\u201364 alphanumeric characters, "
                                 "periods (.), hyphens (-), and underscores (_).",
                                 tag));
}

Issue IssueBuilder::tagsTooLong(const std::string& key) const {
    return makeIssue(ISSUE_ERROR, findRunValue(std::nullopt, key),
                     "RunValues Tags value must be between 0 and 255 characters long.");
}

Issue IssueBuilder::runValuesValueFormatUnexpected(const std::string& key) const {
    return makeIssue(ISSUE_ERROR, findRunValue(std::nullopt, key),
                     fmt::format("RunValues value for key ({}) should be a string.", key));
}

Issue IssueBuilder::invalidRunValuesExternalIdIssue(const std::string& key, const std::string& value) const {
    return makeIssue(ISSUE_ERROR, findRunValue(std::nullopt, key),
                     fmt::format("ExternalId ({}) in RunValues is invalid. Valid ExternalId values must be 1\u201364 "
                                 "alphanumeric characters, hyphens (-), and underscores (_).",
                                 value));
}

Issue IssueBuilder::invalidRunValueIssue(const std::string& key, const std::string& value) const {
    return makeIssue(ISSUE_ERROR, findRunValue(std::nullopt, key),
                     fmt::format("RunValues Value ({}) is not valid. Valid key names must be composed of 0-255 ASCII "
                                 "characters",
                                 value));
}

Issue IssueBuilder::tagsRunValueCaseSensitive(const std::string& key) const {
    return makeIssue(ISSUE_WARNING, findRunValue(std::nullopt, key),
                     fmt::format("RunValues key 'Tags' is case sensitive to be processed as tags. RunValues Key ({}) "
                                 "will be handled as an ordinary RunValue instead.",
                                 key));
}

Issue IssueBuilder::InvalidFileTypeIssue(IssueLines lines, const std::string& wanted, const std::string& actual) const {
    return makeIssue(ISSUE_ERROR, std::move(lines),
                     fmt::format("Invalid file type ({}). The file type must be {}.", actual, wanted));
}

Issue IssueBuilder::ErrorReadingFile(const std::string& path, const std::string& cause) const {
    return makeIssue(ISSUE_ERROR, std::nullopt, fmt::format("Error reading file: {}, error {}", path, cause));
}

Issue IssueBuilder::JsonSyntaxError(IssueLines lines, int64_t line, int64_t column, const std::string& cause) const {
    return makeIssue(ISSUE_ERROR, std::move(lines),
                     fmt::format("syntax error in json file, at line ({}), char ({}), cause: {}", line, column, cause));
}

Issue IssueBuilder::JsonUnMarshallError(IssueLines lines, int64_t line, int64_t column,
                                        const std::string& cause) const {
    return makeIssue(
        ISSUE_ERROR, std::move(lines),
        fmt::format("unmarshall error in json file, at line ({}), char ({}), cause: {}", line, column, cause));
}

Issue IssueBuilder::JsonUnknownError(IssueLines lines, const std::string& cause) const {
    return makeIssue(ISSUE_ERROR, std::move(lines), fmt::format("unknown error parsing json file, error :{}", cause));
}

} // namespace kestrel::spatial::manifest
