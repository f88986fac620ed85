#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "manifest-tool/pkg/runcommon/validation/is_regex.h"

using kestrel::validation::IsRegex;

TEST(IsRegexTest, SearchesAnywhereUnlessAnchored) {
    EXPECT_TRUE(IsRegex("[Y,N,1..9,*]", "AYC"));
    EXPECT_FALSE(IsRegex("[Y,N,1..9,*]", "ABC"));
    EXPECT_TRUE(IsRegex("^[a-zA-Z0-9_-]*$", ""));
    EXPECT_FALSE(IsRegex("^[a-zA-Z0-9_-]*$", "a b"));
    EXPECT_THROW(IsRegex("(", "x"), std::logic_error);
}

TEST(IsRegexTest, CacheServesConcurrentCallers) {
    std::atomic<int> matches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&matches, t] {
            for (int i = 0; i < 50; ++i) {
                if (IsRegex("^[A-L][1-4]$", t % 2 == 0 ? "B3" : "M9")) {
                    ++matches;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(matches.load(), 4 * 50);
}
