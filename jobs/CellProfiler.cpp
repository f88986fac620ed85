/*
 * Measures cell images by running the external CellProfiler program as a child process and reading
 * back the spreadsheets it writes. The constructor looks for the programs and writes two project
 * files into a scratch directory, which the destructor deletes. A run makes a job directory below
 * it, writes a one-row input list of image paths, starts the child, turns its output into
 * statistics records and then deletes the job directory. That order matters, because both the
 * child and the parser read files inside the job directory. Runs only read the shared members, so
 * concurrent ones stay apart as long as their job directory names differ.
 */
#include "jobs/CellProfiler.h"

#include "cellprofiler/morphology_cpproj.h"
#include "cellprofiler/sizeshape_cpproj.h"
#include "common/haldenfiles/segmentation_mask_file.h"
#include "common/utils/file_utils.h"
#include "common/utils/logger.h"
#include "common/utils/process_utils.h"
#include "common/utils/time_utils.h"
#include "jobs/ProjectionImage.h"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

constexpr const char* DEFAULT_EXECUTABLE = "cellprofiler";
constexpr const char* TIMEOUT_UTILITY = "timeout";
constexpr const char* SCRATCH_DIRECTORY_NAME = "cellprofiler";
constexpr const char* SIZE_SHAPE_PIPELINE_NAME = "sizeshape.cpproj";
constexpr const char* MORPHOLOGY_PIPELINE_NAME = "morphology.cpproj";
constexpr const char* INPUT_LIST_NAME = "input.csv";
constexpr const char* OUTPUT_DIRECTORY_NAME = "output";
constexpr const char* TIMER_NAME = "cellprofiler";

std::filesystem::path absoluteCellMaskPath(const std::filesystem::path& inputDirectory, const std::string& well,
                                           const std::string& tile) {
    // getFilename takes the tile before the well, the reverse of this function's parameters. Both
    // are strings, so a swap would compile and give a wrong path. The result is made absolute
    // because another process reads it from the input list.
    return std::filesystem::absolute(
        lumora::SegmentationMaskFile::getFilename(inputDirectory, tile, well, lumora::SegmentationMaskFile::Cell));
}

// Whether `path` lies strictly below `root`, after resolving "." and "..".
bool liesBelow(const std::filesystem::path& root, const std::filesystem::path& path) {
    // weakly_canonical accepts paths whose last parts do not exist yet, as is the case before a
    // job directory is made, and follows symbolic links in the part that does exist.
    const std::filesystem::path relative =
        std::filesystem::weakly_canonical(path).lexically_relative(std::filesystem::weakly_canonical(root));
    // With root /tmp/cellprofiler, the path /tmp/cellprofiler/sizeshape/a gives sizeshape/a and
    // passes, the root itself gives "." and fails, and /tmp/x gives ../x and fails. The empty test
    // comes first because an empty path has no first element to dereference.
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// Writes the input list; its last line has no line feed. A failure throws
// the system's reason, which the caller words with the file's name.
void writeInputList(const std::filesystem::path& csvPath, const std::string& header, const std::string& row) {
    if (const auto failure = lumora::writeWholeFile(csvPath, header + '\n' + row)) {
        throw std::runtime_error(failure->reason());
    }
}

// Serves the debug log only: arguments are joined without quoting, so one that holds a space looks
// like two. The process itself is started from the vector.
std::string joinCommand(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        if (!text.empty()) {
            text += ' ';
        }
        text += arg;
    }
    return text;
}

} // namespace

// `enabled` ends up false when the program is not found or a project file cannot be written, and
// neither case throws. A missing timeout utility leaves it true. The run methods do not look at
// the flag.
CellProfiler::CellProfiler(const std::filesystem::path& executablePath, std::filesystem::path inputDir,
                           const std::filesystem::path& temporaryDirectory)
    : executable(executablePath.empty() ? std::filesystem::path(DEFAULT_EXECUTABLE) : executablePath),
      inputDirectory(std::move(inputDir)), scratchDirectory(temporaryDirectory / SCRATCH_DIRECTORY_NAME) {
    // Returning here leaves the scratch directory unmade and scratchDirectoryCreated false, so the
    // destructor deletes nothing.
    if (!checkCellProfilerExists(executable)) {
        enabled = false;
        lumora::Logger::warning(fmt::format("cellprofiler binary does not exist: {}", executable.string()));
        return;
    }
    if (!checkTimeoutUtilityExists()) {
        timeoutAvailable = false;
        lumora::Logger::warning("timeout utility does not exist, hanging cellprofiler jobs will not be terminated");
    }
    // A directory that already exists is accepted too. Since the destructor removes the whole
    // tree, runners alive at the same time need different temporary directories.
    std::filesystem::create_directories(scratchDirectory);
    scratchDirectoryCreated = true;
    // The second file is not attempted when the first one fails, and a single failure disables the
    // runner for both kinds of job.
    enabled = writeSizeShapePipelineFile() && writeMorphologyPipelineFile();
}

CellProfiler::~CellProfiler() {
    if (!scratchDirectoryCreated) {
        return;
    }
    // Destructors are noexcept by default, so an exception leaving this one would end the program;
    // a failed removal is therefore only logged.
    try {
        std::filesystem::remove_all(scratchDirectory);
    } catch (const std::exception& e) {
        lumora::Logger::warning(
            fmt::format("Failed to remove cellprofiler scratch space {}. {}", scratchDirectory.string(), e.what()));
    }
}

// A check that throws counts as "not found", so the constructor disables the runner instead of
// failing.
bool CellProfiler::checkCellProfilerExists(const std::filesystem::path& executable) {
    try {
        lumora::Logger::debug(fmt::format("Check cellprofiler exists: {}", executable.string()));
        return lumora::commandExists(executable.string());
    } catch (const std::exception& e) {
        lumora::Logger::warning(fmt::format("Unable to determine existence of cell profiler binary. {}", e.what()));
        return false;
    }
}

// An error here costs only the time limit: the constructor clears timeoutAvailable, and jobs then
// run without one.
bool CellProfiler::checkTimeoutUtilityExists() {
    try {
        lumora::Logger::debug(fmt::format("Check timeout utility exists: {}", TIMEOUT_UTILITY));
        return lumora::commandExists(TIMEOUT_UTILITY);
    } catch (const std::exception& e) {
        lumora::Logger::warning(fmt::format("Unable to determine existence of timeout utility. {}", e.what()));
        return false;
    }
}

namespace {

bool writePipelineFile(const std::filesystem::path& path, std::string_view contents) {
    // writeWholeFile hands back a failure object on error and an empty value on success, so the
    // condition is true when the write failed. The false returned here ends up in `enabled`.
    if (const auto failure = lumora::writeWholeFile(path, contents)) {
        lumora::Logger::warning(
            fmt::format("Unable to write cellprofiler pipeline file to {}. {}", path.string(), failure->reason()));
        return false;
    }
    return true;
}

} // namespace

bool CellProfiler::writeSizeShapePipelineFile() {
    // The path is kept in the member even if the write fails. The scratch directory has to exist
    // by now, which the constructor sees to.
    sizeShapePipelineFile = scratchDirectory / SIZE_SHAPE_PIPELINE_NAME;
    return writePipelineFile(sizeShapePipelineFile, sizeshape_cpproj);
}

bool CellProfiler::writeMorphologyPipelineFile() {
    morphologyPipelineFile = scratchDirectory / MORPHOLOGY_PIPELINE_NAME;
    return writePipelineFile(morphologyPipelineFile, morphology_cpproj);
}

// `relative` is built from tile, batch and target names, which may hold separators or dots. A tile
// named ../../x gives sizeshape/../../x, which resolves to a sibling of the scratch directory and
// throws before anything is created.
std::filesystem::path CellProfiler::jobDirectoryFor(const std::string& relative) const {
    std::filesystem::path jobDirectory = scratchDirectory / relative;
    if (!liesBelow(scratchDirectory, jobDirectory)) {
        throw std::runtime_error(fmt::format("cellprofiler job directory {} lies outside the scratch space {}",
                                             jobDirectory.string(), scratchDirectory.string()));
    }
    return jobDirectory;
}

// Failures, a refused path included, end as a warning, so that a record already read still reaches
// the caller. `kind` only words the message.
void CellProfiler::removeJobDirectory(const std::filesystem::path& jobDirectory, const char* kind) const {
    try {
        // Checked again here: remove_all must never reach outside the scratch space.
        if (!liesBelow(scratchDirectory, jobDirectory)) {
            throw std::runtime_error("it lies outside " + scratchDirectory.string());
        }
        std::filesystem::remove_all(jobDirectory);
    } catch (const std::exception& e) {
        lumora::Logger::warning(fmt::format("Failed to remove cellprofiler {} job scratch space {}. {}", kind,
                                            jobDirectory.string(), e.what()));
    }
}

std::shared_ptr<CellProfilerStats> CellProfiler::runCellProfilerSizeShape(const std::string& well,
                                                                          const std::string& tile) const {
    lumora::Logger::info(fmt::format("Cell profiler size-shape job start {}", tile));
    std::shared_ptr<CellProfilerStats> result;

    // The tile alone names the directory, so at most one size-shape job per tile may run at a
    // time.
    const std::filesystem::path jobDirectory = jobDirectoryFor(fmt::format("sizeshape/{}", tile));
    const std::filesystem::path outputDirectory = jobDirectory / OUTPUT_DIRECTORY_NAME;
    // create_directories also makes the missing sizeshape parent, while create_directory makes a
    // single level and so has to come second.
    std::filesystem::create_directories(jobDirectory);
    std::filesystem::create_directory(outputDirectory);

    // Without an input list no process is started and the caller gets null. The job directory then
    // stays until the destructor clears the scratch space.
    if (!writeSizeShapeInputCSV(jobDirectory, well, tile)) {
        return result;
    }

    lumora::Stopwatch timer;
    timer.start(TIMER_NAME);
    const bool ok = runCellProfiler(jobDirectory, outputDirectory, sizeShapePipelineFile);
    timer.stop(TIMER_NAME);

    if (ok) {
        lumora::Logger::info(fmt::format("Cell profiler size-shape process returned after {} {}",
                                         timer.durationString(TIMER_NAME), tile));
        // A spreadsheet that cannot be read ends the run: the cell table
        // would otherwise lack the size-shape columns for this tile only.
        result = std::make_shared<CellProfilerStats>(CellProfilerStats::SizeShape::getFilename(outputDirectory),
                                                     CellProfilerStats::Mode::SizeShape, tile, "", "");
    }
    // Comes after the record is built, because that reads the spreadsheet from this directory. It
    // is also reached after a failed run, with `result` still null.
    removeJobDirectory(jobDirectory, "size-shape");
    return result;
}

std::pair<std::shared_ptr<CellProfilerStats>, std::shared_ptr<CellProfilerStats>> CellProfiler::
    runCellProfilerMorphology(const std::string& well, const std::string& tile, const std::string& batch,
                              const std::string& target) const {
    lumora::Logger::info(fmt::format("Cell profiler morphology job start {} {} {}", tile, batch, target));
    std::pair<std::shared_ptr<CellProfilerStats>, std::shared_ptr<CellProfilerStats>> result;

    // Tile T1, batch B and target X give morphology/T1_B_X. Batch and target are part of the name
    // because several of them can be measured for one tile at once.
    const std::filesystem::path jobDirectory = jobDirectoryFor(fmt::format("morphology/{}_{}_{}", tile, batch, target));
    const std::filesystem::path outputDirectory = jobDirectory / OUTPUT_DIRECTORY_NAME;
    std::filesystem::create_directories(jobDirectory);
    std::filesystem::create_directory(outputDirectory);

    if (!writeMorphologyInputCSV(jobDirectory, well, tile, batch, target)) {
        return result;
    }

    lumora::Stopwatch timer;
    timer.start(TIMER_NAME);
    const bool ok = runCellProfiler(jobDirectory, outputDirectory, morphologyPipelineFile);
    timer.stop(TIMER_NAME);

    if (ok) {
        lumora::Logger::info(fmt::format("Cell profiler morphology process returned after {} {} {} {}",
                                         timer.durationString(TIMER_NAME), tile, batch, target));
        // The records are assigned one by one: if the second spreadsheet cannot be parsed, the
        // first record is still returned; if the first cannot, the second is not tried and both
        // stay null.
        try {
            result.first =
                std::make_shared<CellProfilerStats>(CellProfilerStats::Morphology::getFilename(outputDirectory),
                                                    CellProfilerStats::Mode::Morphology, tile, batch, target);
            result.second =
                std::make_shared<CellProfilerStats>(CellProfilerStats::MorphologyMinRes::getFilename(outputDirectory),
                                                    CellProfilerStats::Mode::MorphologyMinRes, tile, batch, target);
        } catch (const std::exception& e) {
            lumora::Logger::warning(fmt::format("Unable to parse cellprofiler morphology outputs. {}", e.what()));
        }
    }
    removeJobDirectory(jobDirectory, "morphology");
    return result;
}

bool CellProfiler::writeSizeShapeInputCSV(const std::filesystem::path& jobDirectory, const std::string& well,
                                          const std::string& tile) const {
    const std::filesystem::path csvPath = jobDirectory / INPUT_LIST_NAME;
    const std::filesystem::path maskPath = absoluteCellMaskPath(inputDirectory, well, tile);
    // Tested before the launch, so that a missing mask is reported with its tile and path and
    // costs no child process.
    if (!std::filesystem::exists(maskPath)) {
        lumora::Logger::warning(fmt::format(
            "Skipping cellprofiler size-shape job {} due to missing segmentation mask {}", tile, maskPath.string()));
        return false;
    }
    // writeInputList throws only the system's reason; the handler below adds the list's path and
    // returns false, so a failed write skips just this job.
    try {
        writeInputList(csvPath, "Image_FileName_CellularMask", maskPath.string());
        return true;
    } catch (const std::exception& e) {
        lumora::Logger::warning(fmt::format("Failed to write input csv for cellprofiler size-shape job {}. {}",
                                            csvPath.string(), e.what()));
        return false;
    }
}

bool CellProfiler::writeMorphologyInputCSV(const std::filesystem::path& jobDirectory, const std::string& well,
                                           const std::string& tile, const std::string& batch,
                                           const std::string& target) const {
    const std::filesystem::path csvPath = jobDirectory / INPUT_LIST_NAME;
    const std::filesystem::path maskPath = absoluteCellMaskPath(inputDirectory, well, tile);
    if (!std::filesystem::exists(maskPath)) {
        lumora::Logger::warning(
            fmt::format("Skipping cellprofiler morphology job {} {} {} due to missing segmentation mask {}", tile,
                        batch, target, maskPath.string()));
        return false;
    }
    // Here the well comes before the tile, unlike in SegmentationMaskFile::getFilename.
    const std::filesystem::path projectionPath =
        std::filesystem::absolute(ProjectionImage::getFilename(inputDirectory, well, tile, batch, target));
    if (!std::filesystem::exists(projectionPath)) {
        lumora::Logger::warning(
            fmt::format("Skipping cellprofiler morphology job {} {} {} due to missing projection image {}", tile, batch,
                        target, projectionPath.string()));
        return false;
    }
    try {
        // The paths in the row must keep the order of the header's columns: the mask first, then
        // the projection.
        writeInputList(csvPath, "Image_FileName_CellularMask,Image_FileName_MorphologyTarget",
                       maskPath.string() + "," + projectionPath.string());
        return true;
    } catch (const std::exception& e) {
        lumora::Logger::warning(fmt::format("Failed to write input csv for cellprofiler morphology job {}. {}",
                                            csvPath.string(), e.what()));
        return false;
    }
}

// A failed start, a signal, a timeout and a nonzero exit status all become a warning and false, so
// a failing child costs its own job's records and does not stop the run.
bool CellProfiler::runCellProfiler(const std::filesystem::path& jobDirectory,
                                   const std::filesystem::path& outputDirectory,
                                   const std::filesystem::path& pipelineFile) const {
    // -r starts the pipeline at once and -c does so without the graphical interface. -L sets the
    // log level, -i and -o the default input and output folders, and -p the project file; each of
    // these four must be directly followed by its value.
    std::vector<std::string> command = {executable.string(),
                                        "-L",
                                        "ERROR",
                                        "-r",
                                        "-c",
                                        "-i",
                                        jobDirectory.string(),
                                        "-o",
                                        outputDirectory.string(),
                                        "-p",
                                        pipelineFile.string()};
    if (timeoutAvailable) {
        // Goes in front, so that `timeout` is the program started and CellProfiler is its
        // argument: timeout 30m cellprofiler -L ERROR and so on, 13 elements instead of 11.
        command.insert(command.begin(), {TIMEOUT_UTILITY, TIMEOUT});
    }
    lumora::Logger::debug(fmt::format("cellprofiler cmd: {}", joinCommand(command)));
    try {
        // CellProfiler's standard output is not read by anyone: it goes to
        // /dev/null rather than a pipe that could fill and stall it. Its
        // standard error stays the program's, so that its errors are seen.
        lumora::ProcessOptions options;
        options.output = lumora::ChildOutput::Discard;
        const lumora::ProcessResult result = lumora::runProcess(command, options);
        // Tested first, because the other fields describe a process that did start. Throwing lets
        // the handler below log the reason together with the job directory.
        if (!result.startError.empty()) {
            throw std::runtime_error(result.startError);
        }
        // A process ended by a signal has no exit status of its own, so this is settled before
        // exitStatus is read.
        if (result.signaled) {
            lumora::Logger::warning("cellprofiler child process did not exit normally");
            return false;
        }
        // Must precede the general nonzero test, which 124 would also match, reporting a timeout
        // as an ordinary exit code.
        if (result.exitStatus == TIMEOUT_EXIT_STATUS) {
            lumora::Logger::warning(fmt::format("cellprofiler timeout ({})", TIMEOUT));
            return false;
        }
        if (result.exitStatus != 0) {
            lumora::Logger::warning(fmt::format("cellprofiler exited with nonzero return code {}", result.exitStatus));
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        lumora::Logger::warning(fmt::format("cellprofiler failed for input {}. {}", jobDirectory.string(), e.what()));
        return false;
    }
}
