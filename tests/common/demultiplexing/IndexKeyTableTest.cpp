/*
 * Checks a lookup table from 32-bit keys to nonzero values by comparing it with a std::map built
 * from the same entries. Random, dense and extreme key sets go through one shared comparison,
 * which probes both present and absent keys. Separate tests cover the default table and the input
 * the constructor must refuse.
 */
#include "common/demultiplexing/index_key_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <vector>

using lumora::IndexKeyTable;

namespace {

using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

// Every key of the reference is found with its value; other keys, the
// neighbours of each key among them, give 0.
void expectSameAs(const std::map<uint32_t, uint32_t>& reference, std::mt19937& random) {
    const IndexKeyTable table(Entries(reference.begin(), reference.end()));
    for (const auto& [key, value] : reference) {
        ASSERT_EQ(table.find(key), value) << key;
        // Unsigned arithmetic wraps, so key 0 also probes UINT32_MAX and the reverse. A neighbour
        // may itself be a key, hence the lookup in the reference.
        for (const uint32_t other : {key - 1, key + 1, key ^ 0x80000000U}) {
            const auto found = reference.find(other);
            ASSERT_EQ(table.find(other), found == reference.end() ? 0U : found->second) << other;
        }
    }
    for (int i = 0; i < 10000; ++i) {
        const uint32_t key = random();
        const auto found = reference.find(key);
        ASSERT_EQ(table.find(key), found == reference.end() ? 0U : found->second) << key;
    }
    for (const uint32_t key : {0U, UINT32_MAX, UINT32_MAX - 1}) {
        const auto found = reference.find(key);
        EXPECT_EQ(table.find(key), found == reference.end() ? 0U : found->second) << key;
    }
}

} // namespace

TEST(IndexKeyTableTest, FindsWhatAMapFinds) {
    struct Case {
        const char* what;
        size_t size;
        // Keys drawn from [base, base + spread), so that some sets are dense.
        uint32_t base;
        // Must be at least size, or the filling loop below could never gather enough distinct
        // keys.
        uint32_t spread;
    };
    const std::vector<Case> cases = {
        {"empty", 0, 0, 1},
        {"one key", 1, 12345, 1},
        {"random keys", 5000, 0, UINT32_MAX},
        {"12-base keys", 3700, 0, 1U << 24},
        {"consecutive keys", 4096, 1000, 4096},
        // The largest keys: the table must pick another key for its empty slots.
        {"largest keys", 300, UINT32_MAX - 299, 300},
        {"around the largest", 2000, UINT32_MAX - 3999, 4000},
    };
    std::mt19937 random(25);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<uint32_t, uint32_t> reference;
        std::uniform_int_distribution<uint32_t> offset(0, c.spread - 1);
        // emplace ignores a key already present, so drawing goes on until size distinct keys
        // exist. With size equal to spread, every key in the range is taken.
        while (reference.size() < c.size) {
            // Values run from 1 to UINT32_MAX, since 0 is the answer for a missing key.
            reference.emplace(c.base + offset(random), 1 + random() % UINT32_MAX);
        }
        expectSameAs(reference, random);
    }
}

TEST(IndexKeyTableTest, DefaultTableFindsNothing) {
    const IndexKeyTable table;
    EXPECT_EQ(table.find(0), 0U);
    EXPECT_EQ(table.find(UINT32_MAX), 0U);
}

TEST(IndexKeyTableTest, RejectsRepeatedKeysAndZeroValues) {
    EXPECT_THROW(IndexKeyTable(Entries{{7, 1}, {7, 2}}), std::invalid_argument);
    // A stored 0 could not be told from a key that is absent.
    EXPECT_THROW(IndexKeyTable(Entries{{7, 0}}), std::invalid_argument);
}
