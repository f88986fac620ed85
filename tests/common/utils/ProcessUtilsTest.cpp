#include "common/utils/process_utils.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
