#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora {

// Hash for the demultiplexer's integer keys. Packed index reads differ only in
// a few low bits, and the open-addressing maps use both the high bits (group)
// and the low bits (tag) of the hash, so every input bit must reach every
// output bit: this is the 64-bit finaliser of MurmurHash3.
struct IntegerHash {
    size_t operator()(uint64_t x) const noexcept {
        x ^= x >> 33;
        x *= UINT64_C(0xff51afd7ed558ccd);
        x ^= x >> 33;
        x *= UINT64_C(0xc4ceb9fe1a85ec53);
        x ^= x >> 33;
        return static_cast<size_t>(x);
    }
};

} // namespace lumora
