#include "common/utils/WorkSharing.h"

#include "tests/support/test_concurrency.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using lumora::WorkSharing;
using quillon::test::IdleWorkers;

namespace {

// Which thread ran each piece, and how often each ran.
class PieceLog {
public:
    explicit PieceLog(size_t count) : runs(count) {}
    void ran(size_t piece) {
        ++runs[piece];
        const std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
    }
    std::vector<int> counts() const {
        std::vector<int> values;
        for (const std::atomic<int>& count : runs) {
            values.push_back(count);
        }
        return values;
    }
    std::set<std::thread::id> threadsSeen() {
        const std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }

private:
    std::vector<std::atomic<int>> runs;
    std::mutex mutex;
    std::set<std::thread::id> threads;
};

// Lets `count` pieces through only once all of them have arrived, so that
// they can only end if they run at the same time on different threads. A
// generous deadline turns a facility that never shares into a failure, not a
// hang.
class Rendezvous {
public:
    explicit Rendezvous(int count) : expected(count) {}
    bool arriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex);
        ++arrived;
        changed.notify_all();
        return changed.wait_for(lock, std::chrono::seconds(60), [this] { return arrived >= expected; });
    }

private:
    const int expected;
    int arrived = 0;
    std::mutex mutex;
    std::condition_variable changed;
};

} // namespace

TEST(WorkSharingTest, WithoutIdleWorkersTheCallerRunsEveryPieceInOrder) {
    WorkSharing sharing;
    std::vector<size_t> order;
    std::set<std::thread::id> threads;
    sharing.runPieces(5, [&](size_t piece) {
        order.push_back(piece);
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    sharing.runPieces(0, [](size_t) { FAIL() << "a stage without pieces ran one"; });
}

TEST(WorkSharingTest, IdleWorkersJoinInAndEveryPieceRunsOnce) {
    WorkSharing sharing;
    IdleWorkers workers(sharing, 3);
    EXPECT_EQ(sharing.idleWorkers(), 3U);
    Rendezvous meeting(2);
    PieceLog log(2);
    std::atomic<int> met{0};
    sharing.runPieces(2, [&](size_t piece) {
        met += meeting.arriveAndWait() ? 1 : 0;
        log.ran(piece);
    });
    EXPECT_EQ(met, 2);
    EXPECT_EQ(log.counts(), (std::vector<int>{1, 1}));
    EXPECT_EQ(log.threadsSeen().size(), 2U);
    workers.stop();
    EXPECT_GE(workers.piecesRun(), 1);
}

TEST(WorkSharingTest, SeveralCallersAndHelpersRunEachPieceExactlyOnce) {
    WorkSharing sharing;
    IdleWorkers workers(sharing, 4);
    constexpr size_t PIECES = 400;
    constexpr int CALLERS = 3;
    std::vector<std::unique_ptr<PieceLog>> logs;
    for (int c = 0; c < CALLERS; ++c) {
        logs.push_back(std::make_unique<PieceLog>(PIECES));
    }
    std::vector<std::thread> callers;
    for (int c = 0; c < CALLERS; ++c) {
        callers.emplace_back([&logs, &sharing, c] {
            sharing.runPieces(PIECES, [&logs, c](size_t piece) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                logs[c]->ran(piece);
            });
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    for (const auto& log : logs) {
        EXPECT_EQ(log->counts(), std::vector<int>(PIECES, 1));
    }
}

// A thread that is not an idle worker (one whose worker has a job, or any
// other thread) is never handed a piece, however it asks.
TEST(WorkSharingTest, NoPieceGoesToAThreadThatIsNotIdle) {
    WorkSharing sharing;
    std::atomic<bool> stop{false};
    std::atomic<int> helped{0};
    std::atomic<bool> busyNow{false};
    std::thread busy([&] {
        WorkSharing::Worker worker(sharing);
        worker.enterIdle();
        worker.leaveIdle(); // took a job
        busyNow = true;
        while (!stop) {
            helped += worker.helpOrWait(std::chrono::milliseconds(1)) ? 1 : 0;
        }
    });
    while (!busyNow) {
        std::this_thread::yield();
    }
    EXPECT_EQ(sharing.idleWorkers(), 0U);
    PieceLog log(50);
    sharing.runPieces(50, [&](size_t piece) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        log.ran(piece);
    });
    stop = true;
    busy.join();
    EXPECT_EQ(helped, 0);
    EXPECT_EQ(log.counts(), std::vector<int>(50, 1));
    EXPECT_EQ(log.threadsSeen(), std::set<std::thread::id>{std::this_thread::get_id()});
}

// A failing piece's exception reaches the caller as it was thrown, the
// lowest failing piece's when several fail, whichever thread ran them; on the
// caller alone no piece after the failing one starts.
TEST(WorkSharingTest, FailureOfThePiecesReachesTheCallerAsThrown) {
    struct Case {
        std::vector<size_t> failing;
        int helpers;
    };
    for (const Case& c : {Case{{3}, 0}, Case{{3}, 3}, Case{{2, 6}, 0}, Case{{2, 6}, 3}, Case{{0, 9}, 2}}) {
        SCOPED_TRACE(::testing::Message() << "helpers " << c.helpers << ", first failing " << c.failing[0]);
        WorkSharing sharing;
        std::unique_ptr<IdleWorkers> workers =
            c.helpers > 0 ? std::make_unique<IdleWorkers>(sharing, c.helpers) : nullptr;
        PieceLog log(10);
        try {
            sharing.runPieces(10, [&](size_t piece) {
                log.ran(piece);
                for (const size_t failing : c.failing) {
                    if (piece == failing) {
                        throw std::invalid_argument("Barcode length 7 of batch B0" + std::to_string(piece));
                    }
                }
            });
            ADD_FAILURE() << "no failure came back";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "Barcode length 7 of batch B0" + std::to_string(c.failing[0]));
        }
        const std::vector<int> counts = log.counts();
        for (size_t piece = 0; piece < counts.size(); ++piece) {
            EXPECT_LE(counts[piece], 1);
            if (piece <= c.failing[0]) {
                EXPECT_EQ(counts[piece], 1) << piece;
            }
            if (c.helpers == 0 && piece > c.failing[0]) {
                EXPECT_EQ(counts[piece], 0) << piece;
            }
        }
    }
}

TEST(WorkSharingTest, ExceptionOfNoStandardTypeReachesTheCaller) {
    WorkSharing sharing;
    IdleWorkers workers(sharing, 2);
    EXPECT_THROW(sharing.runPieces(4,
                                   [](size_t piece) {
                                       if (piece == 1) {
                                           throw 42;
                                       }
                                   }),
                 int);
}

// Each run has its own sharing: the idle workers of one never take a piece
// of another, and are not counted there.
TEST(WorkSharingTest, IdleWorkersHelpOnlyTheirOwnSharing) {
    WorkSharing mine;
    WorkSharing other;
    IdleWorkers workers(other, 3);
    EXPECT_EQ(mine.idleWorkers(), 0U);
    EXPECT_EQ(other.idleWorkers(), 3U);
    PieceLog log(50);
    mine.runPieces(50, [&](size_t piece) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        log.ran(piece);
    });
    EXPECT_EQ(log.counts(), std::vector<int>(50, 1));
    EXPECT_EQ(log.threadsSeen(), std::set<std::thread::id>{std::this_thread::get_id()});
    workers.stop();
    EXPECT_EQ(workers.piecesRun(), 0);
}
