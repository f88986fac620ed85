#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "manifest-tool/pkg/models/spatial_manifest.h"
#include "manifest-tool/pkg/runcommon/json/json_decode.h"
#include "manifest-tool/pkg/runcommon/json/json_value.h"
#include "manifest-tool/pkg/runcommon/manifest/csv_reader.h"
#include "manifest-tool/pkg/runcommon/manifest/issues.h"

// The spatial run manifest in its two forms: the sectioned CSV users write
// and the JSON the pipeline reads. Its records live with the message models,
// which fill a spatial run from them.
namespace kestrel::spatial::manifest {

using models::spatialmanifest::Manifest;
using models::spatialmanifest::RunValuesMap;
using models::spatialmanifest::Well;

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
