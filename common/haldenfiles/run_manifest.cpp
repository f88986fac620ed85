#include "common/haldenfiles/run_manifest.h"

#include "common/haldenfiles/run_record_json.h"

#include <nlohmann/json.hpp>

namespace lumora {

namespace {
constexpr const char* MISSING_KEY = "RunManifest json missing key: ";
} // namespace

SpatialRunManifest::SpatialRunManifest(const std::filesystem::path& filename) {
    const auto document = readJsonRecordFile(filename, "RunManifest");

    for (const auto& well : optionalJsonArray(document, "Wells")) {
        const auto location = requireJsonMember<std::string>(well, "WellLocation", MISSING_KEY);
        checkRecordName(DEFAULT_JSON, "WellLocation", location);
        location2Label[location] = requireJsonMember<std::string>(well, "WellLabel", MISSING_KEY);

        auto& sites = location2SpacerGroups[location];
        sites.clear();
        for (const auto& site : optionalJsonArray(well, "TargetSiteNames")) {
            const auto name = site.get<std::string>();
            checkRecordName(DEFAULT_JSON, "TargetSiteNames", name);
            sites.insert(name);
        }

        // Indexed by the panel's custom antibody slot, whose 0 means none.
        auto& customProteins = location2CustomAntibodyTargets[location];
        customProteins.assign(1, std::string());
        const auto first = well.find("CustomProtein1");
        if (first != well.end()) {
            customProteins.push_back(first->get<std::string>());
            const auto second = well.find("CustomProtein2");
            if (second != well.end()) {
                customProteins.push_back(second->get<std::string>());
            }
        }
    }
}

std::filesystem::path SpatialRunManifest::defaultCSV(const std::filesystem::path& analysisDir) {
    return analysisDir / DEFAULT_CSV;
}

std::filesystem::path SpatialRunManifest::defaultJSON(const std::filesystem::path& analysisDir) {
    return analysisDir / DEFAULT_JSON;
}

} // namespace lumora
