#include "manifest-tool/cmd/spatial/import_command.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#include "manifest-tool/cmd/runcommon/command_output.h"
#include "manifest-tool/cmd/runcommon/handle_issues.h"
#include "manifest-tool/cmd/spatial/spatial_options.h"
#include "manifest-tool/pkg/models/enums.h"
#include "manifest-tool/pkg/runcommon/json/json_decode.h"
#include "manifest-tool/pkg/runcommon/json/json_value.h"
#include "manifest-tool/pkg/runcommon/json/json_writer.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/runcommon/util/system_error.h"
#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/spatial/diss_validation.h"
#include "manifest-tool/pkg/spatial/manifest/processor.h"
#include "manifest-tool/pkg/spatial/panel.h"

namespace kestrel::cmd::spatial {

namespace {

using kestrel::runcommon::Issues;
using kestrel::runcommon::LogIfVerbose;

constexpr const char* MANIFEST_INDENT = "    ";

// Tables are plain constants: nothing of the tool runs in static
// initialisers that could fail.
constexpr std::pair<std::string_view, int32_t> KIT_TYPES[] = {
    {"cytoprofiling", models::KitTypeCytoprofiling},
    {"antibodyscreen", models::KitTypeAntibodyScreening},
    {"diss", models::KitTypeDirectInSampleSequencing},
};

constexpr std::pair<std::string_view, int64_t> WELL_LAYOUTS[] = {
    {"onewell", 1},
    {"twowell", 2},
    {"twelvewellcircle", 12},
    {"twelvewellsquare", 12},
    {"twelvewellstandard", 12},
    {"fortyeightwell", 48},
};

template <typename Value, size_t N>
std::optional<Value> lookUp(const std::pair<std::string_view, Value> (&table)[N], const std::string& word) {
    for (const auto& [name, value] : table) {
        if (name == word) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> readWholeFile(const std::string& path, int& errorNumber) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errorNumber = errno;
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad()) {
        errorNumber = errno;
        return std::nullopt;
    }
    return contents.str();
}

errors::MaybeError runImport(Command& /*command*/, const std::vector<std::string>& args) {
    const std::string manifestPath = args[0];

    const auto [kit, kitError] = parseKitType();
    if (kitError) {
        return runcommon::printedError(fmt::format("Invalid kit type: {}", kitType));
    }
    if ((kit == models::KitTypeCytoprofiling || kit == models::KitTypeAntibodyScreening) && !panelJsonFile.empty()) {
        return runcommon::printedError("TCA Manifest file only applies for Direct In Sample Sequencing kit type");
    }

    runcommon::applyLogOptions(logLevel, verbose);

    if (util::trimSpace(manifestPath) == util::trimSpace(outputFile)) {
        return runcommon::printedError("input and output file can't be the same");
    }

    if (!runParamsFile.empty()) {
        auto [record, issues] = getRunParameters();
        if (!record) {
            if (errors::MaybeError error = runcommon::handleIssues(&issues, errorFile)) {
                return error;
            }
            // The JSON text null names no layout; keep the one in force.
            record = RunParameters{};
        }
        if (!record->WellLayout.empty()) {
            const std::optional<int64_t> wells = lookUp(WELL_LAYOUTS, util::toLower(record->WellLayout));
            if (!wells) {
                return runcommon::printedError(
                    fmt::format("Unrecognized WellLayout value in RunParameters file: {}", record->WellLayout));
            }
            wellLayout = *wells;
        }
        LogIfVerbose(fmt::format("run parameters for process: {{WellLayout:{}}}", record->WellLayout));
    }

    if (wellLayout != 1 && wellLayout != 2 && wellLayout != 12 && wellLayout != 48) {
        return runcommon::printedError("Well layout must be 48, 12, 2, or 1");
    }

    kestrel::spatial::manifest::Processor processor;
    kestrel::spatial::manifest::ProcessResult result = processor.Import(manifestPath, "", wellLayout, kit);
    if (errors::MaybeError error = runcommon::handleIssues(&result.Issues, errorFile)) {
        return error;
    }
    if (!result.JsonManifest) {
        return errors::Error{"An error ocurred creating the json manifest: no manifest was produced"};
    }
    kestrel::spatial::manifest::Manifest& runManifest = *result.JsonManifest;

    if (kit == models::KitTypeDirectInSampleSequencing) {
        if (panelJsonFile.empty()) {
            return runcommon::printedError("Panel json file is required for Direct In Sample Sequencing kit type");
        }
        int errorNumber = 0;
        // An unreadable file reads as empty text, which then fails to decode.
        const std::string panelText = readWholeFile(panelJsonFile, errorNumber).value_or("");
        const kestrel::spatial::PanelDecodeResult panel = kestrel::spatial::decodePanel(panelText);
        if (panel.error) {
            return runcommon::printedError(
                errors::wrap(fmt::format("Error reading panel json file '{}'", panelJsonFile), *panel.error).message);
        }
        if (errors::MaybeError error =
                kestrel::spatial::DissRunManifestValidation(&runManifest, kit, panel.panel.get(), true)) {
            return runcommon::printedError(errors::wrap("Error validating DISS manifest", *error).message);
        }
    }

    return runcommon::writeImportedManifest(
        [&] { return kestrel::spatial::manifest::encodeManifest(runManifest, MANIFEST_INDENT); }, outputFile, file);
}

} // namespace

// Process-wide option variables; their values are set when the commands are built.
bool verbose = false;
std::string logLevel;
std::string outputFile;
bool file = true;
std::string errorFile;
std::string runParamsFile;
int64_t wellLayout = 0;
std::string kitType;
std::string panelJsonFile;

std::pair<int32_t, errors::MaybeError> parseKitType() {
    const std::optional<int32_t> kit = lookUp(KIT_TYPES, util::toLower(util::trimSpace(kitType)));
    if (!kit) {
        return {models::KitTypeUnknown,
                errors::Error{fmt::format("The specificied kit type '{}' is not invalid", kitType)}};
    }
    return {*kit, std::nullopt};
}

std::pair<std::optional<RunParameters>, Issues> getRunParameters() {
    if (util::trimSpace(runParamsFile).empty()) {
        return {RunParameters{}, Issues{}};
    }
    int errorNumber = 0;
    const std::optional<std::string> text = readWholeFile(runParamsFile, errorNumber);
    if (!text) {
        return {std::nullopt,
                runcommon::runParametersFileIssues(util::systemErrorText("open", runParamsFile, errorNumber))};
    }
    json::SyntaxError syntaxError;
    const std::optional<json::Value> document = json::parse(*text, syntaxError);
    if (!document) {
        return {std::nullopt, runcommon::runParametersFileIssues(syntaxError.message)};
    }
    if (document->type == json::Value::Type::Null) {
        return {std::nullopt, Issues{}};
    }
    RunParameters record;
    json::Decoder decoder;
    decoder.object(*document, "RunParameters", "RunParameters",
                   {{"WellLayout", [&](const json::Value& v) { decoder.string(v, record.WellLayout); }}});
    if (decoder.failed()) {
        return {std::nullopt, runcommon::runParametersFileIssues(decoder.firstError()->message)};
    }
    return {record, Issues{}};
}

std::unique_ptr<Command> NewImportCmd() {
    auto command = std::make_unique<Command>("import [file name]", "process the indicated manifest file");
    command->args = MinimumNArgs(1);
    command->run = runImport;
    FlagSet& flags = command->flags();
    runcommon::addImportFlags(flags, verbose, logLevel, file, outputFile, errorFile);
    flags.stringVar(&runParamsFile, "runParamsFile", "x", "",
                    "uses the indicated file (json) to complete the RunParameters section");
    flags.intVar(&wellLayout, "wells", "w", 12, "indicates the number of wells in the well layout");
    flags.stringVar(&kitType, "kittype", "k", "cytoprofiling",
                    "indicates the kit type to use for the manifest. Valid values are cytoprofiling, antibodyscreen, "
                    "and diss (direct in sample sequencing)");
    flags.stringVar(&panelJsonFile, "panelJsonFile", "p", "",
                    "indicates the panel json file to use for Direct In Sample Sequencing kit type. This is required "
                    "for DISS kit type");
    return command;
}

} // namespace kestrel::cmd::spatial
