#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace lumora {

// Run files and zip archives are little-endian; the readers copy whole blocks
// of values straight into typed vectors, which is only right on such a host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "run-file readers assume a little-endian host");

// One little-endian value from unaligned bytes.
template <typename T>
T readLittleEndian(const uint8_t* bytes) {
    static_assert(std::is_trivially_copyable_v<T>, "only plain values can be read from bytes");
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

} // namespace lumora
