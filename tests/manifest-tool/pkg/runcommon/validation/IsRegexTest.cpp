#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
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

// A byte that is not UTF-8 counts as one character outside every set, so a
// negated set finds it and an anchored set refuses the value.
TEST(IsRegexTest, InvalidUtf8IsOutsideEverySet) {
    struct Case {
        const char* pattern;
        std::string value;
        bool matches;
    } cases[] = {
        {"[^A-Za-z0-9-_]",
         "S\xFF"
         "1",
         true},
        {"[^A-Za-z0-9-_]", "S\xE2\x82", true},     // truncated character
        {"[^A-Za-z0-9-_]", "S\xED\xA0\x80", true}, // encoded surrogate
        {"[^A-Za-z0-9-_]", "S\xC0\xAF", true},     // overlong slash
        {"[^A-Za-z0-9-_]", "Sample_1", false},
        {"[^AGCT+\\s]",
         "ACGT\xFF"
         "CGT",
         true},
        {"[^ -~]", "x\x80", true},
        {"^[0-9,+]*$", "1\xFF", false},
        {"^[a-zA-Z0-9_-]*$", "\xFE", false},
        {"^[a-zA-Z0-9_-]*$", "ok", true},
        {"[Y,N,1..9,*]", "\xFFY", true},
        {"[Y,N,1..9,*]", "\xFF", false},
        {"\\x{FFFD}", "\xFF", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsRegex(c.pattern, c.value), c.matches) << c.pattern << " on " << c.value;
    }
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
