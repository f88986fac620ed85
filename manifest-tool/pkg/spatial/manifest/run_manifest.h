#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/json/json_decode.h"
#include "manifest-tool/pkg/runcommon/json/json_value.h"
#include "manifest-tool/pkg/runcommon/manifest/csv_reader.h"
#include "manifest-tool/pkg/runcommon/manifest/issues.h"

// The spatial run manifest: per well its label, cell types, cell diameter,
// custom protein names, target sites and free-form metadata, plus run-wide
// key/value pairs. Users write it as a sectioned CSV; the pipeline reads the
// JSON form.
namespace kestrel::spatial::manifest {

struct Well {
    std::string WellLocation;
    std::string WellLabel;
    std::optional<std::vector<std::string>> CellType;
    std::optional<double> CellDiameter; // micrometres
    std::string CustomProtein1;
    std::string CustomProtein2;
    // An absent list and a present empty one differ: only absent lists are
    // filled from the panel for the direct-in-sample sequencing kit.
    std::optional<std::vector<std::string>> TargetSiteNames;
    std::map<std::string, std::string> CustomMetadata;
};

// Run values are texts, except the key "Tags", which holds a list of texts;
// a manifest read from JSON may hold any JSON value.
using RunValuesMap = std::map<std::string, json::Value>;

struct Manifest {
    std::optional<std::vector<Well>> Wells;
    std::optional<RunValuesMap> RunValues;
};

// The JSON text of a manifest with the given indent unit. Throws
// json::EncodeError for a value JSON cannot hold.
std::string encodeManifest(const Manifest& manifest, const std::string& indentUnit);

// Fills a manifest from a parsed JSON document (member names matched without
// regard to case); type mismatches are left in the decoder.
void decodeManifest(const json::Value& document, Manifest& manifest, json::Decoder& decoder);

inline constexpr const char* SECTION_WELL = "well";
inline constexpr const char* SECTION_RUN_VALUES = "runvalues";
inline constexpr const char* STATUS_PROCESSED = "processed";
inline constexpr const char* STATUS_DISCARDED = "discarded";

// The CSV's sections as read, with the line numbers of their rows.
struct ManifestMap {
    int64_t WellsSectionHeader = -1;
    runcommon::ManifestHeader WellsHeaders;
    std::vector<runcommon::ManifestLine> Wells;
    int64_t RunValuesSectionHeader = -1;
    runcommon::ManifestHeader RunValuesHeaders;
    std::vector<runcommon::ManifestLine> RunValues;

    // The line of the first row whose first cell, trimmed and lower-cased,
    // equals the name lower-cased; -1 when there is none.
    int64_t findWellLine(const std::string& name) const;
    int64_t findRunValueLine(const std::string& name) const;

    std::string toJson() const;
};

struct ProcessResult {
    std::optional<Manifest> JsonManifest;
    std::optional<ManifestMap> MemoryMap;
    std::map<std::string, std::string> SectionReadRes;
    bool Success = false;
    runcommon::Issues Issues;

    const runcommon::Issues& GetIssues() const { return Issues; }
};

// Valid well locations of a layout, in layout order; empty for an unknown size.
std::vector<std::string> validWells(int64_t numberOfWells);

} // namespace kestrel::spatial::manifest
