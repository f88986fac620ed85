#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/json/json_value.h"
#include "manifest-tool/pkg/runcommon/manifest/issues.h"
#include "manifest-tool/pkg/spatial/manifest/run_manifest.h"

// The way back from the run manifest JSON to a sectioned CSV file.
namespace kestrel::spatial::manifest {

struct ManifestCsv {
    std::string WellsSectionHeader = "[Samples]";
    // "WellLocation", "WellLabel", "CellType", "CellDiameter", then the custom metadata keys.
    std::vector<std::string> WellsHeaders;
    std::vector<std::vector<std::string>> Wells;
    std::string RunValuesSectionHeader = "[RunValues]";
    std::vector<std::string> RunValuesHeaders{"KeyName", "Value"};
    std::map<std::string, std::string> RunValues;
};

struct RecreatedWells {
    std::vector<std::vector<std::string>> rows;
    // Every custom metadata key of every well, once each, in byte order.
    std::vector<std::string> customKeys;
};

// One row per well in list order: location, label, cell types joined with "+",
// the diameter in exponent form with one decimal (empty when absent), then the
// well's value for each custom key (empty when it has none).
RecreatedWells recreateWells(const Manifest& manifest);

// Run values as texts: a text as it is, anything else in its default text form
// (lists as "[a b]", numbers in their shortest form, null as "<nil>").
std::map<std::string, std::string> recreateRunValues(const Manifest* manifest);

// The default text form of a decoded JSON value.
std::string defaultTextForm(const json::Value& value);

struct ExportResult {
    ManifestCsv csv;
    std::optional<runcommon::Issue> issue; // never set: every manifest can be exported
};

ExportResult ExportAsCsv(const Manifest& manifest);

// The file's rows in order: run values section, then the wells section, each
// row padded with empty fields to util::EXPORT_ROW_FIELDS.
std::vector<std::vector<std::string>> exportRows(const ManifestCsv& csv);

// CSV text: comma separated, line-feed ends; a field is quoted (inner quotes
// doubled) when it holds a comma, quote, CR or LF, begins with white space, or
// is exactly a backslash and a dot; empty fields are never quoted.
std::string encodeCsvRows(const std::vector<std::vector<std::string>>& rows);

} // namespace kestrel::spatial::manifest
