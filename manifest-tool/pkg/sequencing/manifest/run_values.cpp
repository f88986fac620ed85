/*
 * Turns the rows of a run values section into typed records, and such records back into text. On
 * the way in, a Processor method finds the two columns from the header row, then stores a list for
 * the Tags key and a plain string for other keys. On the way out, the free functions send values
 * through one shared conversion, so the map and the line list agree on how a value looks. The lane
 * parser stands apart from that path and serves the reading of samples rows.
 */
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/sequencing/manifest/parse_number.h"
#include "manifest-tool/pkg/sequencing/manifest/processor.h"

namespace kestrel::sequencing::manifest {

namespace {

using runcommon::makeIssue;

// The one run-value key read as a list of tags (exact spelling).
constexpr const char* TAGS_KEY = "Tags";

Issue missingSectionHeader(int64_t line, const std::string& header, const std::string& section) {
    return makeIssue(runcommon::ISSUE_ERROR, std::vector<int64_t>{line},
                     fmt::format("The header {} is missing from the {} section.", header, section));
}

// Recurses through arrays and objects, so a nested value still comes out as one string. An object
// with b=true and a="x" gives "map[a:x b:true]".
std::string valueForm(const json::Value& value) {
    switch (value.type) {
    case json::Value::Type::String:
        return value.text;
    case json::Value::Type::Number:
        return util::formatGeneralFloat(value.number);
    case json::Value::Type::Bool:
        return value.boolean ? "true" : "false";
    case json::Value::Type::Null:
        return "<nil>";
    case json::Value::Type::Array: {
        std::vector<std::string> items;
        for (const json::Value& item : value.items) {
            items.push_back(valueForm(item));
        }
        return util::formatList(items);
    }
    case json::Value::Type::Object: {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (size_t i = 0; i < value.keys.size(); ++i) {
            pairs.emplace_back(value.keys[i], valueForm(value.items[i]));
        }
        // Sorting by key makes the text independent of the order of the members. The sort is
        // stable, so repeated keys keep their input order.
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> entries;
        for (const auto& [key, text] : pairs) {
            entries.push_back(key + ":" + text);
        }
        return "map[" + util::join(entries, " ") + "]";
    }
    }
    return "";
}

} // namespace

// Blank text stands for both lanes, "2" gives {2} and "1+2" gives {1, 2}. A piece that does not
// parse becomes 0 instead of an error, and no range is checked here, so the caller has to reject
// bad lanes; createSampleStruct reports anything other than 1 or 2.
std::vector<int64_t> calculateLanesFromString(const std::string& text) {
    const std::string trimmed = util::trimSpace(text);
    if (trimmed.empty()) {
        return {1, 2};
    }
    if (trimmed.find('+') == std::string::npos) {
        return {parseInt64(trimmed).value_or(0)};
    }
    std::vector<int64_t> lanes;
    for (const std::string& piece : util::split(trimmed, "+")) {
        lanes.push_back(parseInt64(piece).value_or(0));
    }
    return lanes;
}

// A Tags array is joined with "+", the separator createRunValuesStruct splits on, so ["a", "b"] is
// written as "a+b" and reads back as the same list. Arrays under other keys take the general list
// form from valueForm.
std::string runValueText(const std::string& key, const RunValue& value) {
    if (key == TAGS_KEY && value.type == json::Value::Type::Array) {
        std::vector<std::string> tags;
        for (const json::Value& item : value.items) {
            tags.push_back(valueForm(item));
        }
        return util::join(tags, "+");
    }
    return valueForm(value);
}

// An absent section is not an error: it yields no records, no issues and the processed status.
SectionRead<RunValueMap> Processor::createRunValuesStruct(const ManifestMap& map) const {
    SectionRead<RunValueMap> result{RunValueMap{}, {}, SECTION_PROCESSED};
    const ManifestHeader& headers = map.RunValuesHeaders;
    if (map.RunValuesSectionHeader == -1 && headers.Headers.empty()) {
        return result;
    }
    int64_t keyColumn = -1;
    int64_t valueColumn = -1;
    for (const auto& [name, column] : headers.Headers) {
        const std::string lower = util::toLower(name);
        if (lower == "keyname") {
            keyColumn = column;
        } else if (lower == "value") {
            valueColumn = column;
        } else {
            result.issues.push_back(makeIssue(
                runcommon::ISSUE_ERROR, std::vector<int64_t>{headers.LineNum},
                fmt::format("The header ({}) is invalid in the Run Values section. Required headers are KeyName and "
                            "Value.",
                            name)));
            return result;
        }
    }
    // Both columns are checked before the section is discarded, so a header row lacking both gets
    // two issues in one run.
    if (keyColumn < 0) {
        result.issues.push_back(missingSectionHeader(headers.LineNum, "KeyName", "RunValues"));
    }
    if (valueColumn < 0) {
        result.issues.push_back(missingSectionHeader(headers.LineNum, "Value", "RunValues"));
    }
    if (keyColumn < 0 || valueColumn < 0) {
        result.status = SECTION_DISCARDED;
        return result;
    }

    // Later rows are compared with the first value seen for their key, and a key is reported once
    // at most. Rows A=1, A=2, A=3 give one issue, on the second row, while the record ends up as 3
    // because every row overwrites it. Repeating A=1 is silent, as is a repeated empty key.
    std::map<std::string, std::string> firstValues;
    std::set<std::string> reported;
    for (const ManifestLine& line : map.RunValues) {
        const std::string& key = cellAt(line.Line, keyColumn);
        const std::string& value = cellAt(line.Line, valueColumn);
        const auto first = firstValues.find(key);
        if (first == firstValues.end()) {
            firstValues.emplace(key, value);
        } else if (!key.empty() && first->second != value && reported.insert(key).second) {
            result.issues.push_back(builder().duplicateRunValuesKey(std::vector<int64_t>{line.LineNumber}, key));
        }
        if (key == TAGS_KEY) {
            std::vector<std::string> tags;
            // An empty cell becomes an empty list without going through split.
            if (!value.empty()) {
                for (const std::string& piece : util::split(value, "+")) {
                    tags.push_back(util::trimSpace(piece));
                }
            }
            result.records[key] = json::Value::makeStringList(tags);
        } else {
            result.records[key] = json::Value::makeString(value);
        }
    }
    return result;
}

std::map<std::string, std::string> recreateRunValues(const Manifest* manifest) {
    std::map<std::string, std::string> out;
    if (manifest == nullptr || !manifest->RunValues) {
        return out;
    }
    for (const auto& [key, value] : *manifest->RunValues) {
        out[key] = runValueText(key, value);
    }
    return out;
}

// Numbers the lines from lineNumber and leaves it one past the last line made, so a caller can
// carry on with the next section. With no run values it stays unchanged.
std::vector<ManifestLine> recreateRunValuesLines(const Manifest* manifest, int64_t& lineNumber) {
    std::vector<ManifestLine> lines;
    if (manifest == nullptr || !manifest->RunValues) {
        return lines;
    }
    for (const auto& [key, value] : *manifest->RunValues) {
        lines.push_back({lineNumber++, {key, runValueText(key, value)}});
    }
    return lines;
}

// Flattens the typed fields to text under fixed key names; a manifest without run parameters gives
// an empty map, not one filled with defaults.
std::map<std::string, std::string> recreateRunParameter(const Manifest* manifest) {
    std::map<std::string, std::string> out;
    if (manifest == nullptr || !manifest->runParameters) {
        return out;
    }
    const RunParameters& p = *manifest->runParameters;
    out["PreparationWorkflow"] = p.PreparationWorkflow;
    out["KitConfiguration"] = p.KitConfiguration;
    out["TargetedReads"] = p.TargetedReads;
    out["ChemistryVersion"] = p.ChemistryVersion;
    out["LowDiversity"] = p.LowDiversity ? "true" : "false";
    out["I1Cycles"] = std::to_string(p.I1Cycles);
    out["I2Cycles"] = std::to_string(p.I2Cycles);
    out["R1Cycles"] = std::to_string(p.R1Cycles);
    out["R2Cycles"] = std::to_string(p.R2Cycles);
    out["ShiftPMGBy"] = std::to_string(p.ShiftPMGBy);
    return out;
}

} // namespace kestrel::sequencing::manifest
