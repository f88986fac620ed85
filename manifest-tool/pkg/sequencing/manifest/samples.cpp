/*
 * Builds samples from the rows of a samples section and flattens samples back into rows. Reading
 * maps header names to columns, then merges rows that share a sample name: rows add lane and index
 * entries to their sample, while differing project, external id or custom values become issues.
 * Writing goes the other way through a shared lane check and gives one row per index entry. Both
 * writers sort the manifest's own sample list by number, so they change the object passed in.
 */
#include <algorithm>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/runcommon/validation/is_regex.h"
#include "manifest-tool/pkg/sequencing/manifest/processor.h"

namespace kestrel::sequencing::manifest {

namespace {

using runcommon::makeIssue;

constexpr const char* DEFAULT_PROJECT = "DefaultProject";
constexpr size_t MAX_NAME_BYTES = 64;
// Columns 0 to 4 are the fixed cells that recreateSamplesLines writes first, so this must change
// together with that row layout.
constexpr int64_t FIRST_CUSTOM_COLUMN = 5;
// Index entries one samples line may add (lanes times Index1 times Index2
// alternatives); a short line could otherwise ask for millions of them.
constexpr size_t MAX_INDEX_ENTRIES_PER_LINE = 4096;

Issue lineError(int64_t line, std::string message) {
    return makeIssue(runcommon::ISSUE_ERROR, std::vector<int64_t>{line}, std::move(message));
}

Issue invalidLane(int64_t line, const std::string& lane) {
    return lineError(line, fmt::format("The Lane ({}) is invalid. Use Lane values 1, 2, or 1+2.", lane));
}

Issue invalidIndex(int64_t line, const std::string& index1, const std::string& index2) {
    return lineError(line,
                     fmt::format("The Index String ({}, {}) is invalid. Valid characters are A, T, C, and G and +.",
                                 index1, index2));
}

// Steps by whole UTF-8 characters, so it relies on decodeUtf8 reporting a length above zero; a
// zero would keep the loop on the same position. Callers pass trimmed text, which leaves just
// inner spaces to find, as in "AC GT".
bool containsSpace(const std::string& text) {
    for (size_t pos = 0; pos < text.size();) {
        size_t length = 0;
        const char32_t c = util::decodeUtf8(text, pos, length);
        if (util::isSpace(c)) {
            return true;
        }
        pos += length;
    }
    return false;
}

// Stable, so samples with equal numbers keep their relative order.
void sortByNumber(std::vector<Sample>& samples) {
    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.SampleNumber < b.SampleNumber; });
}

} // namespace

// Problems in single rows become issues while the remaining rows are still read. The section is
// discarded only when its header row is empty or has no sample name column.
SectionRead<std::vector<Sample>> Processor::createSampleStruct(const ManifestMap& map) const {
    SectionRead<std::vector<Sample>> result{{}, {}, SECTION_PROCESSED};
    const ManifestHeader& headers = map.SamplesHeaders;
    if (map.SamplesSectionHeader != -1 && headers.Headers.empty()) {
        result.issues.push_back(
            lineError(map.SamplesSectionHeader, "Required section headers is missing from the Samples section."));
        result.status = SECTION_DISCARDED;
        return result;
    }
    if (map.SamplesSectionHeader == -1 && headers.Headers.empty() && map.Samples.empty()) {
        runcommon::LogIfVerbose("no sample section found");
        return result;
    }

    // -1 marks a column that the header row does not have; the cell helper below turns it into an
    // empty string. SampleName alone is required.
    int64_t nameColumn = -1;
    int64_t index1Column = -1;
    int64_t index2Column = -1;
    int64_t laneColumn = -1;
    int64_t projectColumn = -1;
    int64_t externalIdColumn = -1;
    std::vector<std::pair<std::string, int64_t>> customColumns;
    // Known names match in any letter case, and every other name becomes a custom column under its
    // original spelling. Should two spellings of one name be present, the later in byte order
    // wins, so "lane" beats "Lane".
    for (const auto& [name, column] : headers.HeadersOriginal) {
        const std::string lower = util::toLower(name);
        if (lower == "samplename") {
            nameColumn = column;
        } else if (lower == "index1") {
            index1Column = column;
        } else if (lower == "index2") {
            index2Column = column;
        } else if (lower == "lane") {
            laneColumn = column;
        } else if (lower == "project") {
            projectColumn = column;
        } else if (lower == "externalid") {
            externalIdColumn = column;
        } else {
            customColumns.emplace_back(name, column);
        }
    }
    // HeadersOriginal is ordered by byte value already.
    for (const auto& [name, column] : customColumns) {
        // The length limit counts bytes: a name of 64 passes and one of 65 is reported. The issue
        // does not remove the column, so its values are still collected below.
        if (validation::IsRegex("[^A-Za-z0-9-_]", name) || name.size() > MAX_NAME_BYTES) {
            result.issues.push_back(lineError(
                headers.LineNum, fmt::format("The header ({}) is not valid. Valid headers are: SampleName, Index1, "
                                             "Index2, ExternalId, Project, or Custom [{}].",
                                             name, NAME_CHARACTERS_TEXT)));
        }
    }
    if (nameColumn < 0) {
        result.issues.push_back(lineError(
            headers.LineNum, fmt::format("The header {} is missing from the {} section.", "SampleName", "Samples")));
        result.status = SECTION_DISCARDED;
        return result;
    }

    std::vector<Sample> samples;
    // Holds positions in samples, not pointers, because push_back may move the elements. The two
    // sets below limit external id and project mismatches to one issue per sample name, however
    // many rows disagree.
    std::map<std::string, size_t> byName;
    std::set<std::string> externalIdReported;
    std::set<std::string> projectReported;
    const auto cell = [](const ManifestLine& line, int64_t column) {
        return column < 0 ? std::string() : cellAt(line.Line, column);
    };
    for (const ManifestLine& line : map.Samples) {
        const int64_t n = line.LineNumber;
        const std::string laneCell = cell(line, laneColumn);
        const std::string name = cell(line, nameColumn);
        const std::string index1 = cell(line, index1Column);
        const std::string index2 = cell(line, index2Column);
        // A row refused here or by the index check below is skipped before the name lookup, so it
        // neither creates a sample nor uses up a sample number. A lane cell of nothing but
        // whitespace passes and later means both lanes.
        if (!util::trimSpace(laneCell).empty() && !validation::IsRegex("^[0-9,+]*$", laneCell)) {
            result.issues.push_back(invalidLane(n, laneCell));
            continue;
        }
        // Whitespace is let through at this point so that "ACGT + TTGA" can be split and trimmed.
        // Spaces left inside an alternative are caught further down.
        if (validation::IsRegex("[^AGCT+\\s]", index1) || validation::IsRegex("[^AGCT+\\s]", index2)) {
            result.issues.push_back(invalidIndex(n, index1, index2));
            continue;
        }
        const std::string projectCell = cell(line, projectColumn);
        // The default is filled in before the comparison with earlier rows, so a blank project and
        // an explicit DefaultProject count as equal.
        const std::string project = util::trimSpace(projectCell).empty() ? DEFAULT_PROJECT : projectCell;
        const std::string externalId = cell(line, externalIdColumn);

        const auto known = byName.find(name);
        size_t position = 0;
        if (known != byName.end()) {
            position = known->second;
            const Sample& existing = samples[position];
            // Without an external id column there is nothing to compare. On a mismatch the sample
            // keeps the values of its first row.
            if (externalIdColumn >= 0 && externalId != existing.ExternalId && externalIdReported.insert(name).second) {
                result.issues.push_back(builder().unMatchedExternalIdIssue(std::nullopt, name));
            }
            if (project != existing.Project && projectReported.insert(name).second) {
                result.issues.push_back(builder().unMatchedProjectIssue(std::nullopt, name));
            }
        } else {
            Sample sample;
            sample.SampleName = name;
            // Numbers start at 1 and follow the first appearance of each name: rows S1, S2, S1
            // give S1 number 1 and S2 number 2. The size has to be read before the push_back.
            sample.SampleNumber = static_cast<int64_t>(samples.size()) + 1;
            sample.ExternalId = externalId;
            sample.Project = project;
            position = samples.size();
            samples.push_back(std::move(sample));
            byName.emplace(name, position);
        }
        // Taken after the possible push_back, since a reference obtained earlier could dangle once
        // the vector grows.
        Sample& sample = samples[position];

        const std::vector<int64_t> lanes = calculateLanesFromString(laneCell);
        const std::vector<std::string> firstAlternatives = util::split(index1, "+");
        const std::vector<std::string> secondAlternatives = util::split(index2, "+");
        const size_t combinations = firstAlternatives.size() * secondAlternatives.size();
        // Checked before anything is added, so a line over the limit contributes no index entries
        // at all. Two lanes with 64 by 32 alternatives make exactly 4096 and pass; two lanes with
        // 50 by 50 make 5000 and are refused. The sample itself stays, and its custom values are
        // still merged.
        if (combinations * lanes.size() > MAX_INDEX_ENTRIES_PER_LINE) {
            result.issues.push_back(lineError(
                n, fmt::format("The line gives {} lanes with {} index combinations each; at most {} index entries "
                               "are allowed on one line.",
                               lanes.size(), combinations, MAX_INDEX_ENTRIES_PER_LINE)));
        } else {
            for (int64_t lane : lanes) {
                // One bad lane does not spoil the others: "1+3" adds the entries for lane 1 and
                // reports 3.
                if (lane != 1 && lane != 2) {
                    result.issues.push_back(invalidLane(n, std::to_string(lane)));
                    continue;
                }
                // Every Index1 alternative is paired with every Index2 alternative. "A+C" with
                // "G+T" gives A/G, A/T, C/G and C/T for one lane, and the same four again for a
                // second lane.
                for (const std::string& first : firstAlternatives) {
                    for (const std::string& second : secondAlternatives) {
                        const std::string a = util::trimSpace(first);
                        const std::string b = util::trimSpace(second);
                        if (containsSpace(a) || containsSpace(b)) {
                            result.issues.push_back(invalidIndex(n, a, b));
                            continue;
                        }
                        sample.Indexes.push_back({lane, a, b});
                    }
                }
            }
        }

        for (const auto& [column, position2] : customColumns) {
            const std::string& value = cellAt(line.Line, position2);
            // The first row's value is stored, and later rows are compared with it ignoring case.
            // "Blue" followed by "BLUE" is a match and leaves "BLUE" stored; "Blue" followed by
            // "red" is reported and leaves "Blue". Unlike the project check, this one reports
            // every mismatching cell.
            const auto stored = sample.CustomMetadata.find(column);
            if (stored == sample.CustomMetadata.end()) {
                sample.CustomMetadata.emplace(column, value);
            } else if (util::toLower(stored->second) != util::toLower(util::trimSpace(value))) {
                result.issues.push_back(builder().unMatchedMetadataIssue(std::nullopt, name));
            } else {
                stored->second = value;
            }
        }
    }
    sortByNumber(samples);
    result.records = std::move(samples);
    return result;
}

// Returns no value on success. At the first lane other than 1 or 2 it stops with an issue and may
// leave components partly filled, so callers must not use them then.
std::optional<Issue> Processor::getLaneAndIndex(const Sample& sample, std::vector<IndexComponent>& components) const {
    components.clear();
    for (const SampleIndex& index : sample.Indexes) {
        if (index.Lane != 1 && index.Lane != 2) {
            return builder().invalidJsonLaneIssue(std::nullopt, index.Lane, sample.SampleNumber);
        }
        components.push_back({index.Index1, index.Index2, index.Lane});
    }
    return std::nullopt;
}

// Rows hold name, both indexes, lane and external id, followed by one cell for each name in
// customNames. A sample without indexes yields no row. If any sample has a bad lane, both outputs
// are left empty.
std::optional<Issue> Processor::recreateSamples(Manifest& manifest, std::vector<std::vector<std::string>>& rows,
                                                std::vector<std::string>& customNames) const {
    rows.clear();
    customNames.clear();
    if (!manifest.Samples) {
        return std::nullopt;
    }
    sortByNumber(*manifest.Samples);
    // The union of custom keys over all samples has to be known before the first row is built, so
    // that rows have equal width. The set also fixes their order by byte value.
    std::set<std::string> names;
    for (const Sample& sample : *manifest.Samples) {
        for (const auto& [key, value] : sample.CustomMetadata) {
            names.insert(key);
        }
    }
    customNames.assign(names.begin(), names.end());
    // Rows are gathered aside and moved out only at the end, which keeps a failure halfway from
    // exposing a partial result.
    std::vector<std::vector<std::string>> made;
    for (const Sample& sample : *manifest.Samples) {
        std::vector<IndexComponent> components;
        if (std::optional<Issue> issue = getLaneAndIndex(sample, components)) {
            customNames.clear();
            return issue;
        }
        for (const IndexComponent& component : components) {
            std::vector<std::string> row = {sample.SampleName, component.index1, component.index2,
                                            std::to_string(component.lane), sample.ExternalId};
            for (const std::string& name : customNames) {
                const auto found = sample.CustomMetadata.find(name);
                row.push_back(found == sample.CustomMetadata.end() ? std::string() : found->second);
            }
            made.push_back(std::move(row));
        }
    }
    rows = std::move(made);
    return std::nullopt;
}

// Works like recreateSamples but also registers the custom columns in headers and numbers the
// lines. Here the columns follow first appearance: if sample 1 has key b and sample 2 has a and b,
// then b gets column 5 and a gets column 6.
std::optional<Issue> Processor::recreateSamplesLines(Manifest& manifest, ManifestHeader& headers, int64_t& lineNumber,
                                                     std::vector<ManifestLine>& lines) const {
    lines.clear();
    if (!manifest.Samples) {
        return std::nullopt;
    }
    sortByNumber(*manifest.Samples);
    std::vector<std::string> columns;
    int64_t next = FIRST_CUSTOM_COLUMN;
    for (const Sample& sample : *manifest.Samples) {
        for (const auto& [key, value] : sample.CustomMetadata) {
            // A key already present in headers gets neither a new column nor cells in the rows, so
            // the caller should pass headers without the custom keys.
            if (headers.HeadersOriginal.count(key) == 0) {
                headers.Headers[key] = next;
                headers.HeadersOriginal[key] = next;
                columns.push_back(key);
                ++next;
            }
        }
    }
    for (const Sample& sample : *manifest.Samples) {
        std::vector<IndexComponent> components;
        if (std::optional<Issue> issue = getLaneAndIndex(sample, components)) {
            lines.clear();
            return issue;
        }
        for (const IndexComponent& component : components) {
            std::vector<std::string> cells = {sample.SampleName, component.index1, component.index2,
                                              std::to_string(component.lane), sample.ExternalId};
            for (const std::string& column : columns) {
                // A sample lacking this key still gets an empty cell, which keeps later cells
                // under their own headers.
                const auto found = sample.CustomMetadata.find(column);
                cells.push_back(found == sample.CustomMetadata.end() ? std::string() : found->second);
            }
            lines.push_back({lineNumber++, std::move(cells)});
        }
    }
    return std::nullopt;
}

} // namespace kestrel::sequencing::manifest
