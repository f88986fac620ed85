#include "manifest-tool/cmd/spatial/export_command.h"

#include <functional>

#include <fmt/format.h>

#include "manifest-tool/cmd/runcommon/command_output.h"
#include "manifest-tool/cmd/spatial/command_files.h"
#include "manifest-tool/cmd/spatial/spatial_options.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/runcommon/manifest/json_loader.h"
#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/spatial/manifest/export_csv.h"
#include "manifest-tool/pkg/spatial/manifest/issue_builder.h"

namespace kestrel::cmd::spatial {

namespace {

using kestrel::spatial::manifest::Manifest;

// The record in a field-named text form for the verbose trace.
std::string describeManifest(const Manifest& manifest) {
    std::vector<std::string> wells;
    using kestrel::spatial::manifest::Well;
    for (const Well& well : manifest.Wells.value_or(std::vector<Well>{})) {
        wells.push_back(fmt::format("{{WellLocation:{} WellLabel:{}}}", well.WellLocation, well.WellLabel));
    }
    std::vector<std::string> runValues;
    for (const auto& [key, value] : kestrel::spatial::manifest::recreateRunValues(&manifest)) {
        runValues.push_back(key + ":" + value);
    }
    return fmt::format("&{{Wells:[{}] RunValues:map[{}]}}", util::join(wells, " "), util::join(runValues, " "));
}

errors::MaybeError runExport(Command& /*command*/, const std::vector<std::string>& args) {
    runcommon::applyLogOptions(logLevel, verbose);
    const std::string inputPath = args[0];

    // The CSV would replace the JSON it was made from.
    if (sameFile(inputPath, outputFile)) {
        return runcommon::printedError("input and output file can't be the same");
    }

    const kestrel::spatial::manifest::IssueBuilder builder;
    const std::function<void(const json::Value&, Manifest&, json::Decoder&)> decode =
        kestrel::spatial::manifest::decodeManifest;
    const std::function<std::string(const Manifest&)> describe = describeManifest;
    const auto [manifest, issue] =
        kestrel::runcommon::GetManifestFromFile<Manifest>(inputPath, builder, decode, describe);
    if (issue) {
        return runcommon::printedError(errors::wrap("error reading input file", issue->asError()).message);
    }

    const kestrel::spatial::manifest::ExportResult exported = kestrel::spatial::manifest::ExportAsCsv(*manifest);
    if (exported.issue) {
        return runcommon::printedError(
            errors::wrap("Cannot create manifest from source", exported.issue->asError()).message);
    }
    // The whole text is made before the file is touched.
    const std::string text =
        kestrel::spatial::manifest::encodeCsvRows(kestrel::spatial::manifest::exportRows(exported.csv));

    return runcommon::writeExportFile(outputFile, text);
}

} // namespace

std::unique_ptr<Command> NewExportCmd() {
    return runcommon::newExportCommand(runExport, outputFile, verbose, logLevel);
}

} // namespace kestrel::cmd::spatial
