#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lumora {

// One target (spacer) of a target site.
struct Spacer {
    std::string name;
    std::string gene;        // "NA" when the manifest gives none
    std::string controlType; // "NA" when the manifest gives none
    std::string sequence;
};

// The masks of a target site, kept as unparsed cycle texts.
struct SpacerGroupSettings {
    std::string mask;      // "TargetMask"
    std::string fastqMask; // "FastqMask"
};

// A target site (spacer group): its targets in file order and its masks.
// Within a site all sequences have one length and none repeats.
struct SpacerGroup {
    std::string name;
    std::vector<Spacer> spacers;
    SpacerGroupSettings settings;
};

// The target sites of the target cell assignment manifest JSON. Built once,
// then only read.
class SpacerManifest {
public:
    static constexpr std::size_t STRING_LEN_LIMIT = 128;
    static constexpr const char* DEFAULT_CSV = "TargetCellAssignmentManifest.csv";
    static constexpr const char* DEFAULT_FILENAME = "TargetCellAssignmentManifest.json";

    // Reads `analysisDir`/TargetCellAssignmentManifest.json.
    explicit SpacerManifest(const std::filesystem::path& analysisDir);

    static std::filesystem::path defaultJSON(const std::filesystem::path& directory);
    static std::filesystem::path defaultCSV(const std::filesystem::path& directory);

    // The text member `key`; fails with
    // "TargetCellAssignmentManifest json missing key: <key>".
    std::string getJSONValue(const nlohmann::json& jsonObj, const std::string& key) const;
    // The text member `key`, or `defaultValue` when the object lacks it.
    std::string tryGetJSONValue(const nlohmann::json& jsonObj, const std::string& key, std::string defaultValue) const;

    std::map<std::string, SpacerGroup> spacerGroups;                                    // target site name to the site
    std::map<std::string, std::map<std::string, std::string>> group2Spacer2Gene;        // site, target to gene
    std::map<std::string, std::map<std::string, std::string>> group2Spacer2ControlType; // site, target to control type
};

} // namespace lumora
