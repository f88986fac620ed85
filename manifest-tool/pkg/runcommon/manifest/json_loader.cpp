#include "manifest-tool/pkg/runcommon/manifest/json_loader.h"

namespace kestrel::runcommon {

LineAndCharacter lineAndCharacter(const std::string& path, int64_t offset) {
    LineAndCharacter result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = errors::wrap("error trying to find line number and char",
                                    errors::Error{util::systemErrorText("open", path, errno)});
        return result;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    const std::string text = contents.str();
    result.line = 1;
    result.column = 0;
    int64_t read = 0;
    for (size_t pos = 0; pos < text.size() && (offset < 1 || read < offset);) {
        size_t length = 0;
        const char32_t c = util::decodeUtf8(text, pos, length);
        pos += length;
        ++read;
        if (c == '\n') {
            ++result.line;
            result.column = 0;
        } else {
            ++result.column;
        }
    }
    return result;
}

} // namespace kestrel::runcommon
