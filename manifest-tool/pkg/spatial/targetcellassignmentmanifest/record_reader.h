#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::spatial::targetcellassignmentmanifest {

// CSV records over LF-separated text: comma separators, double-quote quoting
// with "" for a quote, quoted fields that may run over several lines, leading
// white space of a field dropped, a bare quote in an unquoted field an error.
// Empty lines are not records; records may have any number of fields.
class RecordReader {
public:
    enum class Status { Record, End, Failure };

    explicit RecordReader(std::string_view text) : text(text) {}

    // The next record in `fields`, or the reason of a syntax error in `error`.
    Status next(std::vector<std::string>& fields, std::string& error);

private:
    Status fail(size_t at, const char* fault, std::string& error) const;

    std::string_view text;
    size_t pos = 0;
    size_t line = 1;      // physical line of `pos`
    size_t lineStart = 0; // offset of that line's first byte
    size_t recordLine = 1;
};

} // namespace kestrel::spatial::targetcellassignmentmanifest
