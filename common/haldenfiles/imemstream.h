#pragma once

#include <cstddef>
#include <istream>
#include <streambuf>

namespace lumora {

// A read-only stream buffer over a caller's block of memory; nothing is copied.
class membuf : public std::streambuf {
public:
    membuf(const char* base, size_t size);

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
};

// An input stream over [base, base + size), so that an inflated container is
// read through the same code as a file. The caller keeps the block alive.
// A seek outside the block fails the stream instead of moving it there.
class imemstream : virtual membuf, public std::istream {
public:
    imemstream(const char* base, size_t size);
    imemstream(const unsigned char* base, size_t size);
};

} // namespace lumora
