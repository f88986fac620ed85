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
// files reach the tool unchanged.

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
    // Also keep what a Tee or File child wrote (for callers that parse it).
    bool alsoCapture = false;
    std::filesystem::path workingDirectory;
    // Variables added to (or replacing those of) the program's environment.
    std::vector<std::pair<std::string, std::string>> environment;
};

struct ProcessResult {
    int exitStatus = 0;    // the child's exit status; 128 + signal when killed
    bool signaled = false;
    std::string output;    // captured standard output (and error when merged)
    std::string startError; // set when the child could not be started (status 127)

    bool success() const { return exitStatus == 0 && !signaled && startError.empty(); }
    // "exit status 3", "killed by signal 9" or the start error.
    std::string describe() const;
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
    ProcessResult finish(int status);

    ProcessOptions options;
    pid_t childPid = -1;
    int pipeReadFd = -1;
    int teeFileFd = -1;
    bool reaped = false;
    ProcessResult result;
};

// Starts the child and waits for it.
ProcessResult runProcess(const std::vector<std::string>& args, const ProcessOptions& options = {});

// The full path of an executable: `cmd` itself when it holds a "/", else the
// first match on PATH. Empty when there is none.
std::string findExecutable(const std::string& cmd);

// Whether the command can be run (an executable path, or a name found on PATH).
bool commandExists(const std::string& cmd);

// What the command wrote to standard output; its exit status is not examined.
std::string runAndCaptureStdout(const std::vector<std::string>& args);

} // namespace lumora
