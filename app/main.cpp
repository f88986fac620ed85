#include "app/MultiQCWrapper.h"
#include "app/OptionsParser.h"
#include "app/StatisticsStage.h"
#include "app/VizScript.h"
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/utils/RunStop.h"
#include "common/utils/SignalWatcher.h"
#include "common/utils/errors.h"
#include "common/utils/logger.h"
#include "common/utils/malloc_settings.h"
#include "common/utils/process_utils.h"
#include "run/FilesystemManager.h"
#include "run/RunSettings.h"

#include <fmt/format.h>

#include <exception>
#include <iostream>
#include <memory>
#include <optional>

namespace {

// The long-lived objects of one run, in the order they are made. Released in
// reverse order on both ways out, so that the workspace goes last and its
// release removes the private temporary directory after everything that
// might still write there.
struct PipelineRun {
    std::shared_ptr<FilesystemManager> workspace;
    std::optional<lumora::LoggerResource> logger;
    std::shared_ptr<const lumora::SpatialRunParameters> runParameters;
    std::shared_ptr<const lumora::Panel> panel;
    std::shared_ptr<RunSettings> runSettings;

    void release() {
        runSettings.reset();
        panel.reset();
        runParameters.reset();
        // The installed default logger keeps its own handle, so later
        // messages still reach the console and the log file.
        logger.reset();
        workspace.reset();
    }
};

// Each step begins only while no signal has interrupted the run: a step under
// way when one comes is stopped through its child tools, or finishes.
void runPipeline(PipelineRun& run, const std::shared_ptr<const OptionsParser>& options, lumora::RunStop& stop, int argc,
                 char** argv) {
    run.workspace = std::make_shared<FilesystemManager>(options);
    // The tools' scratch files go where the run's own go, and are removed with them.
    lumora::setChildTemporaryDirectory(run.workspace->tmpDirectory);
    run.workspace->removeExistingOutput();
    // Before the log is opened in it, so that an output directory that cannot
    // be made is refused with the system's reason.
    run.workspace->initOutputDirectory();

    const int level = lumora::Logger::Level::getLogLevelFromString(options->logLevel);
    run.logger.emplace(run.workspace->logFile, level);
    run.logger->setGlobalLogger();
    options->logCLIOptions(argc, argv);

    run.workspace->downloadConfigFiles();
    stop.throwIfInterrupted();
    run.workspace->copyConfigFilesToOutputDir();

    const auto& outputDirectory = run.workspace->outputDirectory;
    try {
        run.runParameters = std::make_shared<const lumora::SpatialRunParameters>(outputDirectory);
        run.panel = std::make_shared<const lumora::Panel>(outputDirectory, run.runParameters);

        run.runSettings = std::make_shared<RunSettings>(run.panel, run.runParameters, options, run.workspace);
        run.runSettings->loadRunManifest();
        run.runSettings->loadTCAManifest();
    } catch (const lumora::InvalidFileError& e) {
        // Read from the copies in the output directory; the user fixes the file they gave.
        throw lumora::InvalidFileError(run.workspace->namingGivenFiles(e.what()));
    }
    if (run.runSettings->hasOpsBatches) {
        run.workspace->createOpsLogDirectories();
    }

    stop.throwIfInterrupted();
    run.workspace->downloadRemoteRun(run.runSettings->tiles, !options->tileRegex.empty());
    stop.throwIfInterrupted();
    run.workspace->copySegmentationToOutputDir(run.runSettings->tiles, run.runParameters);

    if (!options->visualizationOnly) {
        stop.throwIfInterrupted();
        StatisticsStage(options, run.workspace, run.runSettings, stop).run();
    }

    const auto logsDirectory = run.workspace->logFile.parent_path();
    if (options->visualization || options->visualizationOnly) {
        stop.throwIfInterrupted();
        const VizScript viz(run.workspace->inputDirectory, outputDirectory, run.workspace->tmpDirectory, logsDirectory);
        viz.generateViz(options->visualizationOnly, options->numThreads, options->python);
    }
    if (!options->skipHtmlReport) {
        stop.throwIfInterrupted();
        MultiQCWrapper(outputDirectory, outputDirectory, logsDirectory).runMultiQc();
    }

    stop.throwIfInterrupted();
    run.workspace->uploadRemoteOutput();
    lumora::Logger::info("Analysis completed successfully.");
    const auto& written =
        run.workspace->outputIsRemote ? run.workspace->remoteOutputDirectory : run.workspace->outputDirectory;
    lumora::Logger::info(fmt::format("Output written to {}", written.string()));
    run.workspace->uploadLogFile();
}

// The exit status of a run that ended through `failure`, which is logged: an
// interrupted run says by which signal, whatever failed on the way out.
int reportFailure(const std::exception& failure, const lumora::RunStop& stop) {
    const int signal = stop.interruptedBy();
    if (signal == 0) {
        lumora::Logger::error(failure.what());
        return 1;
    }
    const lumora::RunInterrupted interrupted(signal);
    if (dynamic_cast<const lumora::RunInterrupted*>(&failure) == nullptr) {
        lumora::Logger::warning(failure.what());
    }
    lumora::Logger::error(interrupted.what());
    return interrupted.exitStatus();
}

} // namespace

int main(int argc, char** argv) {
    lumora::keepFreedMemoryForReuse();
    // Before any thread starts, so that every thread inherits the mask and
    // only the signal watcher takes the signals.
    lumora::SignalWatcher::blockStopSignals();
    auto options = std::make_shared<OptionsParser>();
    try {
        options->ParseOptions(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    if (!options->run) {
        return 0;
    }

    lumora::RunStop stop;
    std::optional<lumora::SignalWatcher> signalWatcher;
    PipelineRun run;
    try {
        signalWatcher.emplace(stop);
        runPipeline(run, options, stop, argc, argv);
        run.release();
        // A signal that came after the last step: the outputs are complete,
        // but the run still reports that it was interrupted.
        stop.throwIfInterrupted();
    } catch (const std::exception& e) {
        run.release();
        return reportFailure(e, stop);
    }
    return 0;
}
