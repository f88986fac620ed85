#include "manifest-tool/cmd/runcommon/command_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "manifest-tool/cmd/runcommon/write_error_file.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/runcommon/util/system_error.h"

namespace kestrel::cmd::runcommon {

namespace {

using kestrel::runcommon::LEVEL_DEBUG;
using kestrel::runcommon::Log;

constexpr mode_t EXPORT_FILE_MODE = 0666;

} // namespace

errors::Error printedError(const std::string& message) {
    Log(kestrel::runcommon::LEVEL_ERROR, message);
    return errors::Error{message};
}

void applyLogOptions(const std::string& logLevel, bool verbose) {
    kestrel::runcommon::GLevel = kestrel::runcommon::GetLogLevel(logLevel);
    kestrel::runcommon::Verbose = verbose;
}

kestrel::runcommon::Issues runParametersFileIssues(const std::string& cause) {
    kestrel::runcommon::Issues issues;
    issues.Errors = std::vector<kestrel::runcommon::Issue>{kestrel::runcommon::makeIssue(
        kestrel::runcommon::ISSUE_ERROR, std::nullopt,
        errors::wrap("Error reading run parameters file ", errors::Error{cause}).message)};
    return issues;
}

errors::MaybeError writeOutputFile(const std::string& path, const std::string& encoded, unsigned mode,
                                   bool writeOutput) {
    if (writeOutput) {
        if (errors::MaybeError error = writeFile(path, encoded, mode)) {
            return errors::wrap("An error ocurred writing the file", *error);
        }
        Log(LEVEL_DEBUG, fmt::format("output file created: {}", path));
    }
    Log(LEVEL_DEBUG, "file successfully processed");
    return std::nullopt;
}

errors::MaybeError writeExportFile(const std::string& path, const std::string& text) {
    bool createFailed = false;
    if (errors::MaybeError error = writeFile(path, text, EXPORT_FILE_MODE, &createFailed)) {
        if (createFailed) {
            return printedError(errors::wrap("Cannot create manifest file", *error).message);
        }
        return printedError(errors::wrap("Cannot write to file ", *error).message);
    }
    Log(LEVEL_DEBUG, fmt::format("output file created: {}", path));
    return std::nullopt;
}

std::unique_ptr<Command> newExportCommand(RunFunction run, std::string& outputFile, bool& verbose,
                                          std::string& logLevel) {
    auto command = std::make_unique<Command>("export [file name]", "recreates the manifest file from json file");
    command->args = ExactArgs(1);
    command->run = std::move(run);
    FlagSet& flags = command->flags();
    flags.stringVar(&outputFile, "output", "o", "", "indicates output file for the manifest");
    flags.boolVar(&verbose, "verbose", "v", false, "prints detail process steps and errors");
    flags.stringVar(&logLevel, "logLevel", "l", "debug", "set's the console output level between debug/error/quiet");
    return command;
}

void addFileOutputFlags(FlagSet& flags, bool& verbose, std::string& logLevel, bool& writeOutput,
                        std::string& outputFile, const std::string& defaultOutputFile) {
    flags.boolVar(&verbose, "verbose", "v", false, "prints detail process steps and errors");
    flags.stringVar(&logLevel, "logLevel", "l", "debug", "set's the console output level between debug/error/quiet");
    flags.boolVar(&writeOutput, "file", "f", true,
                  "if false process and validates the file but won't write the file, errors and manifest will be "
                  "shown in the console");
    flags.stringVar(&outputFile, "output", "o", defaultOutputFile, "indicates output file for the manifest");
}

void addImportFlags(FlagSet& flags, bool& verbose, std::string& logLevel, bool& writeOutput, std::string& outputFile,
                    std::string& errorFile) {
    addFileOutputFlags(flags, verbose, logLevel, writeOutput, outputFile, "");
    flags.stringVar(&errorFile, "errorFile", "e", "errors.json",
                    "overrides the default name of the warnings and errors file");
}

} // namespace kestrel::cmd::runcommon
