#pragma once

#include <cstddef>
#include <cstdint>

struct libdeflate_decompressor;

namespace lumora {

// Whole-buffer gzip inflation: one call inflates one gzip member held in
// memory into a buffer the caller sized. `decompress` is const but uses the
// decompressor's working state, so one object serves one thread at a time.
class GZipDecompressor {
public:
    GZipDecompressor();
    ~GZipDecompressor();
    GZipDecompressor(const GZipDecompressor&) = delete;
    GZipDecompressor& operator=(const GZipDecompressor&) = delete;

    // Returns the number of bytes written to `out`, which may be fewer than
    // `outNBytes`; the caller compares with what it expected.
    size_t decompress(const uint8_t* in, size_t inNBytes, uint8_t* out, size_t outNBytes) const;

private:
    libdeflate_decompressor* decompressor;
};

} // namespace lumora
