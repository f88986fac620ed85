#include <fmt/format.h>

#include "manifest-tool/cmd/runcommon/command_output.h"
#include "manifest-tool/cmd/sequencing/sequence_command.h"
#include "manifest-tool/cmd/sequencing/sequence_options.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/runcommon/manifest/json_loader.h"
#include "manifest-tool/pkg/runcommon/util/csv_text.h"
#include "manifest-tool/pkg/sequencing/manifest/processor.h"

namespace kestrel::cmd::sequencing {

namespace {

using kestrel::runcommon::Issue;
using kestrel::sequencing::manifest::Manifest;
using kestrel::sequencing::manifest::ManifestCsv;

std::string issueText(const Issue& issue) {
    return issue.Type == kestrel::runcommon::ISSUE_DEFAULT ? issue.Message : issue.Error();
}

std::vector<util::CsvSection> exportSections(const ManifestCsv& csv) {
    return {{csv.RunValuesSectionHeader, csv.RunValuesHeaders, util::keyValueRows(csv.RunValues)},
            {csv.SettingsSectionHeader, csv.SettingsHeaders, csv.SettingsValues},
            {csv.SamplesSectionHeader, csv.SamplesHeaders, csv.SampleValues}};
}

errors::MaybeError runExport(Command&, const std::vector<std::string>& args) {
    runcommon::applyLogOptions(logLevel, verbose);
    const std::string& input = args.front();

    const kestrel::sequencing::manifest::IssueBuilder builder;
    auto [manifest, loadIssue] =
        kestrel::runcommon::GetManifestFromFile<Manifest, kestrel::sequencing::manifest::IssueBuilder>(
            input, builder,
            [](const json::Value& document, Manifest& record, json::Decoder& decoder) {
                kestrel::sequencing::manifest::DecodeManifest(document, record, decoder);
            },
            [](const Manifest& record) { return kestrel::sequencing::manifest::describeManifest(record); });
    if (loadIssue) {
        return runcommon::printedError(
            errors::wrap("error reading input file", errors::Error{issueText(*loadIssue)}).message);
    }
    const kestrel::sequencing::manifest::Processor processor;
    ManifestCsv csv;
    if (std::optional<Issue> issue = processor.ExportAsCsv(*manifest, csv)) {
        return runcommon::printedError(
            errors::wrap("Cannot create manifest from source", errors::Error{issueText(*issue)}).message);
    }

    return runcommon::writeExportFile(outputFile, util::encodeCsvRows(util::exportRows(exportSections(csv))));
}

} // namespace

std::unique_ptr<Command> NewExportCmd() {
    return runcommon::newExportCommand(runExport, outputFile, verbose, logLevel);
}

} // namespace kestrel::cmd::sequencing
