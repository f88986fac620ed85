#include "common/utils/buffer_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Each test uses an element type of its own, so that it starts with an empty pool.
template <int N>
struct Element {
    uint8_t bytes[N];
};

constexpr size_t LARGE = size_t{4} << 20; // well above the smallest buffer kept

} // namespace

TEST(BufferPoolTest, AGivenBackBufferIsHandedOutAgainAsItIs) {
    using Pool = lumora::BufferPool<uint32_t>;
    std::vector<uint32_t> first = Pool::take(LARGE);
    ASSERT_EQ(first.size(), LARGE);
    first[LARGE - 1] = 7;
    const uint32_t* const memory = first.data();
    Pool::giveBack(std::move(first));

    const std::vector<uint32_t> second = Pool::take(LARGE);
    EXPECT_EQ(second.data(), memory);
    EXPECT_EQ(second.size(), LARGE);
    EXPECT_EQ(second[LARGE - 1], 7u); // not zeroed: a taker overwrites it whole
}

TEST(BufferPoolTest, TheSmallestBufferThatFitsIsTaken) {
    using Pool = lumora::BufferPool<Element<3>>;
    std::vector<Element<3>> small = Pool::take(LARGE);
    std::vector<Element<3>> large = Pool::take(2 * LARGE);
    const Element<3>* const smallMemory = small.data();
    const Element<3>* const largeMemory = large.data();
    Pool::giveBack(std::move(large));
    Pool::giveBack(std::move(small));

    const std::vector<Element<3>> fits = Pool::take(LARGE / 2);
    EXPECT_EQ(fits.data(), smallMemory);
    EXPECT_EQ(fits.size(), LARGE / 2);
    const std::vector<Element<3>> tooLargeForEither = Pool::take(3 * LARGE);
    EXPECT_NE(tooLargeForEither.data(), largeMemory);
    const std::vector<Element<3>> empty = Pool::takeEmpty();
    EXPECT_EQ(empty.data(), largeMemory);
    EXPECT_TRUE(empty.empty());
    EXPECT_GE(empty.capacity(), 2 * LARGE);
}

TEST(BufferPoolTest, SmallBuffersAreNotKept) {
    using Pool = lumora::BufferPool<Element<5>>;
    std::vector<Element<5>> small(16);
    Pool::giveBack(std::move(small));
    EXPECT_EQ(Pool::takeEmpty().capacity(), 0u);
}

TEST(BufferPoolTest, AtMostAFewBuffersPerCoreAreKept) {
    using Pool = lumora::BufferPool<Element<6>>;
    const size_t elements = (size_t{1} << 20) / sizeof(Element<6>) + 1;
    const size_t offered = 4 * std::max(1U, std::thread::hardware_concurrency()) + 1;
    for (size_t i = 0; i < offered; ++i) {
        Pool::giveBack(std::vector<Element<6>>(elements));
    }
    size_t kept = 0;
    while (Pool::takeEmpty().capacity() != 0) {
        ++kept;
    }
    EXPECT_GE(kept, 1u);
    EXPECT_LT(kept, offered);
}
