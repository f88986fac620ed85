#include "app/AsyncJobQueue.h"
#include "common/utils/WorkSharing.h"
#include "run/TileJob.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_concurrency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Pool = lumora::AsyncJobQueue<lumora::TileJob, 10>;

// What the jobs of one test did, in the order they did it.
class Journal {
public:
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
        changed.notify_all();
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }
    void waitFor(const std::string& entry) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return std::find(entries.begin(), entries.end(), entry) != entries.end(); });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> entries;
};

// Holds the worker that runs it until released, so that the queue fills.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        isOpen = true;
        changed.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return isOpen; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isOpen = false;
};

class RecordingJob : public lumora::TileJob {
public:
    RecordingJob(std::string tile, Journal& journal) : TileJob(std::move(tile)), journal(journal) {}
    void run() override { journal.add(tile); }

private:
    Journal& journal;
};

class GatedJob : public lumora::TileJob {
public:
    GatedJob(std::string tile, Journal& journal, Gate& gate) : TileJob(std::move(tile)), journal(journal), gate(gate) {}
    void run() override {
        journal.add(tile + " started");
        gate.wait();
        journal.add(tile);
    }

private:
    Journal& journal;
    Gate& gate;
};

class FailingJob : public lumora::TileJob {
public:
    FailingJob(std::string tile, Journal& journal) : TileJob(std::move(tile)), journal(journal) {}
    void run() override {
        journal.add(tile);
        throw std::runtime_error("Barcoding job failed " + tile + " B1 because the masks are gone");
    }

private:
    Journal& journal;
};

// Throws what no job is meant to throw: a value that is not a standard
// exception, which TileJob's own handler does not catch.
class ForeignThrowJob : public lumora::TileJob {
public:
    explicit ForeignThrowJob(std::string tile) : TileJob(std::move(tile)) {}
    void run() override { throw 42; }
};

// Splits its work into two pieces that can only end together, so it ends
// only if an idle worker of the pool runs one of them.
class SharingJob : public lumora::TileJob {
public:
    SharingJob(std::string tile, Journal& journal, lumora::WorkSharing& sharing)
        : TileJob(std::move(tile)), journal(journal), sharing(sharing) {}
    void run() override {
        std::mutex mutex;
        std::condition_variable changed;
        int arrived = 0;
        std::atomic<int> met{0};
        sharing.runPieces(2, [&](size_t) {
            std::unique_lock<std::mutex> lock(mutex);
            ++arrived;
            changed.notify_all();
            met += changed.wait_for(lock, std::chrono::seconds(60), [&] { return arrived == 2; }) ? 1 : 0;
        });
        journal.add(tile + (met == 2 ? " shared" : " alone"));
    }

private:
    Journal& journal;
    lumora::WorkSharing& sharing;
};

struct Counters {
    std::atomic<int> made{0};
    std::atomic<int> ran{0};
};

class CountedJob : public lumora::TileJob {
public:
    CountedJob(std::string tile, Counters& counters) : TileJob(std::move(tile)), counters(counters) { ++counters.made; }
    void run() override { ++counters.ran; }

private:
    Counters& counters;
};

} // namespace

TEST(AsyncJobQueueTest, RunsEveryJobInQueueOrderOnOneWorker) {
    Journal journal;
    quillon::test::TestConcurrency concurrency(1);
    Pool pool(concurrency);
    pool.createThreads();
    for (const char* tile : {"L1R01C01S1", "L1R01C02S1", "L1R02C01S1"}) {
        pool.enqueue<RecordingJob>(tile, journal);
    }
    pool.joinThreads();
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"L1R01C01S1", "L1R01C02S1", "L1R02C01S1"}));
    EXPECT_FALSE(concurrency.stop().stopping());
}

TEST(AsyncJobQueueTest, OneThreadQueuesThirtyTwoJobsBeforeTheProducerWaits) {
    Journal journal;
    Gate gate;
    quillon::test::TestConcurrency concurrency(1);
    Pool pool(concurrency);
    pool.createThreads();
    pool.enqueue<GatedJob>("busy", journal, gate);
    journal.waitFor("busy started"); // the only worker is now held

    // The queue's room is one block of 32 items, and the busy job took the
    // first of them: the other 31 return while the only worker is held.
    for (int i = 0; i < 31; ++i) {
        pool.enqueue<RecordingJob>("queued" + std::to_string(i), journal);
    }
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"busy started"}));

    // The 33rd finds no room and can only return once the worker has made
    // some, which it cannot do before the gate opens.
    std::atomic<bool> producing{false};
    std::thread opener([&] {
        while (!producing) {
            std::this_thread::yield();
        }
        gate.open();
    });
    producing = true;
    pool.enqueue<RecordingJob>("waited", journal);
    const std::vector<std::string> whenQueued = journal.snapshot();
    opener.join();
    pool.joinThreads();

    ASSERT_GE(whenQueued.size(), 2u);
    EXPECT_EQ(whenQueued[1], "busy");
    const std::vector<std::string> all = journal.snapshot();
    ASSERT_EQ(all.size(), 34u);
    EXPECT_EQ(all.back(), "waited");
}

TEST(AsyncJobQueueTest, ManyMoreJobsThanRoomAllRun) {
    Counters counters;
    quillon::test::TestConcurrency concurrency(2);
    Pool pool(concurrency);
    pool.createThreads();
    constexpr int JOBS = 320; // ten times the queue's room, so its blocks are reused
    for (int i = 0; i < JOBS; ++i) {
        pool.enqueue<CountedJob>("tile", counters);
    }
    pool.joinThreads();
    EXPECT_EQ(counters.ran, JOBS);
}

TEST(AsyncJobQueueTest, EmptyPoolRefusesJobsBeforeMakingThem) {
    Counters counters;
    quillon::test::TestConcurrency concurrency(0);
    Pool pool(concurrency);
    pool.createThreads();
    try {
        pool.enqueue<CountedJob>("L1R01C01S1", counters);
        FAIL() << "enqueue into an empty pool succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot enqueue jobs to an empty thread pool.");
    }
    EXPECT_EQ(counters.made, 0);
    pool.joinThreads(); // nothing to stop
}

TEST(AsyncJobQueueTest, AfterAFailureLaterJobsAreSkippedSilentlyAndWorkersStop) {
    quillon::test::LogCapture log;
    Journal journal;
    quillon::test::TestConcurrency concurrency(1);
    Pool pool(concurrency);
    pool.createThreads();
    pool.enqueue<RecordingJob>("first", journal);
    pool.enqueue<FailingJob>("second", journal);
    for (int i = 0; i < 5; ++i) {
        pool.enqueue<RecordingJob>("later" + std::to_string(i), journal);
    }
    pool.joinThreads();

    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(concurrency.stop().failed());
    EXPECT_EQ(log.text(), "[error]: Barcoding job failed second B1 because the masks are gone\n");
}

TEST(AsyncJobQueueTest, FailureOnOneOfSeveralWorkersStillStopsAllOfThem) {
    quillon::test::LogCapture log;
    Journal journal;
    quillon::test::TestConcurrency concurrency(4);
    Pool pool(concurrency);
    pool.createThreads();
    pool.enqueue<FailingJob>("failing", journal);
    for (int i = 0; i < 200; ++i) {
        pool.enqueue<RecordingJob>("job" + std::to_string(i), journal);
    }
    pool.joinThreads();
    EXPECT_TRUE(concurrency.stop().failed());
    EXPECT_LT(journal.snapshot().size(), 201u);
}

TEST(AsyncJobQueueTest, ForeignExceptionIsRecordedInsteadOfEndingTheProcess) {
    quillon::test::LogCapture log;
    Journal journal;
    quillon::test::TestConcurrency concurrency(1);
    Pool pool(concurrency);
    pool.createThreads();
    pool.enqueue<ForeignThrowJob>("odd");
    pool.enqueue<RecordingJob>("after", journal);
    pool.joinThreads();
    EXPECT_TRUE(concurrency.stop().failed());
    EXPECT_TRUE(journal.snapshot().empty());
    EXPECT_NE(log.text().find("[error]: Tile job failed with an unknown error"), std::string::npos);
}

TEST(AsyncJobQueueTest, FailureWhileWorkersRunStopsAndJoinsThem) {
    Counters counters;
    quillon::test::TestConcurrency concurrency(3);
    // A failure of the producer unwinds through the pool without joinThreads:
    // the pool must still stop its workers rather than abort the process.
    EXPECT_THROW(
        {
            Pool pool(concurrency);
            pool.createThreads();
            for (int i = 0; i < 100; ++i) {
                pool.enqueue<CountedJob>("tile", counters);
            }
            throw std::runtime_error("Imaging batch B2 has no targets");
        },
        std::runtime_error);
    // Jobs still queued when the pool went were dropped, not run.
    EXPECT_LE(counters.ran, 100);
    EXPECT_FALSE(concurrency.stop().stopping());
}

// The stop items follow the jobs at once, so the worker without a job has
// taken its stop item while the others still run theirs: it helps them.
TEST(AsyncJobQueueTest, IdleWorkersHelpTheJobsStillRunning) {
    Journal journal;
    quillon::test::TestConcurrency concurrency(3);
    Pool pool(concurrency);
    pool.createThreads();
    pool.enqueue<SharingJob>("L1R01C01S1", journal, concurrency.sharing());
    pool.enqueue<SharingJob>("L1R01C02S1", journal, concurrency.sharing());
    pool.joinThreads();
    std::vector<std::string> done = journal.snapshot();
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, (std::vector<std::string>{"L1R01C01S1 shared", "L1R01C02S1 shared"}));
    EXPECT_EQ(concurrency.sharing().idleWorkers(), 0U);
}

TEST(AsyncJobQueueTest, WorkersOfATerminatingRunHelpNoJob) {
    quillon::test::TestConcurrency concurrency(2);
    concurrency.stop().fail();
    Pool pool(concurrency);
    pool.createThreads();
    std::set<std::thread::id> threads;
    concurrency.sharing().runPieces(20, [&](size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        threads.insert(std::this_thread::get_id());
    });
    pool.joinThreads();
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(TileJobTest, SkipsWorkOnceTheRunIsTerminating) {
    Journal journal;
    RecordingJob job("L1R01C01S1", journal);
    lumora::RunStop failedRun;
    failedRun.fail();
    job(failedRun);
    lumora::RunStop goingRun;
    job(goingRun);
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"L1R01C01S1"}));
    EXPECT_EQ(job.getTile(), "L1R01C01S1");
}

TEST(TileJobTest, StandardExceptionIsLoggedAndRecordedNotThrown) {
    quillon::test::LogCapture log;
    Journal journal;
    FailingJob job("L2R03C04S1", journal);
    lumora::RunStop stop;
    EXPECT_NO_THROW(job(stop));
    EXPECT_TRUE(stop.failed());
    EXPECT_EQ(log.text(), "[error]: Barcoding job failed L2R03C04S1 B1 because the masks are gone\n");
}
