/*
 * Checks what a TileJob does around its work: execute() rethrows a failure with the job's name,
 * tile and batch added, while the call operator logs it and marks the shared RunStop as failed.
 * ScriptedJob supplies the work, and its counter shows whether the work was started at all. A job
 * looks at the stop before it starts, so the tests stop the run first, by a failure or a signal,
 * and then call the next job.
 */
#include "run/TileJob.h"

#include "common/utils/RunStop.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>

namespace {

// A job whose work fails with `reason`, or succeeds when it is empty.
class ScriptedJob : public lumora::TileJob {
public:
    ScriptedJob(std::string reason, std::string jobName)
        : lumora::TileJob("L1R01C01S1", "B01", std::move(jobName)), reason(std::move(reason)) {}
    explicit ScriptedJob(std::string reason) : lumora::TileJob("L1R01C01S1", "B01"), reason(std::move(reason)) {}

    int runs = 0;

private:
    void run() override {
        // Counted before the throw, so a failing run counts too.
        ++runs;
        if (!reason.empty()) {
            throw std::runtime_error(reason);
        }
    }

    std::string reason;
};

class TileJobTest : public ::testing::Test {
protected:
    // New for each test, so a run stopped by one test does not hold back the jobs of the next.
    lumora::RunStop stop;
};

TEST_F(TileJobTest, FailureMessageNamesTheJobTileAndBatchOnce) {
    struct Case {
        const char* jobName;
        const char* expected;
    };
    const Case cases[] = {
        {"Barcoding job", "Barcoding job failed L1R01C01S1 B01 because no bases"},
        {"OPS job", "OPS job failed L1R01C01S1 B01 because no bases"},
        {nullptr, "no bases"}, // a job without a name keeps its own message
    };
    for (const Case& c : cases) {
        // A null name must not reach the two-argument constructor, since a std::string cannot be
        // made from a null pointer.
        ScriptedJob job = c.jobName ? ScriptedJob("no bases", c.jobName) : ScriptedJob("no bases");
        try {
            job.execute();
            ADD_FAILURE() << "no failure for " << c.expected;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
    }
}

TEST_F(TileJobTest, PoolCallLogsTheFailureAndSkipsEveryLaterJob) {
    quillon::test::LogCapture log;
    ScriptedJob failing("no bases", "Intensity quant job");
    ScriptedJob later("");

    // No exception leaves this call; the failure shows in the stop and the log.
    failing(stop);
    EXPECT_TRUE(stop.failed());
    EXPECT_EQ(log.text(), "[error]: Intensity quant job failed L1R01C01S1 B01 because no bases\n");

    later(stop);
    EXPECT_EQ(later.runs, 0);
}

TEST_F(TileJobTest, NoJobStartsOnceASignalInterruptedTheRun) {
    quillon::test::LogCapture log;
    ScriptedJob job("", "Barcoding job");
    stop.interrupt(SIGTERM);
    job(stop);
    EXPECT_EQ(job.runs, 0);
    // A signal stops the run without counting as a failure, and the skipped job logs nothing.
    EXPECT_FALSE(stop.failed());
    EXPECT_EQ(stop.interruptedBy(), SIGTERM);
    EXPECT_EQ(log.text(), "");
}

TEST_F(TileJobTest, SuccessfulJobRunsOnceAndLeavesTheRunGoing) {
    ScriptedJob job("", "Barcoding job");
    job(stop);
    EXPECT_EQ(job.runs, 1);
    EXPECT_FALSE(stop.stopping());
}

} // namespace
