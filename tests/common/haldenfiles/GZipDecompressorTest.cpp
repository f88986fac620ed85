/*
 * Exercises decompression of a gzip member into a buffer sized by the caller, checking the
 * returned byte count, the content and the error raised when the input is refused. Both tests call
 * one const decompressor twice.
 */
#include "common/haldenfiles/gzip_decompressor.h"

#include "common/utils/errors.h"
#include "tests/common/haldenfiles/run_file_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillon::test {
namespace {

using lumora::GZipDecompressor;
using lumora::InvalidFileError;
using testing::StrEq;
using testing::ThrowsMessage;

const uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(GZipDecompressorTest, InflatesOneMemberAndReportsItsSize) {
    const std::string text(5000, 'q');
    // Decoding has to stop at the end of the member, so the extra text neither fails the call nor
    // adds to the count.
    const std::string compressed = gzip(text) + "trailing bytes after the member";
    std::vector<uint8_t> out(text.size() + 100);
    const GZipDecompressor decompressor;
    EXPECT_EQ(decompressor.decompress(bytes(compressed), compressed.size(), out.data(), out.size()), text.size());
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(text.size())), text);
    // The same object serves again.
    EXPECT_EQ(decompressor.decompress(bytes(compressed), compressed.size(), out.data(), out.size()), text.size());
}

TEST(GZipDecompressorTest, LibraryResultCodesBecomeInvalidFileErrors) {
    const std::string compressed = gzip(std::string(100, 'z'));
    std::string badCrc = compressed;
    // A gzip member ends with a four-byte CRC and a four-byte length, so the sixth byte from the
    // end lies in the CRC and the data before it is intact.
    badCrc[compressed.size() - 6] ^= 0x40;
    std::vector<uint8_t> out(100);
    const GZipDecompressor decompressor;
    EXPECT_THAT([&] { decompressor.decompress(bytes(badCrc), badCrc.size(), out.data(), out.size()); },
                ThrowsMessage<InvalidFileError>(StrEq("Error encountered decompressing file. error: 1")));
    // The capacity is one byte short of the 100 bytes of output.
    EXPECT_THAT([&] { decompressor.decompress(bytes(compressed), compressed.size(), out.data(), 99); },
                ThrowsMessage<InvalidFileError>(StrEq("Error encountered decompressing file. error: 3")));
}

} // namespace
} // namespace quillon::test
