#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manifest-tool/pkg/models/enums.h"

// The target cell assignment manifest: up to five target sites of a panel's
// DISS batches, each with the targets (spacers) cells may be assigned to and
// its settings (cycle masks). Its JSON form is what the pipeline's spacer
// manifest reader loads.
namespace kestrel::spatial::targetcellassignmentmanifest {

constexpr const char* DEFAULT_VERSION = "1.0.0";
constexpr size_t MAX_TARGET_SITES = 5;
constexpr size_t MAX_TARGETS_PER_SITE = 100000;
constexpr size_t MAX_SEQUENCE_LENGTH = 36;

constexpr const char* TARGET_MASK_SETTING = "TargetMask";
constexpr const char* FASTQ_MASK_SETTING = "FastqMask";

using SettingsMap = std::map<std::string, std::string>;

struct Target {
    std::string Name;
    std::string Gene;
    std::string ControlType; // empty, "NontargetingControl" or "TargetingControl"
    std::string Sequence;
    std::optional<std::map<std::string, std::string>> CustomMetadata;
};

struct TargetSite {
    std::string Name;
    std::optional<std::vector<std::shared_ptr<Target>>> Targets;
    std::optional<SettingsMap> Settings;
};

struct Manifest {
    std::string Version = DEFAULT_VERSION;
    std::optional<std::vector<std::shared_ptr<TargetSite>>> TargetSites;
};

enum class SettingType { TargetMask = 1, TopAssigned = 2, FastqMask = 3, Custom = 4 };

// One row of the target site settings section.
struct TargetSettingCsv {
    std::string TargetSite;
    std::string SettingType; // text form of the setting type
    std::string CustomName;
    std::string Value;
};

enum class SectionType { None = 0, Settings = 1, TargetInformation = 2, TargetSiteSettings = 3 };

std::string toString(SettingType type);
std::string toString(SectionType type);
SettingType ToSettingType(const std::string& text);
models::ControlType mapControlTypeToPb(const std::string& text);

// Checks; each passes when its list is empty.
std::vector<std::string> Validate(const Manifest* manifest);
std::vector<std::string> Validate(const TargetSite* site);
std::vector<std::string> ValidateSettings(const TargetSite* site);
std::vector<std::string> Validate(const Target* target);
std::vector<std::string> Validate(const TargetSettingCsv* setting);

// Compact and indented (four blanks) JSON; empty for an absent manifest.
std::string ToJson(const Manifest* manifest);
std::string ToJsonIndented(const Manifest* manifest);

} // namespace kestrel::spatial::targetcellassignmentmanifest
