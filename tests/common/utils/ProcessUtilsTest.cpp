#include "common/utils/process_utils.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

using namespace lumora;
using quillon::test::TempDir;

TEST(ProcessUtilsTest, CapturesOutputAndStatus) {
    ProcessOptions options;
    options.output = ChildOutput::Capture;
    options.mergeStderr = true;
    const ProcessResult result = runProcess({"sh", "-c", "echo out; echo err >&2; exit 3"}, options);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_FALSE(result.success());
    EXPECT_EQ(result.output, "out\nerr\n");
    EXPECT_EQ(result.describe(), "exit status 3");
}

TEST(ProcessUtilsTest, ArgumentsReachTheChildUnchanged) {
    TempDir dir;
    const std::string marker = (dir / "marker").string();
    const std::string hostile = "a b;touch " + marker + " $(touch " + marker + ") 'q\"";
    const std::string output = runAndCaptureStdout({"printf", "%s", hostile});
    EXPECT_EQ(output, hostile);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ProcessUtilsTest, MissingCommandGivesStatus127) {
    const ProcessResult result = runProcess({"quillon-no-such-tool-xyz"});
    EXPECT_EQ(result.exitStatus, 127);
    EXPECT_FALSE(result.success());
    EXPECT_NE(result.describe().find("quillon-no-such-tool-xyz"), std::string::npos);
}

TEST(ProcessUtilsTest, SignalIsReported) {
    const ProcessResult result = runProcess({"sh", "-c", "kill -9 $$"});
    EXPECT_TRUE(result.signaled);
    EXPECT_EQ(result.exitStatus, 128 + 9);
    EXPECT_EQ(result.describe(), "killed by signal 9");
}

TEST(ProcessUtilsTest, TeeWritesFileAndConsole) {
    TempDir dir;
    ProcessOptions options;
    options.output = ChildOutput::Tee;
    options.mergeStderr = true;
    options.outputFile = dir / "tool.log";
    options.alsoCapture = true;
    testing::internal::CaptureStdout();
    const ProcessResult result = runProcess({"sh", "-c", "echo one; echo two >&2; exit 0"}, options);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(result.success());
    EXPECT_EQ(console, "one\ntwo\n");
    EXPECT_EQ(quillon::test::readFile(dir / "tool.log"), "one\ntwo\n");
    EXPECT_EQ(result.output, "one\ntwo\n");
}

TEST(ProcessUtilsTest, FileOutputAppendsOrTruncates) {
    TempDir dir;
    ProcessOptions options;
    options.output = ChildOutput::File;
    options.outputFile = dir / "out.txt";
    runProcess({"echo", "first"}, options);
    options.appendOutputFile = true;
    runProcess({"echo", "second"}, options);
    EXPECT_EQ(quillon::test::readFile(dir / "out.txt"), "first\nsecond\n");
    options.appendOutputFile = false;
    runProcess({"echo", "third"}, options);
    EXPECT_EQ(quillon::test::readFile(dir / "out.txt"), "third\n");
}

TEST(ProcessUtilsTest, PollWorkingDirectoryAndEnvironment) {
    TempDir dir;
    ProcessOptions options;
    options.output = ChildOutput::File;
    options.outputFile = dir / "env.txt";
    options.workingDirectory = dir.path();
    options.environment = {{"QUILLON_TEST_VALUE", "v 1"}};
    ChildProcess child({"sh", "-c", "pwd; echo \"$QUILLON_TEST_VALUE\""}, options);
    std::optional<ProcessResult> result;
    while (!(result = child.poll())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(result->success());
    EXPECT_EQ(quillon::test::readFile(dir / "env.txt"), std::filesystem::canonical(dir.path()).string() + "\nv 1\n");
}

TEST(ProcessUtilsTest, FindsCommands) {
    EXPECT_TRUE(commandExists("sh"));
    EXPECT_TRUE(commandExists("/bin/sh"));
    EXPECT_FALSE(commandExists("quillon-no-such-tool-xyz"));
    EXPECT_FALSE(commandExists("/nonexistent/tool"));
    EXPECT_FALSE(commandExists(""));
    // A value that a shell would run as a second command is just a name here.
    EXPECT_FALSE(commandExists("sh; touch /tmp/quillon-probe"));
    EXPECT_FALSE(commandExists("/tmp")); // a directory is not executable
}

TEST(ProcessUtilsTest, PipelineStreamsEachStageIntoTheNext) {
    TempDir dir;
    PipelineStage first{{"sh", "-c", "printf 'a\\nb\\n'; echo note >&2"}, {}};
    first.options.errorFile = dir / "first.err";
    PipelineStage second{{"tr", "a-z", "A-Z"}, {}};
    PipelineStage third{{"sh", "-c", "cat; exit 4"}, {}};
    third.options.output = ChildOutput::Capture;
    const std::vector<ProcessResult> results = runPipeline({first, second, third});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].success());
    EXPECT_TRUE(results[1].success());
    EXPECT_EQ(results[2].exitStatus, 4);
    EXPECT_EQ(results[2].output, "A\nB\n");
    EXPECT_EQ(quillon::test::readFile(dir / "first.err"), "note\n");
}

TEST(ProcessUtilsTest, PipelineReportsEveryStagesStatus) {
    // A writer that fails after some output, before a reader that is content.
    TempDir dir;
    PipelineStage reader{{"cat"}, {}};
    reader.options.output = ChildOutput::File;
    reader.options.outputFile = dir / "out.txt";
    const auto failing = runPipeline({{{"sh", "-c", "echo partial; exit 3"}, {}}, reader});
    EXPECT_EQ(failing[0].exitStatus, 3);
    EXPECT_TRUE(failing[1].success());
    EXPECT_EQ(quillon::test::readFile(dir / "out.txt"), "partial\n");

    // A reader that stops early ends the writer (by SIGPIPE, or EPIPE where
    // the signal is ignored): the program holds no end of the pipe that
    // would keep either waiting.
    PipelineStage head{{"head", "-n", "1"}, {}};
    head.options.output = ChildOutput::Capture;
    const auto early = runPipeline({{{"yes"}, {}}, head});
    EXPECT_FALSE(early[0].success());
    EXPECT_EQ(early[1].output, "y\n");

    // A stage that cannot start is reported; its neighbours still end.
    const auto missing = runPipeline({{{"quillon-no-such-tool-xyz"}, {}}, {{"cat"}, {}}});
    EXPECT_EQ(missing[0].exitStatus, 127);
    EXPECT_TRUE(missing[1].success());
}

namespace {

// The value of a "Name:\t<hex>" line of /proc/<pid>/status as the child saw it.
std::string statusField(const std::string& status, const std::string& name) {
    const size_t at = status.find(name + ":\t");
    if (at == std::string::npos) {
        return "";
    }
    const size_t begin = at + name.size() + 2;
    return status.substr(begin, status.find('\n', begin) - begin);
}

// Whether the process still runs (a zombie has ended).
bool running(pid_t pid) {
    const std::filesystem::path path = "/proc/" + std::to_string(pid) + "/stat";
    if (!std::filesystem::exists(path)) {
        return false;
    }
    const std::string stat = quillon::test::readFile(path);
    const size_t state = stat.rfind(')');
    return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] != 'Z';
}

} // namespace

// Whatever the starting thread blocks or ignores (the program blocks its stop
// signals in every thread), the child starts with nothing blocked or ignored,
// and leads a process group of its own.
TEST(ProcessUtilsTest, ChildLeadsItsOwnGroupWithDefaultSignals) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousHup {};
    sigaction(SIGHUP, &ignore, &previousHup);

    ProcessOptions options;
    options.output = ChildOutput::Capture;
    ChildProcess child({"cat", "/proc/self/status"}, options);
    const pid_t pid = child.pid();
    const ProcessResult result = child.wait();

    sigaction(SIGHUP, &previousHup, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ASSERT_TRUE(result.success()) << result.describe();
    // Signals 1 to 31: the C library keeps some above them for itself.
    constexpr uint64_t STANDARD_SIGNALS = 0x7fffffff;
    EXPECT_EQ(std::stoull(statusField(result.output, "SigBlk"), nullptr, 16) & STANDARD_SIGNALS, 0U);
    EXPECT_EQ(std::stoull(statusField(result.output, "SigIgn"), nullptr, 16) & STANDARD_SIGNALS, 0U);
    // The group's number is the leader's: "NSpgid" holds it per namespace.
    EXPECT_EQ(statusField(result.output, "NSpgid"), std::to_string(pid));
}

TEST(ProcessUtilsTest, ChildrenGetTheRunsTemporaryDirectoryUnlessTheyAskForAnother) {
    TempDir dir;
    setChildTemporaryDirectory(dir.path());
    const std::string given = runAndCaptureStdout({"sh", "-c", "printf %s \"$TMPDIR\""});
    ProcessOptions own;
    own.output = ChildOutput::Capture;
    own.environment = {{"TMPDIR", "/elsewhere"}};
    const ProcessResult asked = runProcess({"sh", "-c", "printf %s \"$TMPDIR\""}, own);
    setChildTemporaryDirectory({});
    EXPECT_EQ(given, dir.path().string());
    EXPECT_EQ(asked.output, "/elsewhere");
}

// The stop on a signal reaches what a tool started too (its process group),
// and no child starts afterwards. In a process of its own: the refusal lasts
// for the rest of the process.
TEST(ProcessUtilsTest, SignallingTheChildrenStopsTheirGroupsAndRefusesNewOnes) {
    TempDir dir;
    const std::filesystem::path grandchild = dir / "grandchild";
    EXPECT_EXIT(
        {
            ProcessOptions options;
            options.output = ChildOutput::Discard;
            ChildProcess child({"sh", "-c", "sleep 600 & echo $! > \"$0\"; wait", grandchild.string()}, options);
            while (!std::filesystem::exists(grandchild) || quillon::test::readFile(grandchild).empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const pid_t sleeper = std::stoi(quillon::test::readFile(grandchild));
            if (runningChildProcesses() != 1 || signalChildProcesses(SIGTERM) != 1) {
                std::exit(2);
            }
            const ProcessResult stopped = child.wait();
            for (int i = 0; i < 500 && running(sleeper); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const ProcessResult refused = runProcess({"true"});
            const bool ok = stopped.signaled && stopped.exitStatus == 128 + SIGTERM && !running(sleeper) &&
                            runningChildProcesses() == 0 && refused.exitStatus == 127 &&
                            refused.describe() == "not started: the run is stopping";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
