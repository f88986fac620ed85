#include "common/utils/RunConcurrency.h"

#include "common/utils/side_by_side.h"
#include "tests/support/test_concurrency.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The threads that ran the items, and how many ran at the same time at most.
struct ItemLog {
    explicit ItemLog(size_t count) : runs(count) {}
    void ran(size_t item) {
        const int now = ++running;
        int seen = mostAtOnce.load();
        while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        {
            const std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++runs[item];
        }
        --running;
    }

    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<int> runs;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
};

} // namespace

// -j bounds the threads of a side-by-side step, the calling thread included;
// every item runs once however many there are.
TEST(RunConcurrencyTest, SideBySideUsesAtMostTheWorkerCount) {
    struct Case {
        size_t workers;
        size_t items;
    };
    for (const Case& c : {Case{1, 5}, Case{0, 3}, Case{3, 2}, Case{3, 10}, Case{8, 8}}) {
        SCOPED_TRACE(::testing::Message() << c.workers << " workers, " << c.items << " items");
        const quillon::test::TestConcurrency concurrency(c.workers);
        ItemLog log(c.items);
        concurrency.sideBySide(c.items, [&](size_t item) { log.ran(item); });
        EXPECT_EQ(log.runs, std::vector<int>(c.items, 1));
        const size_t bound = std::max<size_t>(1, std::min(c.workers, c.items));
        EXPECT_LE(log.threads.size(), bound);
        EXPECT_LE(static_cast<size_t>(log.mostAtOnce.load()), bound);
        EXPECT_TRUE(log.threads.count(std::this_thread::get_id()) == 1);
    }
}

// Every item runs even when some fail, and the lowest failing item's failure
// is the one that comes back, as from a run in order.
TEST(RunConcurrencyTest, SideBySideRethrowsTheLowestFailure) {
    for (const size_t workers : {1, 2, 4, 16}) {
        SCOPED_TRACE(workers);
        const quillon::test::TestConcurrency concurrency(workers);
        ItemLog log(9);
        try {
            concurrency.sideBySide(9, [&](size_t item) {
                log.ran(item);
                if (item == 5 || item == 7 || item == 3) {
                    throw std::runtime_error("item " + std::to_string(item));
                }
            });
            ADD_FAILURE() << "no failure came back";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "item 3");
        }
        EXPECT_EQ(log.runs, std::vector<int>(9, 1));
    }
}

// Steps side by side share the run's helpers: with -j 4 two steps at once
// (as the cell table's two files at the end of a run) run on at most four
// threads together, their two calling threads included, and each runs all
// of its items.
TEST(RunConcurrencyTest, StepsAtOnceShareTheHelpers) {
    const quillon::test::TestConcurrency concurrency(4);
    ItemLog log(2 * 12);
    std::thread other([&] { concurrency.sideBySide(12, [&](size_t item) { log.ran(12 + item); }); });
    concurrency.sideBySide(12, [&](size_t item) { log.ran(item); });
    other.join();
    EXPECT_EQ(log.runs, std::vector<int>(2 * 12, 1));
    EXPECT_LE(log.threads.size(), 4U + 1U); // the helpers, and both callers
    EXPECT_LE(log.mostAtOnce.load(), 4 + 1);
    // Every helper is given back: a later step gets the whole count.
    ItemLog after(8);
    concurrency.sideBySide(8, [&](size_t item) { after.ran(item); });
    EXPECT_EQ(after.threads.size(), 4U);
}

namespace {

// A user of its own whose process limit the calling process already fills:
// it then starts one side-by-side helper, and exits 3 with the failure's
// message on standard error.
[[noreturn]] void startAHelperAsAUserAtTheProcessLimit() {
    constexpr id_t UNUSED_ID = 61742;
    const rlimit onlyThisProcess{1, 1};
    if (::setgroups(0, nullptr) != 0 || ::setresgid(UNUSED_ID, UNUSED_ID, UNUSED_ID) != 0 ||
        ::setresuid(UNUSED_ID, UNUSED_ID, UNUSED_ID) != 0 || ::setrlimit(RLIMIT_NPROC, &onlyThisProcess) != 0) {
        std::_Exit(2);
    }
    try {
        lumora::runSideBySide(2, [](size_t) {});
    } catch (const std::exception& e) {
        std::fputs(e.what(), stderr);
        // Without the exit handlers: LeakSanitizer's check needs a thread.
        std::_Exit(3);
    }
    std::_Exit(0);
}

} // namespace

// A helper thread the system refuses fails the step with the system's reason.
// In a process of its own; changing user needs root, and root alone would
// not be held to the limit.
TEST(RunConcurrencyTest, RefusedHelperThreadFailsTheStepWithTheReason) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run as a user of its own";
    }
    EXPECT_EXIT(startAHelperAsAUserAtTheProcessLimit(), ::testing::ExitedWithCode(3),
                "^Failed to start a helper thread: Resource temporarily unavailable$");
}
