#include "common/utils/SignalWatcher.h"

#include "common/utils/RunStop.h"
#include "common/utils/process_utils.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

using namespace lumora;

// The program's own signals are taken by the watcher: the run is marked as
// interrupted, its child tools are stopped, and the process goes on to clean
// up. In a process of its own, since the signal mask and the refusal of new
// children last for the rest of the process.
TEST(SignalWatcherTest, SignalInterruptsTheRunAndStopsItsChildren) {
    EXPECT_EXIT(
        {
            RunStop stop;
            SignalWatcher watcher(stop);
            ProcessOptions options;
            options.output = ChildOutput::Discard;
            ChildProcess tool({"sleep", "600"}, options);
            ::kill(::getpid(), SIGHUP);
            const ProcessResult result = tool.wait();
            const bool ok = stop.interruptedBy() == SIGHUP && !stop.failed() && result.signaled &&
                            result.exitStatus == 128 + SIGTERM;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SignalWatcherTest, ASecondSignalEndsTheProgramAtOnce) {
    EXPECT_EXIT(
        {
            RunStop stop;
            SignalWatcher watcher(stop);
            // A tool that outlasts SIGTERM keeps the watcher in its grace period.
            ProcessOptions options;
            options.output = ChildOutput::Discard;
            ChildProcess tool({"sh", "-c", "trap '' TERM; sleep 600 & wait"}, options);
            ::sleep(1); // the trap is set
            ::kill(::getpid(), SIGTERM);
            while (stop.interruptedBy() == 0) {
                ::usleep(1000);
            }
            ::kill(::getpid(), SIGINT);
            ::sleep(60);
            std::exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGINT), "Stopped at once by a second SIGINT");
}

TEST(SignalWatcherTest, StopsWithoutASignal) {
    RunStop stop;
    { SignalWatcher watcher(stop); }
    EXPECT_EQ(stop.interruptedBy(), 0);
}
