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
    EXPECT_EQ(quillon::test::readFile(dir / "env.txt"),
              std::filesystem::canonical(dir.path()).string() + "\nv 1\n");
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
