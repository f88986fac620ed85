#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lumora {

namespace RunManifest {

// The cycles of one read that a job loads, in this order.
struct Mask {
    Mask(std::string read, std::vector<int32_t> cycles) : read(std::move(read)), cycles(std::move(cycles)) {}

    std::string read; // a batch name
    std::vector<int32_t> cycles;
};

} // namespace RunManifest

// Per well of the run: its label, the target sites analysed in it and its
// two custom protein names, read from the run manifest JSON. Built once, then
// only read.
class SpatialRunManifest {
public:
    static constexpr const char* DEFAULT_CSV = "RunManifest.csv";
    static constexpr const char* DEFAULT_JSON = "RunManifest.json";

    // Reads the run manifest JSON file at `filename` (the file, not its directory).
    explicit SpatialRunManifest(const std::filesystem::path& filename);

    static std::filesystem::path defaultCSV(const std::filesystem::path& analysisDir);
    static std::filesystem::path defaultJSON(const std::filesystem::path& analysisDir);

    std::map<std::string, std::string> location2Label;                  // "WellLocation" to "WellLabel"
    std::map<std::string, std::set<std::string>> location2SpacerGroups; // well to its "TargetSiteNames"
    // Well to its custom proteins, indexed by Panel::CustomAntibodyTargetID:
    // entry 0 is always empty, then "CustomProtein1" and "CustomProtein2"
    // when given.
    std::map<std::string, std::vector<std::string>> location2CustomAntibodyTargets;
};

} // namespace lumora
