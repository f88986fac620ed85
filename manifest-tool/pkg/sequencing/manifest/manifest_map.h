#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "manifest-tool/pkg/runcommon/manifest/csv_reader.h"

// A sequencing manifest's sections as numbered lines of cells, as the CSV
// reader (or the export of a JSON manifest) leaves them.
namespace kestrel::sequencing::manifest {

using runcommon::ManifestHeader;
using runcommon::ManifestLine;

// Section keys, also the keys of the import's per-section results.
inline constexpr const char* SECTION_RUN_PARAMETERS = "runparameter";
inline constexpr const char* SECTION_SETTINGS = "settings";
inline constexpr const char* SECTION_SAMPLES = "sample";
inline constexpr const char* SECTION_RUN_VALUES = "runvalues";
inline constexpr const char* SECTION_PROCESSED = "processed";
inline constexpr const char* SECTION_DISCARDED = "discarded";

// Sample line numbers by the name that `findSampleLines` looks for.
using SampleLinesByName = std::unordered_map<std::string, std::vector<int64_t>>;

struct ManifestMap {
    int64_t RunValuesSectionHeader = -1;
    ManifestHeader RunValuesHeaders;
    std::vector<ManifestLine> RunValues;
    int64_t SettingsSectionHeader = -1;
    ManifestHeader SettingsHeaders;
    std::vector<ManifestLine> Settings;
    int64_t SamplesSectionHeader = -1;
    ManifestHeader SamplesHeaders;
    std::vector<ManifestLine> Samples;

    // The first settings line of that name (any case) whose lane cell is
    // empty, "1+2" or the lane; -1 for none.
    int64_t findSettingLine(const std::string& name, int64_t lane) const;
    // The first run-values line of that key (any case); -1 for none.
    int64_t findRunValueLine(const std::string& key) const;
    // Every samples line of exactly that name.
    std::vector<int64_t> findSampleLines(const std::string& name) const;
    // The answers of `findSampleLines` for every name at once, for callers
    // that look up many names.
    SampleLinesByName sampleLinesByName() const;

    // The record with its field names, as the verbose log shows it.
    std::string describe() const;
    // The record as compact JSON with the field names as keys.
    std::string toJson() const;
};

// The cell at a position, empty past the line's end.
const std::string& cellAt(const std::vector<std::string>& cells, int64_t position);

} // namespace kestrel::sequencing::manifest
