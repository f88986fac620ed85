#include "manifest-tool/cmd/spatial/merge_command.h"

#include <fmt/format.h>

#include "manifest-tool/cmd/runcommon/command_output.h"
#include "manifest-tool/cmd/runcommon/write_error_file.h"
#include "manifest-tool/cmd/spatial/command_files.h"
#include "manifest-tool/cmd/spatial/spatial_options.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/spatial/panel_validation.h"
#include "manifest-tool/pkg/spatial/spike_in_panel.h"

namespace kestrel::cmd::spatial {

namespace {

using kestrel::runcommon::LEVEL_ERROR;
using kestrel::runcommon::Log;

// This command's own options; they keep their last value between calls.
bool writeOutput = true;
std::string outputPath;

void printAll(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        Log(LEVEL_ERROR, text);
    }
}

errors::MaybeError runMerge(Command& /*command*/, const std::vector<std::string>& args) {
    const std::string libraryPath = args[0];
    const std::string addOnPath = args[1];
    if (sameFile(libraryPath, outputPath) || sameFile(addOnPath, outputPath)) {
        return runcommon::printedError("input and output file can't be the same");
    }

    std::string libraryText;
    if (errors::MaybeError error = runcommon::readFile(libraryPath, libraryText)) {
        return runcommon::printedError(error->message);
    }
    const kestrel::spatial::PanelDecodeResult library = kestrel::spatial::decodePanel(libraryText);
    if (library.error) {
        return runcommon::printedError(library.error->message);
    }

    std::string addOnText;
    if (errors::MaybeError error = runcommon::readFile(addOnPath, addOnText)) {
        return runcommon::printedError(error->message);
    }
    const kestrel::spatial::SpikeInDecodeResult addOn = kestrel::spatial::NewSpikeInPanelFromJson(addOnText);
    if (addOn.error) {
        Log(LEVEL_ERROR, fmt::format("The custom add-on protein panel file contains JSON format errors and cannot be "
                                     "processed. Please check the file format and reload the panel. More details: {}.",
                                     addOn.error->message));
        return addOn.error;
    }

    const kestrel::spatial::CustomPanelResult merged =
        kestrel::spatial::BuildCustomPanel(library.panel.get(), addOn.addOn.get());
    printAll(merged.errors);
    printAll(merged.warnings);
    if (!merged.errors.empty()) {
        return errors::Error{util::join(merged.errors, "\n")};
    }

    const kestrel::spatial::PanelValidation validation =
        kestrel::spatial::Validate(merged.panel.get(), {true, models::KitTypeUnknown});
    printAll(validation.errors);
    printAll(validation.warnings);
    if (!validation.errors.empty()) {
        return errors::Error{"custom panel validation failed"};
    }

    return writePanelFile(*merged.panel, outputPath, writeOutput);
}

} // namespace

std::unique_ptr<Command> NewMergeSpikeInPanelCmd() {
    auto command = std::make_unique<Command>("merge [library panel file] [custom add-on protein panel file]",
                                             "Merge custom add-on protein panel with existing library panel");
    command->args = ExactArgs(2);
    command->run = runMerge;
    FlagSet& flags = command->flags();
    runcommon::addFileOutputFlags(flags, verbose, logLevel, writeOutput, outputPath, "Panel.json");
    return command;
}

} // namespace kestrel::cmd::spatial
