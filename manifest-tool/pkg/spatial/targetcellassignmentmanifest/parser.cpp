/*
 * Turns the manifest CSV text into a manifest with its sites, targets and settings. The text is
 * first checked line by line, then read as records, and each record goes to the handler of the
 * section it stands in. Structural faults, such as a repeated section or a bad header, end the
 * parse at once, while faults in single rows collect in Issues and withhold the manifest at the
 * end. A target header must be read before its rows, because it fills the column positions they
 * are read by. Settings wait in a map of their own until the input ends, so the sections may come
 * in any order.
 */
#include "manifest-tool/pkg/spatial/targetcellassignmentmanifest/parser.h"

#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/spatial/common/field_validators.h"
#include "manifest-tool/pkg/spatial/targetcellassignmentmanifest/record_reader.h"

namespace kestrel::spatial::targetcellassignmentmanifest {

namespace {

// The UTF-8 byte order mark that some editors put at the start of a file. Left in place it would
// cling to the first field, and the first section title would not be recognised.
constexpr std::string_view UTF8_SIGNATURE = "\xEF\xBB\xBF";

// Row diagnostics go to standard output whatever the console level.
void printLine(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The caller tests the first field alone, after trimming, so these marks have no special meaning
// in later cells.
bool isComment(const std::string& field) {
    return util::hasPrefix(field, "#") || util::hasPrefix(field, "//");
}

const char* const TARGET_INFORMATION_COLUMNS[] = {TARGET_SITE_NAME_COLUMN, TARGET_NAME_COLUMN, GENE_COLUMN,
                                                  SEQUENCE_COLUMN};
const char* const TARGET_SITE_SETTINGS_COLUMNS[] = {TARGET_SITE_NAME_COLUMN, SETTING_NAME_COLUMN, VALUE_COLUMN};
// The control type is the one column listed here that is not required, so a target header may
// leave it out.
const char* const KNOWN_TARGET_COLUMNS[] = {TARGET_SITE_NAME_COLUMN, TARGET_NAME_COLUMN, GENE_COLUMN,
                                            CONTROL_TYPE_COLUMN, SEQUENCE_COLUMN};

} // namespace

// Cells in the middle stay even when empty, because rows are read by position; only the empty tail
// goes. "a,,b,," becomes "a", "", "b", and a row of nothing but commas becomes empty and is
// skipped by the caller. A tidied row can therefore be shorter than its header.
std::vector<std::string> Parser::TidyRecord(std::vector<std::string> row) {
    // Removed before trimming, so that blanks right after the mark are trimmed as well.
    if (!row.empty() && util::hasPrefix(row[0], UTF8_SIGNATURE)) {
        row[0].erase(0, UTF8_SIGNATURE.size());
    }
    for (std::string& field : row) {
        field = util::trimSpace(field);
    }
    while (!row.empty() && row.back().empty()) {
        row.pop_back();
    }
    return row;
}

// Case is ignored, and the two longer titles also have their spaces normalized. Other bracketed
// text gives no section, and the caller then treats the row as an ordinary one of the current
// section.
std::optional<SectionType> Parser::CheckForNewSection(const std::string& field) {
    if (util::equalFold(field, "[SETTINGS]")) {
        return SectionType::Settings;
    }
    const std::string normalized = util::normalizeSpaces(field);
    if (util::equalFold(normalized, "[TARGET INFORMATION]")) {
        return SectionType::TargetInformation;
    }
    if (util::equalFold(normalized, "[TARGET SITE SETTINGS]")) {
        return SectionType::TargetSiteSettings;
    }
    return std::nullopt;
}

// Column names must match exactly, including case. Just the first missing column, in the order of
// the list, is reported. The SETTINGS section has no required columns.
errors::MaybeError Parser::CheckRequiredFields(SectionType section, const std::vector<std::string>& row) {
    const auto missing = [&](const char* column) {
        for (const std::string& field : row) {
            if (field == column) {
                return false;
            }
        }
        return true;
    };
    const auto check = [&](const auto& columns) -> errors::MaybeError {
        for (const char* column : columns) {
            if (missing(column)) {
                return errors::Error{fmt::format("Missing required field {} in section {}", column, toString(section))};
            }
        }
        return std::nullopt;
    };
    if (section == SectionType::TargetInformation) {
        return check(TARGET_INFORMATION_COLUMNS);
    }
    if (section == SectionType::TargetSiteSettings) {
        return check(TARGET_SITE_SETTINGS_COLUMNS);
    }
    return std::nullopt;
}

// The flag tells whether the row was used up as a header. False without an error means the row is
// already data and the caller must still process it.
std::pair<bool, errors::MaybeError> Parser::ReadHeader(const std::vector<std::string>& row, SectionType section) {
    if (errors::MaybeError error = CheckRequiredFields(section, row)) {
        return {false, error};
    }
    if (section == SectionType::TargetSiteSettings) {
        // The settings rows are read by position; the header only has to be there.
        return {true, std::nullopt};
    }
    // Reached for SETTINGS, which has no header: its first row goes on to ParseSettings.
    if (section != SectionType::TargetInformation) {
        return {false, std::nullopt};
    }
    Header.clear();
    for (const char* column : KNOWN_TARGET_COLUMNS) {
        // -1 marks a column the header does not have. Presetting all known names also lets the
        // loop below tell known columns from custom ones by a lookup in Header.
        Header[column] = -1;
    }
    CustomMetadataHeader.clear();
    std::set<std::string> seen;
    for (size_t position = 0; position < row.size(); ++position) {
        const std::string& name = row[position];
        // Compared in lower case, so two columns that differ only in case are refused too.
        if (!seen.insert(util::toLower(name)).second) {
            return {false,
                    errors::Error{fmt::format("Duplicate header '{}' found. Header fields must be unique", name)}};
        }
        if (Header.count(name) > 0) {
            Header[name] = static_cast<int64_t>(position);
            continue;
        }
        // TidyRecord has cut off empty cells at the end, so an empty name here stands before a
        // named column.
        if (name.empty()) {
            return {false, errors::Error{"Empty header is not allowed"}};
        }
        if (errors::MaybeError error = common::ValidateFieldName64("Header field", name)) {
            return {false, error};
        }
        // A column that is not a known one becomes custom metadata under the spelling the header
        // gives it.
        CustomMetadataHeader[name] = static_cast<int64_t>(position);
    }
    return {true, std::nullopt};
}

// The second cell becomes the version whatever the first one says, and a later row overrides an
// earlier one. An empty second cell gets this far only when a non-empty cell follows it, because
// TidyRecord drops empty cells at the end.
void Parser::ParseSettings(const std::vector<std::string>& row, int64_t line) {
    if (row.size() < 2) {
        Issues.push_back(fmt::format("Line {} Invalid Settings record must have at least 2 fields", line));
        return;
    }
    if (!row[1].empty()) {
        Manifest->Version = row[1];
    }
}

// Reads one target row by the positions ReadHeader stored and files the target under its site. It
// returns the issues instead of storing them, and goes on after most faults so that one run
// reports as many as it can.
std::vector<std::string> Parser::ParseTargetSite(const std::vector<std::string>& row, int64_t line) {
    // A column the header lacks (-1) and a cell beyond the end of a shortened row both read as
    // empty.
    const auto cellAt = [&](int64_t position) -> std::string {
        return position >= 0 && static_cast<size_t>(position) < row.size() ? row[static_cast<size_t>(position)] : "";
    };
    const auto cell = [&](const char* column) {
        const auto found = Header.find(column);
        return cellAt(found == Header.end() ? -1 : found->second);
    };

    std::vector<std::string> issues;
    const std::string siteName = cell(TARGET_SITE_NAME_COLUMN);
    if (errors::MaybeError error = common::ValidateFieldName64("TargetSite", siteName)) {
        issues.push_back(error->message);
        // With a faulty but present name the row can still be checked further; with no name there
        // is no site to file the target under.
        if (siteName.empty()) {
            return issues;
        }
    }
    const std::string gene = cell(GENE_COLUMN);
    std::string controlType;
    const auto controlColumn = Header.find(CONTROL_TYPE_COLUMN);
    if (controlColumn != Header.end() && controlColumn->second >= 0) {
        const std::string given = cellAt(controlColumn->second);
        if (!given.empty()) {
            const models::ControlType type = mapControlTypeToPb(given);
            if (type == models::ControlTypeUnknown) {
                issues.push_back(fmt::format("Line {} Invalid ControlType field '{}'. Valid control types are "
                                             "NontargetingControl and TargetingControl",
                                             line, given));
            } else {
                // The text is taken from the enum value and not from the cell, so spellings that
                // differ in case end up the same in the manifest.
                controlType = models::toString(type);
            }
        }
    }
    std::map<std::string, std::string> metadata;
    for (const auto& [column, position] : CustomMetadataHeader) {
        const std::string value = cellAt(position);
        // Empty cells are left out, so a target's metadata holds only the columns its row fills
        // in.
        if (value.empty()) {
            continue;
        }
        if (errors::MaybeError error = common::ValidateFieldText255("TargetSite:CustomMetadata:" + column, value)) {
            issues.push_back(error->message);
        } else {
            metadata[column] = value;
        }
    }
    const std::string targetName = cell(TARGET_NAME_COLUMN);
    const std::string sequence = cell(SEQUENCE_COLUMN);
    // Returning before the site lookup keeps an incomplete row from creating a site without
    // targets.
    if (targetName.empty() || sequence.empty()) {
        issues.push_back(fmt::format(
            "Line {} Invalid TargetSite record must have TargetSite, TargetName and Sequence defined", line));
        return issues;
    }
    // Rows that spell the site "SiteA" and "SITEA" belong to one site. The first row's spelling
    // becomes the site's name, which is also the one its settings are looked up by at the end.
    const std::string key = util::toLower(siteName);
    auto found = TargetSiteMap.find(key);
    if (found == TargetSiteMap.end()) {
        // Tested only when a new site would be added. With five sites stored a sixth name is
        // refused, while more rows for the five are still accepted.
        if (TargetSiteMap.size() >= MAX_TARGET_SITES) {
            issues.push_back(fmt::format("Line {} Too many target sites defined. Only 5 sites are allowed", line));
            return issues;
        }
        auto site = std::make_shared<TargetSite>();
        site->Name = siteName;
        site->Targets.emplace();
        found = TargetSiteMap.emplace(key, site).first;
    }
    // The metadata is set even when it is empty, so a parsed target never has an absent map and
    // its JSON shows an empty object instead of null.
    auto target = std::make_shared<Target>(Target{targetName, gene, controlType, sequence, metadata});
    const std::vector<std::string> messages = Validate(target.get());
    if (!messages.empty()) {
        printLine(fmt::format("TargetName {} on line {} is invalid", targetName, line));
        issues.insert(issues.end(), messages.begin(), messages.end());
    }
    // A target with faults is added as well. That does no harm, because its messages make
    // ParseFromBytes withhold the manifest.
    found->second->Targets->push_back(target);
    return issues;
}

// Gives no setting only when the row is too short; otherwise the setting comes back together with
// its messages. As empty cells at the end are dropped, a row with an empty value has two fields
// and is reported as too short.
std::pair<std::optional<TargetSettingCsv>, std::vector<std::string>> Parser::ParseCsvSetting(
    const std::vector<std::string>& row, int64_t line) {
    if (row.size() < 3) {
        return {std::nullopt,
                {fmt::format("Line {} Invalid TargetSiteSetting record must have at least 3 fields", line)}};
    }
    const SettingType type = ToSettingType(row[1]);
    // The type is stored in its standard spelling, so "targetmask" becomes "TargetMask". Only a
    // custom setting keeps the name as the row wrote it.
    TargetSettingCsv setting{row[0], toString(type), type == SettingType::Custom ? row[1] : "", row[2]};
    std::vector<std::string> messages = Validate(&setting);
    if (!messages.empty()) {
        printLine(fmt::format("Setting {} on line {} has is invalid", setting.TargetSite, line));
    }
    return {setting, messages};
}

// A later row for the same site and setting replaces the earlier value. A TopAssigned row has been
// checked by now but adds no entry.
void Parser::ApplySetting(SettingsMap& settings, const TargetSettingCsv& setting) {
    switch (ToSettingType(setting.SettingType)) {
    case SettingType::TargetMask:
        settings[TARGET_MASK_SETTING] = setting.Value;
        break;
    case SettingType::FastqMask:
        settings[FASTQ_MASK_SETTING] = setting.Value;
        break;
    case SettingType::Custom:
        settings[setting.CustomName] = setting.Value;
        break;
    case SettingType::TopAssigned:
        break;
    }
}

ParseResult Parser::ParseFromBytes(const std::string& data) {
    // Physical lines first: their length and encoding are checked before any CSV is read.
    std::vector<std::string_view> lines;
    // A line break at the very end does not open another line: "a\n" is one line, while "a\n\nb"
    // is three, the second one empty. The views point into data, so nothing is copied until the
    // lines are joined.
    for (size_t start = 0; start < data.size();) {
        const size_t newline = data.find('\n', start);
        const size_t end = newline == std::string::npos ? data.size() : newline;
        std::string_view line(data.data() + start, end - start);
        const size_t number = lines.size() + 1;
        // Measured before the carriage return is removed, so that byte counts too. A line of
        // exactly the limit is refused, which is why the message names one byte less.
        if (line.size() >= LINE_READER_LIMIT) {
            return {nullptr, errors::Error{fmt::format("Line {} is longer than the line reader accepts ({} bytes)",
                                                       number, LINE_READER_LIMIT - 1)}};
        }
        // Lines ending in CRLF and in LF are then measured alike. The limit that follows counts
        // bytes, so a character of two bytes in UTF-8 uses up two.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() > MAX_LINE_BYTES) {
            return {nullptr, errors::Error{fmt::format("Line {} too long. Maximum allowed characters is {} characters",
                                                       number, MAX_LINE_BYTES)}};
        }
        // Checking line by line is sound, because a line feed byte cannot occur inside a
        // multi-byte UTF-8 character.
        if (!util::isValidUtf8(line)) {
            return {nullptr, errors::Error{fmt::format("Line {} has invalid UTF-8", number)}};
        }
        lines.push_back(line);
        start = end + 1;
    }
    // The record reader gets text with plain line feeds only and none added after the last line.
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            joined += '\n';
        }
        joined.append(lines[i]);
    }

    Issues.clear();
    std::set<SectionType> sectionsSeen;
    SectionType section = SectionType::None;
    // Set when a section starts and cleared by its first row that is neither blank nor a comment.
    bool expectHeader = false;
    std::map<std::string, SettingsMap> settingsBySite; // by the site name as the settings rows spell it
    RecordReader reader(joined);
    // Counts the records the reader returns, skipped comments included, while the checks above
    // count physical lines.
    int64_t rowNumber = 0;
    std::vector<std::string> fields;
    std::string reason;
    while (true) {
        const RecordReader::Status status = reader.next(fields, reason);
        if (status == RecordReader::Status::End) {
            break;
        }
        if (status == RecordReader::Status::Failure) {
            // The failed record has not been counted yet, hence the plus one.
            return {nullptr,
                    errors::wrap(fmt::format("Line {} Error reading record:", rowNumber + 1), errors::Error{reason})};
        }
        ++rowNumber;
        const std::vector<std::string> row = TidyRecord(fields);
        if (row.empty() || isComment(row[0])) {
            continue;
        }
        // Tested before the header, so a section without rows can be followed directly by the next
        // title.
        if (const std::optional<SectionType> started = CheckForNewSection(row[0])) {
            if (!sectionsSeen.insert(*started).second) {
                return {nullptr, errors::Error{fmt::format("Line {} Duplicate section {} found", rowNumber, row[0])}};
            }
            section = *started;
            expectHeader = true;
            continue;
        }
        if (section == SectionType::None) {
            return {nullptr,
                    errors::Error{fmt::format("Line {} manifest must start with a section header", rowNumber)}};
        }
        if (expectHeader) {
            const auto [consumed, error] = ReadHeader(row, section);
            if (error) {
                return {nullptr, error};
            }
            expectHeader = false;
            // A row that was not used up as a header falls through to the switch and is handled as
            // data.
            if (consumed) {
                continue;
            }
        }
        switch (section) {
        case SectionType::Settings:
            ParseSettings(row, rowNumber);
            break;
        case SectionType::TargetInformation: {
            const std::vector<std::string> issues = ParseTargetSite(row, rowNumber);
            if (!issues.empty()) {
                Issues.insert(Issues.end(), issues.begin(), issues.end());
                printLine(fmt::format("Line {} Issues parsing group: {}", rowNumber, util::formatList(issues)));
            }
            break;
        }
        case SectionType::TargetSiteSettings: {
            auto [setting, issues] = ParseCsvSetting(row, rowNumber);
            Issues.insert(Issues.end(), issues.begin(), issues.end());
            if (setting) {
                // Stored even when the row has issues, since any issue keeps the manifest from
                // being returned.
                ApplySetting(settingsBySite[setting->TargetSite], *setting);
            }
            break;
        }
        case SectionType::None:
            break;
        }
    }

    if (TargetSiteMap.empty()) {
        Issues.push_back(fmt::format("Line {} At least 1 target site must be defined", rowNumber + 1));
    }
    Manifest->TargetSites.emplace();
    // The map is sorted by lower-case name, so sites come out in that order and not in the order
    // of the input.
    for (const auto& [key, site] : TargetSiteMap) {
        const auto settings = settingsBySite.find(site->Name);
        // Each site gets a settings map with a TargetMask entry, empty if no row gave one;
        // try_emplace leaves a given mask alone. The validators treat the empty value as not set.
        site->Settings = settings != settingsBySite.end() ? settings->second : SettingsMap{};
        site->Settings->try_emplace(TARGET_MASK_SETTING, "");
        Manifest->TargetSites->push_back(site);
    }
    // One issue is enough to withhold the whole manifest. The error carries only the count; the
    // texts stay in Issues for the caller to read.
    if (!Issues.empty()) {
        return {nullptr,
                errors::Error{fmt::format("Manifest parsing failed with {} issues. See parser issues", Issues.size())}};
    }
    return {Manifest, std::nullopt};
}

} // namespace kestrel::spatial::targetcellassignmentmanifest
