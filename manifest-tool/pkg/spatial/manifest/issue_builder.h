#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/manifest/issues.h"
#include "manifest-tool/pkg/spatial/manifest/run_manifest.h"

namespace kestrel::spatial::manifest {

using runcommon::Issue;
using runcommon::IssueLines;

// Builds the run manifest's issues, one constructor per kind, each of a fixed
// level with its message filled in. Kinds that concern a well or a run value
// look their line up in the bound map when they are given no lines.
class IssueBuilder {
public:
    explicit IssueBuilder(const ManifestMap* map = nullptr) : mMap(map) {}

    // Conversion.
    Issue errorOpeningFileIssue(const std::string& cause) const;
    Issue errorProcessingManifestIssue(IssueLines lines, const std::string& cause) const;
    Issue errorFindingFileIssue(const std::string& cause) const;
    Issue unsupportedFileFormatError() const;
    Issue noManifestContentError(const std::string& path, const std::string& text) const;
    Issue duplicateHeaderIssue(const std::string& message) const;
    Issue emptyColumnHeaderIssue(int64_t column) const;
    Issue lineTooLongIssue(IssueLines lines, const std::vector<std::string>& fields, int64_t length) const;
    Issue errorProcessingManifestLine(int64_t line, const std::string& cause) const;
    Issue invalidCustomWellHeader(IssueLines lines, const std::string& header) const;
    Issue missingSectionHeader(IssueLines lines, const std::string& header, const std::string& section) const;
    Issue definedCellTypeAndCellDiameterPresent(IssueLines lines, const std::string& cellType,
                                                const std::string& diameter, const std::string& location) const;
    Issue invalidCellDiameter(IssueLines lines, const std::string& diameter) const;
    Issue invalidCustomProteinName(IssueLines lines, const std::string& column, const std::string& name) const;
    Issue duplicateWellLocation(IssueLines lines, const std::string& location) const;
    Issue incompleteWellLocations(IssueLines lines, const std::string& location) const;
    Issue invalidWellLocationForWellLayout(const std::string& location, int64_t numberOfWells) const;
    Issue notAllWellsSpecified(int64_t specified, int64_t numberOfWells) const;
    Issue tooManyWellsSpecified(int64_t specified, int64_t numberOfWells) const;
    Issue invalidRunValuesHeader(IssueLines lines, const std::string& header) const;
    Issue duplicateRunValuesKey(IssueLines lines, const std::string& key) const;

    // Validation.
    Issue invalidWellLocation(const std::string& location) const;
    Issue invalidWellLabel(const std::string& label) const;
    Issue invalidWellLabelLength(const std::string& location, size_t length) const;
    Issue invalidCellType(const std::string& cellType, const std::string& location) const;
    Issue cellDiameterSizeWarning(double diameter, const std::string& location) const;
    Issue invalidCustomMetadataIssue(const std::string& location, const std::string& key,
                                     const std::string& value) const;
    Issue invalidRunValueKeyIssue(const std::string& key) const;
    Issue tagsFormatUnexpected(const std::string& key) const;
    Issue invalidTagValue(const std::string& key, const std::string& tag) const;
    Issue tagsTooLong(const std::string& key) const;
    Issue runValuesValueFormatUnexpected(const std::string& key) const;
    Issue invalidRunValuesExternalIdIssue(const std::string& key, const std::string& value) const;
    Issue invalidRunValueIssue(const std::string& key, const std::string& value) const;
    Issue tagsRunValueCaseSensitive(const std::string& key) const;

    // JSON loading.
    Issue InvalidFileTypeIssue(IssueLines lines, const std::string& wanted, const std::string& actual) const;
    Issue ErrorReadingFile(const std::string& path, const std::string& cause) const;
    Issue JsonSyntaxError(IssueLines lines, int64_t line, int64_t column, const std::string& cause) const;
    Issue JsonUnMarshallError(IssueLines lines, int64_t line, int64_t column, const std::string& cause) const;
    Issue JsonUnknownError(IssueLines lines, const std::string& cause) const;

private:
    IssueLines findWell(const IssueLines& lines, const std::string& location) const;
    IssueLines findRunValue(const IssueLines& lines, const std::string& key) const;

    const ManifestMap* mMap;
};

} // namespace kestrel::spatial::manifest
