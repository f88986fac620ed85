#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "manifest-tool/pkg/runcommon/errors/errors.h"
#include "manifest-tool/pkg/spatial/targetcellassignmentmanifest/manifest.h"

namespace kestrel::spatial::targetcellassignmentmanifest {

// Physical lines of a manifest are at most this long.
constexpr size_t MAX_LINE_BYTES = 2048;
// Lines this long or longer are refused by the line reader itself.
constexpr size_t LINE_READER_LIMIT = 65536;

constexpr const char* TARGET_SITE_NAME_COLUMN = "TargetSiteName";
constexpr const char* TARGET_NAME_COLUMN = "TargetName";
constexpr const char* GENE_COLUMN = "Gene";
constexpr const char* CONTROL_TYPE_COLUMN = "ControlType";
constexpr const char* SEQUENCE_COLUMN = "Sequence";
constexpr const char* SETTING_NAME_COLUMN = "SettingName";
constexpr const char* VALUE_COLUMN = "Value";

struct ParseResult {
    std::shared_ptr<Manifest> manifest; // absent on failure
    errors::MaybeError error;
};

// Reads one target cell assignment manifest CSV. Structural faults end the
// parse at once; faults of single rows are collected in `Issues` and fail the
// parse at the end, so that all of them can be reported together.
class Parser {
public:
    explicit Parser(std::shared_ptr<targetcellassignmentmanifest::Manifest> manifest) : Manifest(std::move(manifest)) {}

    ParseResult ParseFromBytes(const std::string& data);

    // The steps of a parse, usable one by one.
    static std::vector<std::string> TidyRecord(std::vector<std::string> row);
    static std::optional<SectionType> CheckForNewSection(const std::string& field);
    static errors::MaybeError CheckRequiredFields(SectionType section, const std::vector<std::string>& row);
    // Whether a header row was consumed, or the header's fault.
    std::pair<bool, errors::MaybeError> ReadHeader(const std::vector<std::string>& row, SectionType section);
    void ParseSettings(const std::vector<std::string>& row, int64_t line);
    std::vector<std::string> ParseTargetSite(const std::vector<std::string>& row, int64_t line);
    std::pair<std::optional<TargetSettingCsv>, std::vector<std::string>> ParseCsvSetting(
        const std::vector<std::string>& row, int64_t line);
    static void ApplySetting(SettingsMap& settings, const TargetSettingCsv& setting);

    std::shared_ptr<targetcellassignmentmanifest::Manifest> Manifest;
    std::map<std::string, std::shared_ptr<TargetSite>> TargetSiteMap; // by lower-cased name
    std::map<std::string, int64_t> Header;                            // column name to position, -1 when absent
    std::map<std::string, int64_t> CustomMetadataHeader;
    std::vector<std::string> Issues;
};

} // namespace kestrel::spatial::targetcellassignmentmanifest
