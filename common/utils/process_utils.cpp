#include "common/utils/process_utils.h"

#include "common/utils/RunStop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

extern char** environ;

namespace lumora {

namespace {

constexpr int EXIT_STATUS_NOT_STARTED = 127; // what a shell reports for a missing command
constexpr size_t READ_CHUNK_SIZE = 64 * 1024;

// The children started and not yet reaped, each the leader of its own
// process group. A child is added under the mutex while it is started and
// removed under it before it is reaped, so that a group is never signalled
// after its leader's number may have been given to another process.
class ChildRegistry {
public:
    static ChildRegistry& instance() {
        static ChildRegistry registry;
        return registry;
    }

    std::mutex mutex;
    std::set<pid_t> running;
    bool refusing = false;
    std::string temporaryDirectory;
};

constexpr const char* REFUSED_WHILE_STOPPING = "not started: the run is stopping";

// Waits for the child to end without reaping it, unless `block` is false and
// it has not ended. Returns whether it has ended (or cannot be waited for).
bool waitWithoutReaping(pid_t pid, bool block) {
    siginfo_t info{};
    const int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, flags) != 0) {
        if (errno != EINTR) {
            return true; // the waitpid that follows reports the reason
        }
    }
    return info.si_pid != 0;
}

void forgetChild(pid_t pid) {
    ChildRegistry& registry = ChildRegistry::instance();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.running.erase(pid);
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> buildEnvironment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::map<std::string, std::string> overrides(extra.begin(), extra.end());
    {
        ChildRegistry& registry = ChildRegistry::instance();
        const std::lock_guard<std::mutex> lock(registry.mutex);
        if (!registry.temporaryDirectory.empty()) {
            overrides.emplace("TMPDIR", registry.temporaryDirectory); // the child's own options win
        }
    }
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (overrides.count(name) == 0) {
            result.push_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        result.push_back(name + "=" + value);
    }
    return result;
}

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // a full disk or closed console must not stop the child's reaping
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    posix_spawn_file_actions_t* get() { return &actions; }

private:
    posix_spawn_file_actions_t actions;
};

// A process group of the child's own, so that a stop reaches the tools it
// starts in turn; the default action for every signal the program blocks or
// handles, and nothing blocked, whatever the starting thread's mask.
class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t defaults;
        sigfillset(&defaults);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    const posix_spawnattr_t* get() const { return &attributes; }

private:
    posix_spawnattr_t attributes;
};

} // namespace

std::string ProcessResult::describe() const {
    if (!startError.empty()) {
        return startError;
    }
    if (signaled) {
        return "killed by signal " + std::to_string(exitStatus - SIGNAL_EXIT_OFFSET);
    }
    return "exit status " + std::to_string(exitStatus);
}

ChildProcess::ChildProcess(const std::vector<std::string>& args, const ProcessOptions& opts)
    : ChildProcess(args, opts, PipeEnds{}) {}

ChildProcess::ChildProcess(const std::vector<std::string>& args, const ProcessOptions& opts, PipeEnds ends)
    : options(opts) {
    if (ends.output >= 0) {
        options.output = ChildOutput::Inherit; // replaced by the pipe below
        options.alsoCapture = false;
    }
    if (args.empty()) {
        throw std::invalid_argument("No command to run");
    }
    const std::string executable = findExecutable(args[0]);
    if (executable.empty()) {
        reaped = true;
        result.exitStatus = EXIT_STATUS_NOT_STARTED;
        result.startError = "command not found: " + args[0];
        return;
    }

    SpawnActions actions;
    if (ends.input >= 0) {
        posix_spawn_file_actions_adddup2(actions.get(), ends.input, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (ends.output >= 0) {
        posix_spawn_file_actions_adddup2(actions.get(), ends.output, STDOUT_FILENO);
    }

    const bool piped = options.output == ChildOutput::Capture || options.output == ChildOutput::Tee ||
                       (options.output == ChildOutput::File && options.alsoCapture);
    int pipeFds[2] = {-1, -1};
    if (piped) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("Failed to create a pipe: ") + std::strerror(errno));
        }
        posix_spawn_file_actions_adddup2(actions.get(), pipeFds[1], STDOUT_FILENO);
        if (options.output != ChildOutput::Capture || options.alsoCapture) {
            const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.appendOutputFile ? O_APPEND : O_TRUNC);
            if (options.output != ChildOutput::Capture) {
                teeFileFd = ::open(options.outputFile.c_str(), flags, 0644);
                if (teeFileFd < 0) {
                    const std::string reason = std::strerror(errno);
                    ::close(pipeFds[0]);
                    ::close(pipeFds[1]);
                    throw std::runtime_error("Failed to open " + options.outputFile.string() + ": " + reason);
                }
            }
        }
    } else if (options.output == ChildOutput::Discard) {
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    } else if (options.output == ChildOutput::File) {
        const int flags = O_WRONLY | O_CREAT | (options.appendOutputFile ? O_APPEND : O_TRUNC);
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, options.outputFile.c_str(), flags, 0644);
    }
    if (options.mergeStderr) {
        posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
    } else if (options.discardStderr) {
        posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else if (!options.errorFile.empty()) {
        posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, options.errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory.c_str());
    }

    std::vector<char*> argv;
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const std::vector<std::string> environment = buildEnvironment(options.environment);
    std::vector<char*> envp;
    for (const auto& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    const SpawnAttributes attributes;
    int rc = 0;
    bool refused = false;
    {
        ChildRegistry& registry = ChildRegistry::instance();
        const std::lock_guard<std::mutex> lock(registry.mutex);
        if (registry.refusing) {
            refused = true;
        } else {
            rc = posix_spawn(&childPid, executable.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
            if (rc == 0) {
                registry.running.insert(childPid);
            }
        }
    }
    if (piped) {
        ::close(pipeFds[1]);
        pipeReadFd = pipeFds[0];
    }
    if (rc != 0 || refused) {
        if (pipeReadFd >= 0) {
            ::close(pipeReadFd);
            pipeReadFd = -1;
        }
        if (teeFileFd >= 0) {
            ::close(teeFileFd);
            teeFileFd = -1;
        }
        childPid = -1;
        reaped = true;
        result.exitStatus = EXIT_STATUS_NOT_STARTED;
        result.startError = refused ? REFUSED_WHILE_STOPPING : "failed to start " + args[0] + ": " + std::strerror(rc);
    }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : options(std::move(other.options)), childPid(other.childPid), pipeReadFd(other.pipeReadFd),
      teeFileFd(other.teeFileFd), reaped(other.reaped), result(std::move(other.result)) {
    other.childPid = -1;
    other.pipeReadFd = -1;
    other.teeFileFd = -1;
    other.reaped = true;
}

ChildProcess::~ChildProcess() {
    if (!reaped && childPid > 0) {
        // An abandoned child is stopped, with whatever it started, and reaped
        // so that none outlives its owner.
        ::kill(-childPid, SIGKILL);
        waitWithoutReaping(childPid, true);
        forgetChild(childPid);
        int status = 0;
        while (::waitpid(childPid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (pipeReadFd >= 0) {
        ::close(pipeReadFd);
    }
    if (teeFileFd >= 0) {
        ::close(teeFileFd);
    }
}

ProcessResult ChildProcess::finish(int status) {
    reaped = true;
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signaled = true;
        result.exitStatus = SIGNAL_EXIT_OFFSET + WTERMSIG(status);
    }
    return result;
}

std::optional<ProcessResult> ChildProcess::poll() {
    if (reaped) {
        return result;
    }
    if (pipeReadFd >= 0) {
        throw std::logic_error("poll() on a child whose output is piped");
    }
    if (!waitWithoutReaping(childPid, false)) {
        return std::nullopt;
    }
    return reap();
}

ProcessResult ChildProcess::wait() {
    if (reaped) {
        return result;
    }
    if (pipeReadFd >= 0) {
        const bool keep = options.output == ChildOutput::Capture || options.alsoCapture;
        std::vector<char> buffer(READ_CHUNK_SIZE);
        while (true) {
            const ssize_t count = ::read(pipeReadFd, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            const size_t size = static_cast<size_t>(count);
            if (keep) {
                result.output.append(buffer.data(), size);
            }
            if (options.output == ChildOutput::Tee) {
                std::cout.write(buffer.data(), static_cast<std::streamsize>(size));
                std::cout.flush();
            }
            if (teeFileFd >= 0) {
                writeAll(teeFileFd, buffer.data(), size);
            }
        }
        ::close(pipeReadFd);
        pipeReadFd = -1;
    }
    if (teeFileFd >= 0) {
        ::close(teeFileFd);
        teeFileFd = -1;
    }
    waitWithoutReaping(childPid, true);
    return reap();
}

ProcessResult ChildProcess::reap() {
    forgetChild(childPid);
    int status = 0;
    while (::waitpid(childPid, &status, 0) < 0) {
        if (errno != EINTR) {
            reaped = true;
            result.exitStatus = EXIT_STATUS_NOT_STARTED;
            result.startError = std::string("failed to wait for child: ") + std::strerror(errno);
            return result;
        }
    }
    return finish(status);
}

ProcessResult runProcess(const std::vector<std::string>& args, const ProcessOptions& options) {
    ChildProcess child(args, options);
    return child.wait();
}

std::vector<ProcessResult> runPipeline(const std::vector<PipelineStage>& stages) {
    // Both ends are close-on-exec, so that only the two stages a pipe joins
    // hold it (their copies on standard input and output survive exec): a
    // child started at the same time by another thread must not keep a
    // reader waiting for an end of input that never comes.
    std::vector<std::unique_ptr<ChildProcess>> children;
    int input = -1;
    for (size_t i = 0; i < stages.size(); ++i) {
        int pipeFds[2] = {-1, -1};
        const bool last = i + 1 == stages.size();
        if (!last && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
            const std::string reason = std::strerror(errno);
            if (input >= 0) {
                ::close(input);
            }
            throw std::runtime_error("Failed to create a pipe: " + reason); // started stages are stopped
        }
        try {
            children.push_back(std::unique_ptr<ChildProcess>(
                new ChildProcess(stages[i].args, stages[i].options, ChildProcess::PipeEnds{input, pipeFds[1]})));
        } catch (...) {
            for (const int fd : {input, pipeFds[0], pipeFds[1]}) {
                if (fd >= 0) {
                    ::close(fd);
                }
            }
            throw;
        }
        // The parent keeps no end, so that each stage sees the end of its
        // input when the one before it ends, and a writer whose reader has
        // gone gets SIGPIPE.
        if (input >= 0) {
            ::close(input);
        }
        if (pipeFds[1] >= 0) {
            ::close(pipeFds[1]);
        }
        input = pipeFds[0];
    }
    // The last stage first: its own output may go through a pipe that only
    // wait() reads, and the stages before it cannot end while it is stalled.
    std::vector<ProcessResult> results(children.size());
    for (size_t i = children.size(); i-- > 0;) {
        results[i] = children[i]->wait();
    }
    return results;
}

size_t signalChildProcesses(int signal) {
    ChildRegistry& registry = ChildRegistry::instance();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.refusing = true;
    for (const pid_t pid : registry.running) {
        ::kill(-pid, signal);
    }
    return registry.running.size();
}

size_t runningChildProcesses() {
    ChildRegistry& registry = ChildRegistry::instance();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.running.size();
}

void setChildTemporaryDirectory(const std::filesystem::path& directory) {
    ChildRegistry& registry = ChildRegistry::instance();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.temporaryDirectory = directory.string();
}

std::string findExecutable(const std::string& cmd) {
    if (cmd.empty()) {
        return "";
    }
    if (cmd.find('/') != std::string::npos) {
        return isExecutableFile(cmd) ? cmd : "";
    }
    const char* pathVariable = std::getenv("PATH");
    const std::string searchPath = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    size_t begin = 0;
    while (begin <= searchPath.size()) {
        size_t end = searchPath.find(':', begin);
        if (end == std::string::npos) {
            end = searchPath.size();
        }
        std::string directory = searchPath.substr(begin, end - begin);
        if (directory.empty()) {
            directory = ".";
        }
        const std::string candidate = directory + "/" + cmd;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
        begin = end + 1;
    }
    return "";
}

bool commandExists(const std::string& cmd) {
    return !findExecutable(cmd).empty();
}

std::string runAndCaptureStdout(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.output = ChildOutput::Capture;
    return runProcess(args, options).output;
}

} // namespace lumora
