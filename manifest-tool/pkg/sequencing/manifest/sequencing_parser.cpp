/*
 * Reads a sequencing manifest row by row and sorts the rows into sections of an in-memory map,
 * with their line numbers. The state carried between rows is the current section key: a row that
 * changes it is a section header and makes the parser read the column header row at once, and a
 * row that does not is data. Open, read, length and header row errors end the parse with no map,
 * while softer problems are collected as issues beside the map. Cell contents are not interpreted
 * here.
 */
#include "manifest-tool/pkg/sequencing/manifest/sequencing_parser.h"

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::sequencing::manifest {

namespace {

using runcommon::Issues;
using runcommon::LogIfVerbose;
using runcommon::makeIssue;

// A row with no cells at all also counts as blank.
bool isBlank(const std::vector<std::string>& cells) {
    for (const std::string& cell : cells) {
        if (!util::trimSpace(cell).empty()) {
            return false;
        }
    }
    return true;
}

// Runs a cleanup when leaving the scope, whatever the way out.
template <typename F>
struct OnExit {
    F action;
    ~OnExit() { action(); }
};
// Lets the compiler deduce F from a lambda, whose type cannot be written out at the point of use.
template <typename F>
OnExit(F) -> OnExit<F>;

} // namespace

// Returns the key of the section that the first cell names, or currentKey when it names none, so
// the caller detects a change by comparing the two. The cell is lowercased to fit the table, and
// the header may sit anywhere in it: " [Samples] " is recognized.
std::string secChange(const std::string& currentKey, const std::vector<std::string>& cells) {
    static const std::pair<const char*, const char*> SECTIONS[] = {{"[runparameters]", SECTION_RUN_PARAMETERS},
                                                                   {"[settings]", SECTION_SETTINGS},
                                                                   {"[samples]", SECTION_SAMPLES},
                                                                   {"[runvalues]", SECTION_RUN_VALUES}};
    const std::string first = util::toLower(cellAt(cells, 0));
    for (const auto& [header, key] : SECTIONS) {
        if (first.find(header) != std::string::npos) {
            return key;
        }
    }
    return currentKey;
}

// Counts bytes, leaving out a pair of enclosing quotes and adding one separator between cells that
// are not empty. The cells "ab" in quotes, an empty one and cde give 2 + 1 + 3 = 6. Trailing empty
// cells therefore add nothing to the length.
int64_t countedLineLength(const std::vector<std::string>& cells) {
    int64_t length = 0;
    int64_t counted = 0;
    for (const std::string& cell : cells) {
        int64_t cellLength = static_cast<int64_t>(cell.size());
        if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') {
            cellLength -= 2;
        }
        if (cellLength <= 0) {
            continue;
        }
        length += cellLength + (counted > 0 ? 1 : 0);
        ++counted;
    }
    return length;
}

// Each section name is followed by its column header row, the same pairing ParseCsv expects.
std::vector<std::string> SequencingParser::Format() {
    return {"[RunValues]", "KeyName,Value",
            "[Settings]",  "SettingName,Value,Lane",
            "[Samples]",   "SampleName,Index1,Index2,Lane,Project,ExternalId"};
}

// The issues come back in every case; the map is absent only after an error that stopped the
// parse.
std::pair<std::optional<ManifestMap>, Issues> SequencingParser::ParseCsv() {
    Issues issues = Issues::empty();
    if (errors::MaybeError openError = reader->Open()) {
        issues.AddIssue(
            makeIssue(runcommon::ISSUE_ERROR, std::nullopt, fmt::format("error opening file: {}", openError->message)));
        return {std::nullopt, issues};
    }
    // Set up only after Open has succeeded, so a failed open is not followed by Close, while every
    // later return is.
    OnExit closeReader{[this] { reader->Close(); }};

    ManifestMap map;
    LogIfVerbose("Creating manifest in memory map...");
    // Number of the row being handled, starting at 1. Every path that goes on to another row must
    // advance it, blank rows included, or later issues would point to the wrong line.
    int64_t n = 1;
    std::string currentKey;
    std::vector<int64_t> pendingLines;
    bool sectionMet = false;
    std::vector<std::string> cells;
    errors::Error readError;
    while (true) {
        const runcommon::ReadStatus status = reader->Read(cells, readError);
        if (status == runcommon::ReadStatus::EndOfInput) {
            break;
        }
        if (status == runcommon::ReadStatus::Failure) {
            issues.AddIssue(makeIssue(runcommon::ISSUE_ERROR, std::vector<int64_t>{n},
                                      fmt::format("proccessing manifest {}", readError.message)));
            return {std::nullopt, issues};
        }
        if (isBlank(cells)) {
            LogIfVerbose(fmt::format("empty line {}", n));
            ++n;
            continue;
        }
        const int64_t length = countedLineLength(cells);
        if (length > MAX_MANIFEST_LINE_LENGTH) {
            issues.AddIssue(issueBuilder.lineTooLongIssue(std::vector<int64_t>{n}, cells, length));
            return {std::nullopt, issues};
        }
        const std::string key = secChange(currentKey, cells);
        // No section has started yet. These rows are remembered and reported together in one issue
        // when the first section header appears; if none ever does, the warning after the loop is
        // given instead.
        if (key.empty()) {
            pendingLines.push_back(n);
            ++n;
            continue;
        }
        // Unchanged key, so this is a data row. Rows are copied because cells is reused by the
        // next Read. Run parameter rows match no branch and are only counted.
        if (key == currentKey) {
            if (key == SECTION_RUN_VALUES) {
                map.RunValues.push_back({n, cells});
            } else if (key == SECTION_SETTINGS) {
                map.Settings.push_back({n, cells});
            } else if (key == SECTION_SAMPLES) {
                map.Samples.push_back({n, cells});
            }
            ++n;
            continue;
        }

        // A section header line.
        sectionMet = true;
        if (!pendingLines.empty()) {
            issues.AddIssue(issueBuilder.lineWithNoSectionIssue(pendingLines));
            pendingLines.clear();
        }
        if (key == SECTION_RUN_VALUES) {
            map.RunValuesSectionHeader = n;
        } else if (key == SECTION_SETTINGS) {
            map.SettingsSectionHeader = n;
        } else if (key == SECTION_SAMPLES) {
            map.SamplesSectionHeader = n;
        } else {
            issues.AddIssue(makeIssue(runcommon::ISSUE_WARNING, std::vector<int64_t>{n},
                                      "RunParameter section found in file omitted"));
        }

        // Whatever follows the header line is the section's header row.
        const runcommon::ReadStatus headerStatus = reader->Read(cells, readError);
        ++n;
        // A file may end right after a section line. The section is then marked as present but has
        // no columns, which createSampleStruct reports as missing headers.
        if (headerStatus == runcommon::ReadStatus::EndOfInput) {
            break;
        }
        if (headerStatus == runcommon::ReadStatus::Failure) {
            issues.AddIssue(issueBuilder.errorProcessingManifestLine(n, readError.message));
            return {std::nullopt, issues};
        }
        runcommon::HeaderMapResult header = runcommon::HeaderMap(cells, n);
        if (header.error) {
            issues.AddIssue(makeIssue(runcommon::ISSUE_ERROR, std::nullopt, header.error->message));
            return {std::nullopt, issues};
        }
        if (key == SECTION_RUN_VALUES) {
            map.RunValuesHeaders = header.header;
        } else if (key == SECTION_SETTINGS) {
            map.SettingsHeaders = header.header;
        } else if (key == SECTION_SAMPLES) {
            map.SamplesHeaders = header.header;
        }
        // Set only once the header row has been read, so the rows that follow are taken as data of
        // this section.
        currentKey = key;
        ++n;
    }

    if (!sectionMet) {
        issues.AddIssue(makeIssue(runcommon::ISSUE_WARNING, std::vector<int64_t>{n},
                                  "A manifest file was provided, but it does not contain any recognized sections."));
    }
    // The logging reads map, so it has to come before the return statement moves it away.
    LogIfVerbose(fmt::format("Total lines processed : {} ", n));
    LogIfVerbose("File parsed successfully!, parsed in memory map:");
    LogIfVerbose(map.toJson() + "\n");
    LogIfVerbose(fmt::format("Settings lines: {} ", map.Settings.size()));
    LogIfVerbose(fmt::format("Run Values lines: {} ", map.RunValues.size()));
    LogIfVerbose(fmt::format("Run Samples lines: {} ", map.Samples.size()));
    return {std::move(map), issues};
}

} // namespace kestrel::sequencing::manifest
