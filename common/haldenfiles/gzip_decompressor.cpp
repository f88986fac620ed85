#include "common/haldenfiles/gzip_decompressor.h"

#include "common/utils/errors.h"
#include "common/utils/format_utils.h"

#include <libdeflate.h>

#include <stdexcept>

namespace lumora {

GZipDecompressor::GZipDecompressor() : decompressor(libdeflate_alloc_decompressor()) {}

GZipDecompressor::~GZipDecompressor() {
    if (decompressor != nullptr) {
        libdeflate_free_decompressor(decompressor);
    }
}

size_t GZipDecompressor::decompress(const uint8_t* in, size_t inNBytes, uint8_t* out, size_t outNBytes) const {
    if (decompressor == nullptr) {
        throw std::runtime_error("Uninitialized decompressor");
    }
    size_t actualOutNBytes = 0;
    const libdeflate_result result =
        libdeflate_gzip_decompress(decompressor, in, inNBytes, out, outNBytes, &actualOutNBytes);
    if (result != LIBDEFLATE_SUCCESS) {
        throw InvalidFileError(
            string_format("Error encountered decompressing file. error: %d", static_cast<int>(result)));
    }
    return actualOutNBytes;
}

} // namespace lumora
