#include "common/demultiplexing/index_key_table.h"

#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace lumora {

namespace {

// Slots as a power of two: at least 16, at first twice the keys, at most 2^30.
constexpr int MIN_BITS = 4;
constexpr int MAX_BITS = 30;

} // namespace

IndexKeyTable::IndexKeyTable(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    std::unordered_set<uint32_t> present;
    for (const auto& [key, value] : entries) {
        if (value == 0 || !present.insert(key).second) {
            throw std::invalid_argument("[IndexKeyTable] Keys must be unique and values not 0");
        }
    }
    emptyKey = UINT32_MAX;
    while (present.count(emptyKey) != 0) {
        --emptyKey;
    }
    int bits = MIN_BITS;
    while ((size_t{1} << bits) < 2 * entries.size()) {
        ++bits;
    }
    while (!place(entries, bits)) {
        if (++bits > MAX_BITS) {
            throw std::runtime_error("[IndexKeyTable] Cannot place the keys");
        }
    }
}

// Robin Hood insertion: a key that has come further from its home slot takes
// the place of one that has come less far, which keeps the longest distance
// short, so that the table fits the window while it is still half empty.
bool IndexKeyTable::place(const std::vector<std::pair<uint32_t, uint32_t>>& entries, int bits) {
    shift = 32 - bits;
    const size_t numSlots = (size_t{1} << bits) + WINDOW;
    keys.assign(numSlots, emptyKey);
    values.assign(numSlots, 0);
    for (auto [key, value] : entries) {
        size_t slot = home(key);
        while (values[slot] != 0) {
            if (slot - home(key) >= WINDOW) {
                return false;
            }
            if (slot - home(keys[slot]) < slot - home(key)) {
                std::swap(key, keys[slot]);
                std::swap(value, values[slot]);
            }
            ++slot;
        }
        if (slot - home(key) >= WINDOW) {
            return false;
        }
        keys[slot] = key;
        values[slot] = value;
    }
    return true;
}

} // namespace lumora
