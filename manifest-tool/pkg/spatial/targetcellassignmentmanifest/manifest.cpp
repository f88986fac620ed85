/*
 * Checks a target cell assignment manifest and writes it as JSON. The checks descend from manifest
 * to site to target, and each level appends its messages to one list, so a single call can report
 * several faults; a null object ends its own level at once. Rows of the settings section have a
 * separate check, which the parser runs before a row is merged into a site. The JSON writer walks
 * the same tree and keeps absent, empty and null parts apart. The functions share no state and
 * leave their input unchanged.
 */
#include "manifest-tool/pkg/spatial/targetcellassignmentmanifest/manifest.h"

#include <cerrno>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/json/json_writer.h"
#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/spatial/common/field_validators.h"
#include "manifest-tool/pkg/spatial/common/masks.h"

namespace kestrel::spatial::targetcellassignmentmanifest {

namespace {

constexpr const char* MANIFEST_INDENT = "    ";

// Accepts 1 to MAX_SEQUENCE_LENGTH letters out of upper-case A, C, G and T. "ACGT" passes, while
// "acgt", "ACGN" and the empty text fail.
bool isSequence(const std::string& sequence) {
    return !sequence.empty() && sequence.size() <= MAX_SEQUENCE_LENGTH &&
           sequence.find_first_not_of("ACGT") == std::string::npos;
}

void addError(std::vector<std::string>& out, const errors::MaybeError& error) {
    if (error) {
        out.push_back(error->message);
    }
}

// Treats an absent settings map, a missing key and an empty value alike as "not set". The parser
// stores an empty TargetMask for a site that gave none, so callers must not take the mere presence
// of the key for a mask. The name is matched exactly, including case.
std::optional<std::string> nonEmptySetting(const TargetSite& site, const char* name) {
    if (!site.Settings) {
        return std::nullopt;
    }
    const auto found = site.Settings->find(name);
    if (found == site.Settings->end() || found->second.empty()) {
        return std::nullopt;
    }
    return found->second;
}

// An absent map becomes null and an empty one an empty object, so a reader can tell them apart.
// Keys come out in the sorted order of std::map, which keeps the output the same for equal
// manifests.
void writeTextMap(json::JsonWriter& w, const std::optional<std::map<std::string, std::string>>& map) {
    if (!map) {
        w.null();
        return;
    }
    w.beginObject();
    for (const auto& [key, value] : *map) {
        w.key(key);
        w.string(value);
    }
    w.endObject();
}

// Both JSON forms come from here, with an empty indent unit for the compact one. The key order is
// fixed by the order of the calls, and every key is written even when its value is empty or
// absent.
std::string encode(const Manifest& manifest, const std::string& indentUnit) {
    json::JsonWriter w(indentUnit);
    w.beginObject();
    w.key("Version");
    w.string(manifest.Version);
    w.key("TargetSites");
    if (!manifest.TargetSites) {
        w.null();
    } else {
        w.beginArray();
        for (const auto& site : *manifest.TargetSites) {
            // A null entry is written as null instead of being dropped, so the entries after it
            // keep their index. Targets below are handled the same way.
            if (!site) {
                w.null();
                continue;
            }
            w.beginObject();
            w.key("Name");
            w.string(site->Name);
            w.key("Targets");
            if (!site->Targets) {
                w.null();
            } else {
                w.beginArray();
                for (const auto& target : *site->Targets) {
                    if (!target) {
                        w.null();
                        continue;
                    }
                    w.beginObject();
                    w.key("Name");
                    w.string(target->Name);
                    w.key("Gene");
                    w.string(target->Gene);
                    w.key("ControlType");
                    w.string(target->ControlType);
                    w.key("Sequence");
                    w.string(target->Sequence);
                    w.key("CustomMetadata");
                    writeTextMap(w, target->CustomMetadata);
                    w.endObject();
                }
                w.endArray();
            }
            w.key("Settings");
            writeTextMap(w, site->Settings);
            w.endObject();
        }
        w.endArray();
    }
    w.endObject();
    return w.text();
}

} // namespace

// ToSettingType reads each of these texts back to the same value, "Custom" included, because it
// maps unmatched text to Custom. The parser relies on this when it stores the type of a settings
// row as text.
std::string toString(SettingType type) {
    switch (type) {
    case SettingType::TargetMask:
        return "TargetMask";
    case SettingType::TopAssigned:
        return "TopAssigned";
    case SettingType::FastqMask:
        return "FastqMask";
    case SettingType::Custom:
        return "Custom";
    }
    return "Unknown";
}

// The texts carry no square brackets, unlike the section titles in the CSV, and are used in
// messages.
std::string toString(SectionType type) {
    switch (type) {
    case SectionType::None:
        return "Undefined";
    case SectionType::Settings:
        return "SETTINGS";
    case SectionType::TargetInformation:
        return "TARGET INFORMATION";
    case SectionType::TargetSiteSettings:
        return "TARGET SITE SETTINGS";
    }
    return "Unknown";
}

// Cannot fail: case is ignored, and text that matches none of the three names, even empty text,
// becomes Custom. "fastqmask" gives FastqMask, while "Note" gives Custom.
SettingType ToSettingType(const std::string& text) {
    if (util::equalFold(text, "TargetMask")) {
        return SettingType::TargetMask;
    }
    if (util::equalFold(text, "FastqMask")) {
        return SettingType::FastqMask;
    }
    if (util::equalFold(text, "TopAssigned")) {
        return SettingType::TopAssigned;
    }
    return SettingType::Custom;
}

// Empty text also gives ControlTypeUnknown, so a caller for whom the control type is optional has
// to test for empty first, as the parser does.
models::ControlType mapControlTypeToPb(const std::string& text) {
    if (util::equalFold(text, "TargetingControl")) {
        return models::TargetingControl;
    }
    if (util::equalFold(text, "NontargetingControl")) {
        return models::NontargetingControl;
    }
    return models::ControlTypeUnknown;
}

// ControlType and CustomMetadata are not looked at here; the parser checks both while it builds
// the target.
std::vector<std::string> Validate(const Target* target) {
    if (target == nullptr) {
        return {"Manifest validation failed because of empty list of Targets"};
    }
    std::vector<std::string> out;
    addError(out, common::ValidateFieldName64("TargetName", target->Name));
    addError(out, common::ValidateOptionalFieldName64("Gene", target->Gene));
    if (!isSequence(target->Sequence)) {
        out.push_back(fmt::format("Target Sequence field '{}' must be between 1 and {} characters", target->Sequence,
                                  MAX_SEQUENCE_LENGTH));
    }
    return out;
}

// A null site gives no message here, because the site check that calls this one reports it.
std::vector<std::string> ValidateSettings(const TargetSite* site) {
    std::vector<std::string> out;
    if (site == nullptr || !site->Settings) {
        return out;
    }
    for (const char* name : {TARGET_MASK_SETTING, FASTQ_MASK_SETTING}) {
        const std::optional<std::string> value = nonEmptySetting(*site, name);
        if (!value) {
            // An unset mask is no fault at this stage, since defaults can be filled in later.
            continue;
        }
        const common::MaskResult checked =
            common::BasicMaskValidation(*value, site->Name + " setting for " + std::string(name));
        if (checked.error) {
            out.push_back(
                fmt::format("Setting Value field '{}' must be a valid mask. {}", *value, checked.error->message));
        }
    }
    return out;
}

std::vector<std::string> Validate(const TargetSite* site) {
    if (site == nullptr) {
        return {"Manifest validation failed because of undefined target site name"};
    }
    std::vector<std::string> out;
    addError(out, common::ValidateFieldName64("TargetSitName", site->Name));
    // Raw pointers put an absent target list and an empty one on the same path: both end with a
    // count of 0 and fail the range check below. The site keeps ownership.
    std::vector<const Target*> targets;
    if (site->Targets) {
        for (const auto& target : *site->Targets) {
            targets.push_back(target.get());
        }
    }
    if (targets.empty() || targets.size() > MAX_TARGETS_PER_SITE) {
        out.push_back(fmt::format("TargetSite '{}' must contain between 1 and {} targets. Found {}", site->Name,
                                  MAX_TARGETS_PER_SITE, targets.size()));
    }
    std::set<std::string> names;
    std::set<std::string> sequences;
    for (const Target* target : targets) {
        const std::vector<std::string> messages = Validate(target);
        out.insert(out.end(), messages.begin(), messages.end());
        // A null target already has its message from the call above and must not be dereferenced
        // below.
        if (target == nullptr) {
            continue;
        }
        // Names are compared without regard to case, so "Guide1" and "GUIDE1" in one site count as
        // duplicates. The second one is reported.
        const std::string lowered = util::toLower(target->Name);
        if (!names.insert(lowered).second) {
            out.push_back(fmt::format("{} contains duplicate Target '{}'",
                                      "TargetSite '" + site->Name + "' target name '" + lowered + "'", target->Name));
        }
        // An exact comparison is enough here, because a valid sequence holds upper-case letters
        // only.
        if (!sequences.insert(target->Sequence).second) {
            out.push_back(fmt::format("{} contains duplicate Target pacer Sequence '{}'",
                                      "TargetSite '" + site->Name + "' target name '" + target->Name + "'",
                                      target->Sequence));
        }
    }
    const std::vector<std::string> settingMessages = ValidateSettings(site);
    out.insert(out.end(), settingMessages.begin(), settingMessages.end());
    // The first target sets the length for the whole site. With lengths 20, 20 and 19, the third
    // target alone is reported. If the first entry is null there is no length to compare with, and
    // the step is skipped.
    if (!targets.empty() && targets[0] != nullptr) {
        const size_t firstLength = targets[0]->Sequence.size();
        for (const Target* target : targets) {
            if (target != nullptr && target->Sequence.size() != firstLength) {
                out.push_back(fmt::format(
                    "TargetSite '{}' target '{}' has a different sequence length ({}) than the first target ({})",
                    site->Name, target->Name, target->Sequence.size(), firstLength));
            }
        }
    }
    if (const std::optional<std::string> mask = nonEmptySetting(*site, TARGET_MASK_SETTING)) {
        const common::MaskResult checked = common::BasicMaskValidation(*mask, TARGET_MASK_SETTING);
        if (checked.error) {
            out.push_back(fmt::format("TargetSiteSetting Value field '{}' must be a valid mask. {}", *mask,
                                      checked.error->message));
        }
    }
    return out;
}

// A null manifest, an absent site list and an empty one share one message. Site names are not
// compared with each other here; the parser keeps them apart by its lower-case map key.
std::vector<std::string> Validate(const Manifest* manifest) {
    if (manifest == nullptr || !manifest->TargetSites || manifest->TargetSites->empty()) {
        return {"Manifest validation failed because of empty list of target sites"};
    }
    std::vector<std::string> out;
    // Too many sites do not end the check; each site is still validated, so its own faults show up
    // in the same list.
    if (manifest->TargetSites->size() > MAX_TARGET_SITES) {
        out.push_back(fmt::format("Manifest can only contain {} target sites. Found {}", MAX_TARGET_SITES,
                                  manifest->TargetSites->size()));
    }
    for (const auto& site : *manifest->TargetSites) {
        const std::vector<std::string> messages = Validate(site.get());
        out.insert(out.end(), messages.begin(), messages.end());
    }
    return out;
}

// Works on a single settings row, before it is known whether the site exists. Values of custom
// settings pass without a check.
std::vector<std::string> Validate(const TargetSettingCsv* setting) {
    if (setting == nullptr) {
        return {"Manifest validation failed because of empty list of TargetSites"};
    }
    std::vector<std::string> out;
    addError(out, common::ValidateFieldName64(toString(SectionType::TargetInformation) + ":TargetSiteName",
                                              setting->TargetSite));
    const SettingType type = ToSettingType(setting->SettingType);
    if (type == SettingType::TargetMask || type == SettingType::FastqMask) {
        const std::string field = setting->TargetSite + " setting for " + toString(type);
        const common::MaskResult checked = common::BasicMaskValidation(setting->Value, field);
        if (checked.error) {
            out.push_back(fmt::format("TargetSiteSetting Value field '{}' must be a valid mask. {}", setting->Value,
                                      checked.error->message));
        }
    } else if (type == SettingType::TopAssigned) {
        const std::string& value = setting->Value;
        // strtoll alone would skip leading blanks and stop at the first other character, reading
        // "5a" as 5. So the text must first be digits with at most one leading sign. A lone "+"
        // gets through this test but converts to 0 and fails the range test below.
        const bool digits =
            !value.empty() &&
            value.find_first_not_of("0123456789", value[0] == '+' || value[0] == '-' ? 1 : 0) == std::string::npos;
        // strtoll signals overflow only through errno and otherwise returns the largest value,
        // which would pass as positive. A value left over from an earlier call has to be cleared
        // first.
        errno = 0;
        const long long parsed = digits ? std::strtoll(value.c_str(), nullptr, 10) : 0;
        // "+5" passes; "0", "-5" and a number too large for long long do not.
        const bool positive = digits && errno != ERANGE && parsed >= 1;
        if (!positive) {
            out.push_back(fmt::format("TargetSiteSetting Value field '{}' must be a valid positive integer", value));
        }
    }
    return out;
}

// A present manifest yields at least an object, so empty text can only mean a null pointer.
std::string ToJson(const Manifest* manifest) {
    return manifest == nullptr ? "" : encode(*manifest, "");
}

std::string ToJsonIndented(const Manifest* manifest) {
    return manifest == nullptr ? "" : encode(*manifest, MANIFEST_INDENT);
}

} // namespace kestrel::spatial::targetcellassignmentmanifest
