#include "manifest-tool/cmd/spatial/target_cell_assignment_command.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "manifest-tool/cmd/runcommon/command_output.h"
#include "manifest-tool/cmd/runcommon/write_error_file.h"
#include "manifest-tool/cmd/spatial/spatial_options.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/spatial/panel_validation.h"
#include "manifest-tool/pkg/spatial/target_cell_assignment.h"
#include "manifest-tool/pkg/spatial/targetcellassignmentmanifest/manifest.h"

namespace kestrel::cmd::spatial {

namespace {

using kestrel::runcommon::LEVEL_ERROR;
using kestrel::runcommon::Log;

constexpr unsigned MANIFEST_FILE_MODE = 0644;

// This command's own options; like every option they keep their last value
// from one in-process call to the next.
bool writeOutput = true;
std::string outputPath;

// Whether two paths name one file, also when spelled differently
// ("./x.csv", a link): writing the output would otherwise destroy the input.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return a == b || std::filesystem::equivalent(a, b, error);
}

// Reads an input file that must not be the file this command writes.
std::pair<std::string, errors::MaybeError> readInput(const std::string& path) {
    if (sameFile(path, util::trimSpace(outputPath))) {
        return {"", errors::Error{"input and output file can't be the same"}};
    }
    std::string contents;
    if (errors::MaybeError error = runcommon::readFile(path, contents)) {
        return {"", error};
    }
    return {contents, std::nullopt};
}

errors::MaybeError runTargetCellAssignment(Command& /*command*/, const std::vector<std::string>& args) {
    const std::string manifestPath = util::trimSpace(args[0]);
    const std::string panelPath = util::trimSpace(args[1]);

    const auto [manifestCsv, manifestError] = loadTargetAssignmentManifestCsv(manifestPath);
    if (manifestError) {
        Log(LEVEL_ERROR, manifestError->message);
        return manifestError;
    }
    const auto [panel, panelError] = loadPanelJson(panelPath);
    if (panelError) {
        Log(LEVEL_ERROR, panelError->message);
        return panelError;
    }

    const kestrel::spatial::TargetCellAssignmentResult processed =
        kestrel::spatial::ProcessTargetCellAssignmentManifest(panel.get(), manifestCsv);
    if (!processed.issues.empty()) {
        for (const std::string& issue : processed.issues) {
            Log(LEVEL_ERROR, issue);
        }
        return errors::Error{"failed to process manifest. Check the issues list"};
    }
    if (!processed.manifest) {
        const std::string message = "failed to process manifest. Manifest is nil";
        Log(LEVEL_ERROR, message);
        return errors::Error{message};
    }

    // Encoded in full before the file is opened, so a failure leaves no partial file.
    const std::string encoded =
        kestrel::spatial::targetcellassignmentmanifest::ToJsonIndented(processed.manifest.get());
    return runcommon::writeOutputFile(outputPath, encoded, MANIFEST_FILE_MODE, writeOutput);
}

} // namespace

std::pair<std::string, errors::MaybeError> loadTargetAssignmentManifestCsv(const std::string& path) {
    auto result = readInput(path);
    if (result.second) {
        Log(LEVEL_ERROR, result.second->message);
    }
    return result;
}

std::pair<std::shared_ptr<kestrel::spatial::Panel>, errors::MaybeError> loadPanelJson(const std::string& path) {
    const auto fail =
        [](const errors::Error& error) -> std::pair<std::shared_ptr<kestrel::spatial::Panel>, errors::MaybeError> {
        Log(LEVEL_ERROR, error.message);
        return {nullptr, error};
    };
    const auto [text, readError] = readInput(path);
    if (readError) {
        return fail(*readError);
    }
    const kestrel::spatial::PanelDecodeResult decoded = kestrel::spatial::decodePanel(text);
    if (decoded.error) {
        return fail(*decoded.error);
    }
    const kestrel::spatial::PanelValidation validation =
        kestrel::spatial::Validate(decoded.panel.get(), {true, models::KitTypeUnknown});
    for (const std::string& error : validation.errors) {
        Log(LEVEL_ERROR, error);
    }
    for (const std::string& warning : validation.warnings) {
        Log(LEVEL_ERROR, warning);
    }
    if (!validation.errors.empty()) {
        return fail(errors::Error{"panel validation failed"});
    }
    return {decoded.panel, std::nullopt};
}

std::unique_ptr<Command> NewTargetCellAssignmentCmd() {
    auto command = std::make_unique<Command>("targetcellassignment [manifest file name] [panel json file name]",
                                             "Parse target cell assignment manifest csv file to json");
    command->args = ExactArgs(2);
    command->run = runTargetCellAssignment;
    FlagSet& flags = command->flags();
    runcommon::addFileOutputFlags(flags, verbose, logLevel, writeOutput, outputPath,
                                  "TargetCellAssignmentManifest.json");
    return command;
}

} // namespace kestrel::cmd::spatial
