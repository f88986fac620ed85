#include <algorithm>
#include <iterator>
#include <string_view>

#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/runcommon/validation/is_regex.h"
#include "manifest-tool/pkg/spatial/manifest/processor.h"

namespace kestrel::spatial::manifest {

namespace {

constexpr const char* LOCATION_PATTERN = "^[A-L][1-4]$";
constexpr const char* LABEL_PATTERN = "^[a-zA-Z0-9_. -]*$";
constexpr const char* KEY_PATTERN = "^[a-zA-Z0-9_-]*$";
constexpr const char* TAG_PATTERN = "^[a-zA-Z0-9_.-]*$";

constexpr size_t LABEL_LIMIT = 64;
constexpr size_t NAME_LIMIT = 64;
constexpr size_t VALUE_LIMIT = 255;
constexpr double MAX_CELL_DIAMETER = 300;

constexpr std::string_view VALID_CELL_TYPES[] = {"HELA", "HEK293", "HUVEC",  "PC3",  "JURKAT", "HEPG2",
                                                 "MCF7", "HCT116", "SHSY5Y", "PBMC", "OTHER"};

bool isValidCellType(const std::string& cellType) {
    return std::find(std::begin(VALID_CELL_TYPES), std::end(VALID_CELL_TYPES), cellType) != std::end(VALID_CELL_TYPES);
}

bool isPrintableAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte <= 0x7E;
    });
}

bool validName(const std::string& text) {
    return !text.empty() && text.size() <= NAME_LIMIT && validation::IsRegex(KEY_PATTERN, text);
}

} // namespace

std::vector<Issue> Processor::Validate(const Manifest& manifest, const ManifestMap& /*map*/,
                                       const std::map<std::string, std::string>& sectionStatus) const {
    std::vector<Issue> issues;
    const auto statusOf = [&](const char* section) {
        const auto found = sectionStatus.find(section);
        return found == sectionStatus.end() ? std::string() : found->second;
    };

    if (statusOf(SECTION_WELL) == STATUS_DISCARDED) {
        runcommon::LogIfVerbose("Well validations skipped, section was discarded");
    } else if (manifest.Wells) {
        for (const Well& well : *manifest.Wells) {
            if (!validation::IsRegex(LOCATION_PATTERN, well.WellLocation)) {
                issues.push_back(issueBuilder.invalidWellLocation(well.WellLocation));
            }
            if (!validation::IsRegex(LABEL_PATTERN, well.WellLabel)) {
                issues.push_back(issueBuilder.invalidWellLabel(well.WellLabel));
            }
            if (well.WellLabel.size() > LABEL_LIMIT) {
                issues.push_back(issueBuilder.invalidWellLabelLength(well.WellLocation, well.WellLabel.size()));
            }
            if (well.CellType) {
                for (const std::string& cellType : *well.CellType) {
                    if (!isValidCellType(cellType)) {
                        issues.push_back(issueBuilder.invalidCellType(cellType, well.WellLocation));
                    }
                }
            }
            if (well.CellDiameter && *well.CellDiameter > MAX_CELL_DIAMETER) {
                issues.push_back(issueBuilder.cellDiameterSizeWarning(*well.CellDiameter, well.WellLocation));
            }
            for (const auto& [key, value] : well.CustomMetadata) {
                if (!isPrintableAscii(value) || value.size() > VALUE_LIMIT) {
                    issues.push_back(issueBuilder.invalidCustomMetadataIssue(well.WellLocation, key, value));
                }
            }
        }
    }

    std::vector<std::string> keys;
    if (manifest.RunValues) {
        for (const auto& entry : *manifest.RunValues) {
            keys.push_back(entry.first);
        }
    }
    if (statusOf(SECTION_RUN_VALUES) == STATUS_DISCARDED) {
        runcommon::LogIfVerbose("Run values validations skipped, section was discarded");
        return issues;
    }
    for (const std::string& key : keys) {
        const json::Value& value = manifest.RunValues->at(key);
        if (key.size() > NAME_LIMIT || util::trimSpace(key).empty() || !validation::IsRegex(KEY_PATTERN, key)) {
            issues.push_back(issueBuilder.invalidRunValueKeyIssue(key));
        }
        if (key == "Tags") {
            if (!value.isStringList()) {
                issues.push_back(issueBuilder.tagsFormatUnexpected(key));
                continue;
            }
            const std::vector<std::string> tags = value.stringList();
            int64_t joined = static_cast<int64_t>(tags.size()) - 1;
            for (const std::string& tag : tags) {
                if (tag.empty() || tag.size() > NAME_LIMIT || !validation::IsRegex(TAG_PATTERN, tag)) {
                    issues.push_back(issueBuilder.invalidTagValue(key, tag));
                }
                joined += static_cast<int64_t>(tag.size());
            }
            if (joined > static_cast<int64_t>(VALUE_LIMIT)) {
                issues.push_back(issueBuilder.tagsTooLong(key));
            }
            continue;
        }
        if (value.type != json::Value::Type::String) {
            issues.push_back(issueBuilder.runValuesValueFormatUnexpected(key));
            continue;
        }
        const std::string& text = value.text;
        if (key == "ExternalId") {
            if (!validName(text)) {
                issues.push_back(issueBuilder.invalidRunValuesExternalIdIssue(key, text));
            }
            continue;
        }
        if (text.size() > VALUE_LIMIT || !isPrintableAscii(text)) {
            issues.push_back(issueBuilder.invalidRunValueIssue(key, text));
        }
        if (util::equalFold(key, "Tags")) {
            issues.push_back(issueBuilder.tagsRunValueCaseSensitive(key));
        }
    }
    return issues;
}

} // namespace kestrel::spatial::manifest
