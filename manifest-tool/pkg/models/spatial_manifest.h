#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/json/json_value.h"

// The spatial run manifest: per well its label, cell types, cell diameter,
// custom protein names, target sites and free-form metadata, plus run-wide
// key/value pairs. Users write it as a sectioned CSV; the pipeline reads the
// JSON form. The spatial package reads and writes it; a spatial run takes its
// wells and run values from it.
namespace kestrel::models::spatialmanifest {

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

} // namespace kestrel::models::spatialmanifest
