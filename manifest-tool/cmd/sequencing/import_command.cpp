#include <fmt/format.h>

#include "manifest-tool/cmd/runcommon/command_output.h"
#include "manifest-tool/cmd/runcommon/handle_issues.h"
#include "manifest-tool/cmd/runcommon/write_error_file.h"
#include "manifest-tool/cmd/sequencing/sequence_command.h"
#include "manifest-tool/cmd/sequencing/sequence_options.h"
#include "manifest-tool/pkg/runcommon/json/json_decode.h"
#include "manifest-tool/pkg/runcommon/json/json_value.h"
#include "manifest-tool/pkg/runcommon/json/json_writer.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/sequencing/manifest/processor.h"

namespace kestrel::cmd::sequencing {

namespace {

using kestrel::runcommon::Issue;
using kestrel::runcommon::Issues;
using kestrel::runcommon::LogIfVerbose;
using kestrel::sequencing::manifest::decodeOptionalInt;
using kestrel::sequencing::manifest::RunParameters;

constexpr const char* MANIFEST_INDENT = "    ";

// The run-parameters file: each value counts as given only when present.
struct RInput {
    std::string PreparationWorkflow;
    std::string KitConfiguration;
    std::string ChemistryVersion;
    std::optional<int64_t> I1, I2, R1, R2;
    std::optional<int64_t> ShiftPmgBy;
};

void decodeRInput(const json::Value& document, RInput& input, json::Decoder& d) {
    d.object(document, "RInput", "sequence.RInput",
             {{"PreparationWorkflow", [&](const json::Value& x) { d.string(x, input.PreparationWorkflow); }},
              {"KitConfiguration", [&](const json::Value& x) { d.string(x, input.KitConfiguration); }},
              {"ChemistryVersion", [&](const json::Value& x) { d.string(x, input.ChemistryVersion); }},
              {"Cycles",
               [&](const json::Value& x) {
                   d.object(x, "Cycles", "sequence.Cycles",
                            {{"I1", [&](const json::Value& y) { decodeOptionalInt(d, y, input.I1); }},
                             {"I2", [&](const json::Value& y) { decodeOptionalInt(d, y, input.I2); }},
                             {"R1", [&](const json::Value& y) { decodeOptionalInt(d, y, input.R1); }},
                             {"R2", [&](const json::Value& y) { decodeOptionalInt(d, y, input.R2); }}});
               }},
              {"AdvancedSettings", [&](const json::Value& x) {
                   d.object(x, "AdvancedSettings", "sequence.AdvancedSettings",
                            {{"ShiftPmgBy", [&](const json::Value& y) { decodeOptionalInt(d, y, input.ShiftPmgBy); }}});
               }}});
}

std::string describeRunParameters(const RunParameters& p) {
    return fmt::format("{{PreparationWorkflow:{} KitConfiguration:{} ChemistryVersion:{} LowDiversity:{} "
                       "TargetedReads:{} I1Cycles:{} I2Cycles:{} R1Cycles:{} R2Cycles:{} ShiftPMGBy:{}}}",
                       p.PreparationWorkflow, p.KitConfiguration, p.ChemistryVersion, p.LowDiversity, p.TargetedReads,
                       p.I1Cycles, p.I2Cycles, p.R1Cycles, p.R2Cycles, p.ShiftPMGBy);
}

bool optionGiven(Command& command, const char* name) {
    const Flag* flag = command.flags().find(name);
    return flag != nullptr && flag->changed;
}

errors::MaybeError runImport(Command& command, const std::vector<std::string>& args) {
    runcommon::applyLogOptions(logLevel, verbose);
    const std::string& input = args.front();
    if (util::trimSpace(input) == util::trimSpace(outputFile)) {
        return runcommon::printedError("input and output file can't be the same");
    }

    const GivenCycleOptions given{optionGiven(command, "i1Cycles"), optionGiven(command, "i2Cycles"),
                                  optionGiven(command, "r1Cycles"), optionGiven(command, "r2Cycles")};
    auto [parameters, parameterIssues] =
        getRunParameters(runParamsFile, preparationWorkflow, kitConfiguration, chemistryVersion, i1Cycles, i2Cycles,
                         r1Cycles, r2Cycles, given, lowDiversity);
    if (parameterIssues) {
        if (errors::MaybeError error = runcommon::handleIssues(&*parameterIssues, errorFile)) {
            return error;
        }
        return errors::Error{"run parameters could not be assembled"};
    }
    LogIfVerbose(fmt::format("run parameters for process: {}", describeRunParameters(*parameters)));

    kestrel::sequencing::manifest::Processor processor;
    const kestrel::sequencing::manifest::ProcessResult result =
        processor.Import(input, "", parameters, runValuesOw, settingsOw, kitInfo);
    if (errors::MaybeError error = runcommon::handleIssues(&result.GetIssues(), errorFile)) {
        return error;
    }
    if (!result.JsonManifest) {
        // An import without errors always carries its manifest.
        return runcommon::printedError("An error ocurred creating the json manifest: no manifest was produced");
    }
    return runcommon::writeImportedManifest(
        [&] { return kestrel::sequencing::manifest::MarshalManifest(*result.JsonManifest, MANIFEST_INDENT); },
        outputFile, file);
}

} // namespace

std::string standardizeChemistryVersion(const std::string& text) {
    if (text == "2" || util::equalFold(util::trimSpace(text), "Vantor")) {
        return "Vantor";
    }
    return util::trimSpace(text);
}

std::vector<Issue> validateRpInput(const std::set<std::string>& given, const RunParameters& parameters) {
    std::vector<Issue> issues;
    const auto require = [&](bool present, const char* name) {
        if (!present) {
            issues.push_back(kestrel::runcommon::makeIssue(kestrel::runcommon::ISSUE_ERROR, std::nullopt,
                                                           fmt::format("parameter {} is mandatory", name)));
        }
    };
    require(!parameters.PreparationWorkflow.empty() && given.count("preparationWorkflow") != 0, "preparationWorkflow");
    require(!parameters.KitConfiguration.empty() && given.count("kitConfiguration") != 0, "kitConfiguration");
    require(!parameters.ChemistryVersion.empty() && given.count("chemistryVersion") != 0, "chemistryVersion");
    require(given.count("i1Cycles") != 0, "i1Cycles");
    require(given.count("i2Cycles") != 0, "i2Cycles");
    require(given.count("r1Cycles") != 0, "r1Cycles");
    require(given.count("r2Cycles") != 0, "r2Cycles");
    return issues;
}

std::pair<std::shared_ptr<RunParameters>, std::optional<Issues>> getRunParameters(
    const std::string& runParamsFile, const std::string& preparationWorkflow, const std::string& kitConfiguration,
    const std::string& chemistryVersion, int64_t i1Cycles, int64_t i2Cycles, int64_t r1Cycles, int64_t r2Cycles,
    const GivenCycleOptions& given, bool lowDiversity) {
    auto parameters = std::make_shared<RunParameters>();
    parameters->LowDiversity = lowDiversity;
    std::set<std::string> names;

    if (!util::trimSpace(runParamsFile).empty()) {
        std::string contents;
        if (errors::MaybeError readError = runcommon::readFile(runParamsFile, contents)) {
            return {nullptr, runcommon::runParametersFileIssues(readError->message)};
        }
        json::SyntaxError syntaxError;
        const std::optional<json::Value> document = json::parse(contents, syntaxError);
        if (!document) {
            return {nullptr, runcommon::runParametersFileIssues(syntaxError.message)};
        }
        RInput input;
        json::Decoder decoder;
        decodeRInput(*document, input, decoder);
        if (decoder.failed()) {
            return {nullptr, runcommon::runParametersFileIssues(decoder.firstError()->message)};
        }
        if (!util::trimSpace(input.PreparationWorkflow).empty()) {
            parameters->PreparationWorkflow = input.PreparationWorkflow;
            names.insert("preparationWorkflow");
        }
        if (!util::trimSpace(input.KitConfiguration).empty()) {
            parameters->KitConfiguration = input.KitConfiguration;
            names.insert("kitConfiguration");
        }
        if (!util::trimSpace(input.ChemistryVersion).empty()) {
            parameters->ChemistryVersion = standardizeChemistryVersion(input.ChemistryVersion);
            names.insert("chemistryVersion");
        }
        const auto take = [&](const std::optional<int64_t>& value, int64_t& field, const char* name) {
            if (value) {
                field = *value;
                names.insert(name);
            }
        };
        take(input.I1, parameters->I1Cycles, "i1Cycles");
        take(input.I2, parameters->I2Cycles, "i2Cycles");
        take(input.R1, parameters->R1Cycles, "r1Cycles");
        take(input.R2, parameters->R2Cycles, "r2Cycles");
        take(input.ShiftPmgBy, parameters->ShiftPMGBy, "ShiftPmgBy");
    }

    if (!util::trimSpace(preparationWorkflow).empty()) {
        parameters->PreparationWorkflow = util::trimSpace(preparationWorkflow);
        names.insert("preparationWorkflow");
    }
    if (!util::trimSpace(kitConfiguration).empty()) {
        parameters->KitConfiguration = util::trimSpace(kitConfiguration);
        names.insert("kitConfiguration");
    }
    if (!util::trimSpace(chemistryVersion).empty()) {
        parameters->ChemistryVersion = standardizeChemistryVersion(chemistryVersion);
        names.insert("chemistryVersion");
    }
    const auto option = [&](bool wasGiven, int64_t value, int64_t& field, const char* name) {
        if (wasGiven) {
            field = value;
            names.insert(name);
        }
    };
    option(given.i1, i1Cycles, parameters->I1Cycles, "i1Cycles");
    option(given.i2, i2Cycles, parameters->I2Cycles, "i2Cycles");
    option(given.r1, r1Cycles, parameters->R1Cycles, "r1Cycles");
    option(given.r2, r2Cycles, parameters->R2Cycles, "r2Cycles");
    parameters->TargetedReads = "High";

    const std::vector<Issue> missing = validateRpInput(names, *parameters);
    if (!missing.empty()) {
        Issues issues;
        issues.AddIssues(missing);
        return {nullptr, issues};
    }
    return {parameters, std::nullopt};
}

std::unique_ptr<Command> NewImportCmd() {
    auto command = std::make_unique<Command>("import [file name]", "process the indicated manifest file");
    command->args = ExactArgs(1);
    command->run = runImport;
    FlagSet& flags = command->flags();
    runcommon::addImportFlags(flags, verbose, logLevel, file, outputFile, errorFile);
    flags.boolVar(&kitInfo, "kit-info", "d", false, "includes the kit configuration detail in the output file");
    flags.stringArrayVar(&runValuesOw, "runValues", "r", {}, "overwrites any Run Value from the manifest key,value");
    flags.stringArrayVar(&settingsOw, "settings", "s", {}, "overwrites any Setting from the manifest key,value,lane");
    flags.stringVar(&runParamsFile, "runParamsFile", "x", "",
                    "uses the indicated file (json) to complete the RunParameters section");
    flags.stringVar(&preparationWorkflow, "preparationWorkflow", "p", "", "set's the preparation workflow");
    flags.stringVar(&kitConfiguration, "kitConfiguration", "k", "", "set's the kit configuration");
    flags.stringVar(&chemistryVersion, "chemistryVersion", "c", "", "set's the Chemistry Version");
    flags.boolVar(&lowDiversity, "lowDiversity", "z", false, "set's the low diversity option");
    flags.intVar(&i1Cycles, "i1Cycles", "i", -1, "set's I1 Cycles");
    flags.intVar(&i2Cycles, "i2Cycles", "j", -1, "set's I2 Cycles");
    flags.intVar(&r1Cycles, "r1Cycles", "m", -1, "set's R1 Cycles");
    flags.intVar(&r2Cycles, "r2Cycles", "n", -1, "set's R2 Cycles");
    return command;
}

} // namespace kestrel::cmd::sequencing
