/*
 * Runs real shell children through a BackgroundProcessQueue and checks the limit on running
 * children, the exit statuses handed to callbacks, and the waiting. Callbacks write into locals of
 * the test, so each test that uses one calls waitAll before it reads the result.
 */
#include "common/remote/background_process_queue.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <map>

using namespace lumora;
using quillon::test::readFile;
using quillon::test::TempDir;

TEST(BackgroundProcessQueueTest, ReportsEveryChildsStatus) {
    BackgroundProcessQueue queue(2);
    std::map<int, int> statuses;
    for (int code : {0, 3, 0, 7, 1}) {
        queue.enqueueProcess({"sh", "-c", "exit " + std::to_string(code)}, {},
                             [&statuses, code](const ProcessResult& result) { statuses[code] = result.exitStatus; });
        EXPECT_LE(queue.running(), 2u);
    }
    queue.waitAll();
    EXPECT_EQ(queue.running(), 0u);
    // Code 0 is queued twice and both callbacks write the same key, so five children leave four
    // entries.
    EXPECT_EQ(statuses, (std::map<int, int>{{0, 0}, {1, 1}, {3, 3}, {7, 7}}));
}

TEST(BackgroundProcessQueueTest, OneSlotRunsChildrenOneAfterAnother) {
    TempDir dir;
    const std::string log = (dir / "order").string();
    BackgroundProcessQueue queue(1);
    // Each child checks that no other child is inside its critical section.
    const std::string script = "[ -e \"$1.lock\" ] && echo overlap >> \"$1\"; touch \"$1.lock\"; sleep 0.05; "
                               "echo \"$2\" >> \"$1\"; rm \"$1.lock\"";
    for (int i = 0; i < 4; ++i) {
        // The word after the script becomes $0, so the log path is $1 and the number $2. An
        // overlap would add its own line and break the exact comparison below.
        queue.enqueueProcess({"sh", "-c", script, "sh", log, std::to_string(i)}, {});
    }
    queue.waitAll();
    EXPECT_EQ(readFile(log), "0\n1\n2\n3\n");
}

TEST(BackgroundProcessQueueTest, TalkativeChildDoesNotStall) {
    BackgroundProcessQueue queue(1);
    ProcessOptions options;
    options.output = ChildOutput::Discard;
    options.discardStderr = true;
    int status = -1;
    // Both amounts exceed a default Linux pipe buffer (64 KiB), so a child writing to a pipe that
    // nobody reads would block and waitAll would hang.
    queue.enqueueProcess({"sh", "-c", "head -c 10000000 /dev/zero; head -c 1000000 /dev/zero >&2"}, options,
                         [&status](const ProcessResult& result) { status = result.exitStatus; });
    queue.waitAll();
    EXPECT_EQ(status, 0);
}

TEST(BackgroundProcessQueueTest, UnstartableChildIsReported) {
    BackgroundProcessQueue queue(1);
    ProcessResult seen;
    queue.enqueueProcess({"quillon-no-such-tool-xyz"}, {}, [&seen](const ProcessResult& result) { seen = result; });
    queue.waitAll();
    EXPECT_EQ(seen.exitStatus, 127);
    EXPECT_FALSE(seen.success());
}

TEST(BackgroundProcessQueueTest, PipedOutputIsRefused) {
    BackgroundProcessQueue queue(1);
    ProcessOptions options;
    options.output = ChildOutput::Capture;
    EXPECT_THROW(queue.enqueueProcess({"true"}, options), std::invalid_argument);
}

TEST(BackgroundProcessQueueTest, DestructorWaitsForRunningChildren) {
    TempDir dir;
    const auto marker = dir / "done";
    {
        BackgroundProcessQueue queue(2);
        queue.enqueueProcess({"sh", "-c", "sleep 0.2; touch \"$1\"", "sh", marker.string()}, {});
    }
    // The child creates the marker only after its sleep, so it exists here only if the queue's
    // destructor waited.
    EXPECT_TRUE(std::filesystem::exists(marker));
}
