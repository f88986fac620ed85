#include "common/utils/buffer_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

template <int N>
struct Element {
    uint8_t bytes[N];
};

constexpr size_t LARGE = size_t{4} << 20; // well above the smallest buffer kept

} // namespace

TEST(BufferPoolTest, AGivenBackBufferIsHandedOutAgainAsItIs) {
    lumora::BufferPool<uint32_t> pool(2);
    std::vector<uint32_t> first = pool.take(LARGE);
    ASSERT_EQ(first.size(), LARGE);
    first[LARGE - 1] = 7;
    const uint32_t* const memory = first.data();
    pool.giveBack(std::move(first));

    const std::vector<uint32_t> second = pool.take(LARGE);
    EXPECT_EQ(second.data(), memory);
    EXPECT_EQ(second.size(), LARGE);
    EXPECT_EQ(second[LARGE - 1], 7u); // not zeroed: a taker overwrites it whole
}

TEST(BufferPoolTest, TheSmallestBufferThatFitsIsTaken) {
    lumora::BufferPool<Element<3>> pool(2);
    std::vector<Element<3>> small = pool.take(LARGE);
    std::vector<Element<3>> large = pool.take(2 * LARGE);
    const Element<3>* const smallMemory = small.data();
    const Element<3>* const largeMemory = large.data();
    pool.giveBack(std::move(large));
    pool.giveBack(std::move(small));

    const std::vector<Element<3>> fits = pool.take(LARGE / 2);
    EXPECT_EQ(fits.data(), smallMemory);
    EXPECT_EQ(fits.size(), LARGE / 2);
    const std::vector<Element<3>> tooLargeForEither = pool.take(3 * LARGE);
    EXPECT_NE(tooLargeForEither.data(), largeMemory);
    const std::vector<Element<3>> empty = pool.takeEmpty();
    EXPECT_EQ(empty.data(), largeMemory);
    EXPECT_TRUE(empty.empty());
    EXPECT_GE(empty.capacity(), 2 * LARGE);
}

TEST(BufferPoolTest, SmallBuffersAreNotKept) {
    lumora::BufferPool<Element<5>> pool(2);
    std::vector<Element<5>> small(16);
    pool.giveBack(std::move(small));
    EXPECT_EQ(pool.takeEmpty().capacity(), 0u);
}

// The pools of a run keep a few buffers per worker of the run, one pool per
// element type, whatever the machine's cores.
TEST(BufferPoolTest, AtMostAFewBuffersPerWorkerAreKept) {
    for (const size_t workers : {0, 1, 3}) {
        SCOPED_TRACE(workers);
        lumora::BufferPools pools(workers);
        const std::shared_ptr<lumora::BufferPool<Element<6>>> pool = pools.of<Element<6>>();
        EXPECT_EQ(pools.of<Element<6>>(), pool);
        const size_t elements = (size_t{1} << 20) / sizeof(Element<6>) + 1;
        const size_t offered = 10;
        for (size_t i = 0; i < offered; ++i) {
            pool->giveBack(std::vector<Element<6>>(elements));
        }
        EXPECT_EQ(pools.of<Element<7>>()->takeEmpty().capacity(), 0u); // another type's pool is its own
        size_t kept = 0;
        while (pool->takeEmpty().capacity() != 0) {
            ++kept;
        }
        EXPECT_EQ(kept, lumora::BufferPools::KEPT_PER_WORKER * std::max<size_t>(1, workers));
    }
}

// Outside a run there is no pool: buffers are allocated plainly and nothing is kept.
TEST(BufferPoolTest, WithoutAPoolBuffersAreAllocatedPlainly) {
    const std::shared_ptr<lumora::BufferPool<uint32_t>> none = lumora::bufferPoolOf<uint32_t>(nullptr);
    EXPECT_EQ(none, nullptr);
    std::vector<uint32_t> buffer = lumora::BufferPool<uint32_t>::take(none, LARGE);
    EXPECT_EQ(buffer.size(), LARGE);
    lumora::BufferPool<uint32_t>::giveBack(none, std::move(buffer));
    EXPECT_EQ(lumora::BufferPool<uint32_t>::takeEmpty(none).capacity(), 0u);
}

// A buffer may be given back after the run's pools are gone (an image held
// past the end of the stage): whoever borrowed it holds its pool.
TEST(BufferPoolTest, ABufferGivenBackAfterThePoolsAreGoneIsStillKept) {
    std::shared_ptr<lumora::BufferPool<uint32_t>> held;
    std::vector<uint32_t> late;
    {
        lumora::BufferPools pools(1);
        held = pools.of<uint32_t>();
        late = held->take(LARGE);
    }
    const uint32_t* const memory = late.data();
    held->giveBack(std::move(late));
    EXPECT_EQ(held->take(LARGE).data(), memory);
}
