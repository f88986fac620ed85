#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/manifest/csv_reader.h"
#include "manifest-tool/pkg/runcommon/manifest/issues.h"
#include "manifest-tool/pkg/spatial/manifest/issue_builder.h"
#include "manifest-tool/pkg/spatial/manifest/run_manifest.h"

namespace kestrel::spatial::manifest {

// Longest joined row text of a run manifest CSV.
constexpr int64_t MAX_MANIFEST_LINE_LENGTH = 2048;

struct ParseCsvResult {
    std::optional<ManifestMap> map; // none when the parse stopped
    runcommon::Issues issues;
};

// Reads the CSV's sections into a map; stops at the first read error, over-long
// line or duplicate header.
ParseCsvResult ParseCsv(runcommon::CsvReader& reader);

// "well" for a first field holding "[wells]", "runvalues" for "[runvalues]"
// (any case), else the current section.
std::string secChange(const std::string& current, const std::vector<std::string>& fields);

struct SectionResult {
    std::vector<Issue> issues;
    std::string status;
};

struct WellsResult : SectionResult {
    std::vector<Well> wells;
};

struct RunValuesResult : SectionResult {
    RunValuesMap runValues;
};

// Converts a run manifest CSV into wells and run values, validates them and
// collects every problem as an issue.
class Processor {
public:
    // Parses `text` when it is not blank, else the file at `path`.
    ProcessResult Import(const std::string& path, const std::string& text, int64_t numberOfWells, int32_t kitType);

    // Checks the built manifest; issues in the order raised.
    std::vector<Issue> Validate(const Manifest& manifest, const ManifestMap& map,
                                const std::map<std::string, std::string>& sectionStatus) const;

private:
    ProcessResult importFromMemMap(ProcessResult result, int64_t numberOfWells, int32_t kitType);
    WellsResult createWellsStruct(const ManifestMap& map, int64_t numberOfWells, int32_t kitType) const;
    RunValuesResult createRunValuesStruct(const ManifestMap& map) const;

    std::shared_ptr<const ManifestMap> currentMap;
    IssueBuilder issueBuilder;
};

// One list entry per well, sorted by location.
std::vector<Well> convertWellMapToArray(const std::map<std::string, Well>& wells);

} // namespace kestrel::spatial::manifest
