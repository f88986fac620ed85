#include "common/haldenfiles/imemstream.h"

namespace lumora {

membuf::membuf(const char* base, size_t size) {
    // The get area is never written through: std::streambuf only takes char*.
    char* begin = const_cast<char*>(base);
    setg(begin, begin, begin + size);
}

membuf::pos_type membuf::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) {
    const pos_type failed(off_type(-1));
    if (!(which & std::ios_base::in)) {
        return failed;
    }
    off_type origin = 0;
    if (dir == std::ios_base::cur) {
        origin = gptr() - eback();
    } else if (dir == std::ios_base::end) {
        origin = egptr() - eback();
    }
    const off_type size = egptr() - eback();
    if ((off < 0 && -off > origin) || (off > 0 && off > size - origin)) {
        return failed;
    }
    const off_type target = origin + off;
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

membuf::pos_type membuf::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

imemstream::imemstream(const char* base, size_t size)
    : membuf(base, size), std::istream(static_cast<std::streambuf*>(this)) {}

imemstream::imemstream(const unsigned char* base, size_t size)
    : imemstream(reinterpret_cast<const char*>(base), size) {}

} // namespace lumora
