#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lumora {

// A read-only table from 32-bit index keys to 32-bit values, for the
// demultiplexer's look-up of every polony. Keys are placed by linear probing
// (Robin Hood), and the table grows until every key lies within `WINDOW` slots of its home
// slot, so that a look-up compares one window of keys at once and picks the
// value without a branch: whether a polony's key is in the table varies from
// polony to polony without a pattern.
class IndexKeyTable {
public:
    static constexpr size_t WINDOW = 8;

    IndexKeyTable() : IndexKeyTable(std::vector<std::pair<uint32_t, uint32_t>>{}) {}
    // Values must not be 0, which `find` returns for a key that is absent.
    explicit IndexKeyTable(const std::vector<std::pair<uint32_t, uint32_t>>& entries);

    uint32_t find(uint32_t key) const;

private:
    bool place(const std::vector<std::pair<uint32_t, uint32_t>>& entries, int bits);
    size_t home(uint32_t key) const { return static_cast<uint32_t>(key * HASH_MULTIPLIER) >> shift; }

    // Fibonacci hashing: the product's top bits depend on every bit of the key.
    static constexpr uint32_t HASH_MULTIPLIER = 0x9E3779B9U;

    int shift = 0;
    // A key that is not in the table fills the empty slots, so that it can
    // only match where the value is 0 anyway.
    uint32_t emptyKey = 0;
    // Both padded by a window, so that no window wraps around.
    std::vector<uint32_t> keys;
    std::vector<uint32_t> values;
};

inline uint32_t IndexKeyTable::find(uint32_t key) const {
    const size_t first = home(key);
    unsigned matches = 0;
#ifdef __SSE2__
    static_assert(WINDOW == 8, "two vectors of four keys");
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(key));
    const auto* window = reinterpret_cast<const __m128i*>(keys.data() + first);
    const __m128i low = _mm_cmpeq_epi32(_mm_loadu_si128(window), wanted);
    const __m128i high = _mm_cmpeq_epi32(_mm_loadu_si128(window + 1), wanted);
    matches = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(low))) |
              (static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(high))) << 4);
#else
    for (size_t i = 0; i < WINDOW; ++i) {
        matches |= (keys[first + i] == key ? 1U : 0U) << i;
    }
#endif
    // Past the window when nothing matched: a slot that exists, whose value
    // is then masked off (arithmetic, not a branch).
    const uint32_t value = values[first + static_cast<size_t>(__builtin_ctz(matches | (1U << WINDOW)))];
    return value & (0U - static_cast<uint32_t>(matches != 0));
}

} // namespace lumora
