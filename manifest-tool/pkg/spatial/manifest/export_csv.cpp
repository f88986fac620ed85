#include "manifest-tool/pkg/spatial/manifest/export_csv.h"

#include <set>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/util/csv_text.h"
#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::spatial::manifest {

namespace {

const std::vector<std::string> FIXED_WELL_HEADERS = {"WellLocation", "WellLabel", "CellType", "CellDiameter"};

} // namespace

std::string defaultTextForm(const json::Value& value) {
    switch (value.type) {
    case json::Value::Type::Null:
        return "<nil>";
    case json::Value::Type::Bool:
        return value.boolean ? "true" : "false";
    case json::Value::Type::Number:
        return util::formatGeneralFloat(value.number);
    case json::Value::Type::String:
        return value.text;
    case json::Value::Type::Array: {
        std::vector<std::string> items;
        for (const json::Value& item : value.items) {
            items.push_back(defaultTextForm(item));
        }
        return "[" + util::join(items, " ") + "]";
    }
    case json::Value::Type::Object: {
        // Maps print with their keys sorted.
        std::map<std::string, std::string> members;
        for (size_t i = 0; i < value.items.size(); ++i) {
            members[value.keys[i]] = defaultTextForm(value.items[i]);
        }
        std::vector<std::string> pairs;
        for (const auto& [key, text] : members) {
            pairs.push_back(key + ":" + text);
        }
        return "map[" + util::join(pairs, " ") + "]";
    }
    }
    return "";
}

RecreatedWells recreateWells(const Manifest& manifest) {
    RecreatedWells result;
    if (!manifest.Wells) {
        return result;
    }
    std::set<std::string> keys;
    for (const Well& well : *manifest.Wells) {
        for (const auto& [key, value] : well.CustomMetadata) {
            keys.insert(key);
        }
    }
    result.customKeys.assign(keys.begin(), keys.end());
    for (const Well& well : *manifest.Wells) {
        std::vector<std::string> row{well.WellLocation, well.WellLabel,
                                     util::join(well.CellType.value_or(std::vector<std::string>{}), "+"),
                                     well.CellDiameter ? fmt::format("{:.1e}", *well.CellDiameter) : ""};
        for (const std::string& key : result.customKeys) {
            const auto found = well.CustomMetadata.find(key);
            row.push_back(found != well.CustomMetadata.end() ? found->second : "");
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

std::map<std::string, std::string> recreateRunValues(const Manifest* manifest) {
    std::map<std::string, std::string> values;
    if (manifest == nullptr || !manifest->RunValues) {
        return values;
    }
    for (const auto& [key, value] : *manifest->RunValues) {
        values[key] = defaultTextForm(value);
    }
    return values;
}

ExportResult ExportAsCsv(const Manifest& manifest) {
    ExportResult result;
    RecreatedWells wells = recreateWells(manifest);
    result.csv.WellsHeaders = FIXED_WELL_HEADERS;
    result.csv.WellsHeaders.insert(result.csv.WellsHeaders.end(), wells.customKeys.begin(), wells.customKeys.end());
    result.csv.Wells = std::move(wells.rows);
    result.csv.RunValues = recreateRunValues(&manifest);
    return result;
}

std::vector<std::vector<std::string>> exportRows(const ManifestCsv& csv) {
    return util::exportRows({{csv.RunValuesSectionHeader, csv.RunValuesHeaders, util::keyValueRows(csv.RunValues)},
                             {csv.WellsSectionHeader, csv.WellsHeaders, csv.Wells}});
}

std::string encodeCsvRows(const std::vector<std::vector<std::string>>& rows) {
    return util::encodeCsvRows(rows);
}

} // namespace kestrel::spatial::manifest
