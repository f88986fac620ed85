#include "common/haldenfiles/spacer_manifest.h"

#include "common/haldenfiles/run_record_json.h"
#include "common/utils/format_utils.h"

#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>

namespace lumora {

namespace {
constexpr const char* MISSING_KEY = "TargetCellAssignmentManifest json missing key: ";
const std::string NOT_AVAILABLE = "NA";
} // namespace

SpacerManifest::SpacerManifest(const std::filesystem::path& analysisDir) {
    const auto document = readJsonRecordFile(defaultJSON(analysisDir), "TargetCellAssignmentManifest");

    for (const auto& site : optionalJsonArray(document, "TargetSites")) {
        SpacerGroup group;
        group.name = getJSONValue(site, "Name");
        checkRecordName(DEFAULT_FILENAME, "Name", group.name);
        auto& genes = group2Spacer2Gene[group.name];
        auto& controlTypes = group2Spacer2ControlType[group.name];
        genes.clear();
        controlTypes.clear();

        std::set<std::string> seenSequences;
        bool lengthKnown = false;
        std::size_t expectedLength = 0;
        for (const auto& target : requireJsonMember<nlohmann::json::array_t>(site, "Targets", MISSING_KEY)) {
            Spacer spacer;
            spacer.name = getJSONValue(target, "Name");
            checkRecordName(DEFAULT_FILENAME, "Name", spacer.name);
            spacer.sequence = getJSONValue(target, "Sequence");
            spacer.gene = tryGetJSONValue(target, "Gene", NOT_AVAILABLE);
            spacer.controlType = tryGetJSONValue(target, "ControlType", NOT_AVAILABLE);
            if (spacer.gene.empty()) {
                spacer.gene = NOT_AVAILABLE;
            }
            if (spacer.controlType.empty()) {
                spacer.controlType = NOT_AVAILABLE;
            }
            group.spacers.push_back(spacer);

            if (!lengthKnown) {
                expectedLength = spacer.sequence.size();
                lengthKnown = true;
            } else if (spacer.sequence.size() != expectedLength) {
                throw std::runtime_error(string_format(
                    "Spacer length mismatch in group '%s': expected %d, got %d for spacer '%s'", group.name.c_str(),
                    static_cast<int>(expectedLength), static_cast<int>(spacer.sequence.size()), spacer.name.c_str()));
            }
            if (!seenSequences.insert(spacer.sequence).second) {
                throw std::runtime_error(string_format("Duplicate spacer sequence '%s' in group '%s'",
                                                       spacer.sequence.c_str(), group.name.c_str()));
            }
            genes[spacer.name] = spacer.gene;
            controlTypes[spacer.name] = spacer.controlType;
        }

        const auto settings = requireJsonMember<nlohmann::json>(site, "Settings", MISSING_KEY);
        group.settings.mask = getJSONValue(settings, "TargetMask");
        group.settings.fastqMask = getJSONValue(settings, "FastqMask");

        spacerGroups[group.name] = std::move(group);
    }
}

std::filesystem::path SpacerManifest::defaultJSON(const std::filesystem::path& directory) {
    return directory / DEFAULT_FILENAME;
}

std::filesystem::path SpacerManifest::defaultCSV(const std::filesystem::path& directory) {
    return directory / DEFAULT_CSV;
}

std::string SpacerManifest::getJSONValue(const nlohmann::json& jsonObj, const std::string& key) const {
    return requireJsonMember<std::string>(jsonObj, key, MISSING_KEY);
}

std::string SpacerManifest::tryGetJSONValue(const nlohmann::json& jsonObj, const std::string& key,
                                            std::string defaultValue) const {
    if (jsonObj.is_object()) {
        const auto found = jsonObj.find(key);
        if (found != jsonObj.end()) {
            return found->get<std::string>();
        }
    }
    return defaultValue;
}

} // namespace lumora
