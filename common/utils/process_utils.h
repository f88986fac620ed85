#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumora {

// Every child process of the program is started here, from an argument
// vector and never through a shell, so that paths and names taken from run
// files reach the tool unchanged. Each child leads a process group of its
// own, starts with the default signal dispositions and an empty signal mask,
// and is known to this file until it is reaped, so that a run that is
// stopped by a signal stops every tool it started, and their children too
// (signalChildProcesses).

// Where a child's standard output goes. Standard error goes to the same place
// when `mergeStderr` is set, else it is inherited (or discarded).
enum class ChildOutput {
    Inherit, // the program's own standard output
    Discard, // /dev/null
    File,    // `outputFile`, truncated or appended
    Capture, // returned in ProcessResult::output
    Tee,     // copied to the program's standard output and to `outputFile`
};

struct ProcessOptions {
    ChildOutput output = ChildOutput::Inherit;
    bool mergeStderr = false;
    bool discardStderr = false;
    std::filesystem::path outputFile;
    bool appendOutputFile = false;
    // Standard error to this file (created or truncated) when neither merged
    // nor discarded.
    std::filesystem::path errorFile;
    // Also keep what a Tee or File child wrote (for callers that parse it).
    bool alsoCapture = false;
    std::filesystem::path workingDirectory;
    // Variables added to (or replacing those of) the program's environment.
    std::vector<std::pair<std::string, std::string>> environment;
};

struct ProcessResult {
    int exitStatus = 0; // the child's exit status; 128 + signal when killed
    bool signaled = false;
    std::string output;     // captured standard output (and error when merged)
    std::string startError; // set when the child could not be started (status 127)

    bool success() const { return exitStatus == 0 && !signaled && startError.empty(); }
    // "exit status 3", "killed by signal 9" or the start error.
    std::string describe() const;
};

// One stage of a pipeline (runPipeline).
struct PipelineStage {
    std::vector<std::string> args;
    ProcessOptions options;
};

// A started child. Output that goes to a pipe (Capture, Tee) is read by wait().
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& args, const ProcessOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) = delete;

    // Non-blocking: the result once the child has ended. Only for children
    // whose output does not go through a pipe.
    std::optional<ProcessResult> poll();
    // Reads any piped output to its end, then reaps the child.
    ProcessResult wait();
    pid_t pid() const { return childPid; }

private:
    // The child's standard input and output when they are ends of a pipe
    // between two children; -1 for the usual /dev/null and `options.output`.
    struct PipeEnds {
        int input = -1;
        int output = -1;
    };
    ChildProcess(const std::vector<std::string>& args, const ProcessOptions& options, PipeEnds ends);
    friend std::vector<ProcessResult> runPipeline(const std::vector<PipelineStage>& stages);

    // Forgets and reaps the child, which has ended.
    ProcessResult reap();
    ProcessResult finish(int status);

    ProcessOptions options;
    pid_t childPid = -1;
    int pipeReadFd = -1;
    int teeFileFd = -1;
    bool reaped = false;
    ProcessResult result;
};

// The program's children, while a run stops on a signal. These are
// process-wide because signals are: the one thread that takes the signals
// calls them.
//
// Sends `signal` to the process group of every child not yet reaped, and from
// then on starts no child: one that would be started fails with "not started:
// the run is stopping". Returns how many groups were signalled.
size_t signalChildProcesses(int signal);
// The children started and not yet reaped.
size_t runningChildProcesses();

// TMPDIR for every child started from now on, unless its own options set
// one: the run's private temporary directory, which the run removes, so that
// a tool stopped before it could clean up leaves nothing behind.
void setChildTemporaryDirectory(const std::filesystem::path& directory);

// Starts the child and waits for it.
ProcessResult runProcess(const std::vector<std::string>& args, const ProcessOptions& options = {});

// Runs the stages side by side, each one's standard output joined by a pipe
// to the next one's standard input, as a shell pipeline does; the first reads
// /dev/null and only the last stage's `output` applies. Waits for every stage
// and returns every stage's result, in stage order, so that a failure early
// in the pipeline is not hidden by a later stage that succeeded on what it got.
std::vector<ProcessResult> runPipeline(const std::vector<PipelineStage>& stages);

// The full path of an executable: `cmd` itself when it holds a "/", else the
// first match on PATH. Empty when there is none.
std::string findExecutable(const std::string& cmd);

// Whether the command can be run (an executable path, or a name found on PATH).
bool commandExists(const std::string& cmd);

// What the command wrote to standard output; its exit status is not examined.
std::string runAndCaptureStdout(const std::vector<std::string>& args);

} // namespace lumora
