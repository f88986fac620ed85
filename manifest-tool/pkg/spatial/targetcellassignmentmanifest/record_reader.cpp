/*
 * Splits text into CSV records by scanning forward, one record per call of next. The byte offset,
 * the line number and the start of that line persist between calls, so each call goes on where the
 * previous one stopped. They must move together whenever a line feed is passed, because fail
 * derives the reported line and column from them.
 */
#include "manifest-tool/pkg/spatial/targetcellassignmentmanifest/record_reader.h"

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::spatial::targetcellassignmentmanifest {

namespace {
constexpr const char* BARE_QUOTE = "bare \" in non-quoted-field";
constexpr const char* EXTRANEOUS_QUOTE = "extraneous or missing \" in quoted-field";
} // namespace

// `at` must lie on the current line, since the column is its distance from lineStart, counted in
// bytes from 1. For a first line a,b"c the quote is at offset 3, giving column 4.
RecordReader::Status RecordReader::fail(size_t at, const char* fault, std::string& error) const {
    const size_t column = at - lineStart + 1;
    if (recordLine != line) {
        error =
            fmt::format("record on line {}; parse error on line {}, column {}: {}", recordLine, line, column, fault);
    } else {
        error = fmt::format("parse error on line {}, column {}: {}", line, column, fault);
    }
    return Status::Failure;
}

RecordReader::Status RecordReader::next(std::vector<std::string>& fields, std::string& error) {
    fields.clear();
    while (pos < text.size() && text[pos] == '\n') {
        ++pos;
        ++line;
        lineStart = pos;
    }
    if (pos >= text.size()) {
        return Status::End;
    }
    // Set after the empty lines are skipped, so it names the line where the record really begins.
    recordLine = line;
    while (true) {
        // Leading white space of the field, within the line.
        while (pos < text.size() && text[pos] != '\n') {
            size_t length = 0;
            if (!util::isSpace(util::decodeUtf8(text, pos, length))) {
                break;
            }
            pos += length;
        }
        std::string field;
        if (pos < text.size() && text[pos] == '"') {
            ++pos;
            while (true) {
                const size_t quote = text.find('"', pos);
                const size_t stop = quote == std::string_view::npos ? text.size() : quote;
                // Line feeds inside quotes belong to the field but still advance the line count;
                // otherwise later errors would name the wrong line.
                for (size_t i = pos; i < stop; ++i) {
                    if (text[i] == '\n') {
                        ++line;
                        lineStart = i + 1;
                    }
                }
                field.append(text.substr(pos, stop - pos));
                if (quote == std::string_view::npos) {
                    pos = text.size();
                    return fail(pos, EXTRANEOUS_QUOTE, error);
                }
                pos = quote + 1;
                // A doubled quote adds one quote and the scan goes on: "a""b" becomes a"b.
                if (pos < text.size() && text[pos] == '"') {
                    field += '"';
                    ++pos;
                    continue;
                }
                if (pos >= text.size() || text[pos] == ',' || text[pos] == '\n') {
                    break;
                }
                return fail(pos, EXTRANEOUS_QUOTE, error);
            }
        } else {
            size_t end = pos;
            while (end < text.size() && text[end] != ',' && text[end] != '\n') {
                ++end;
            }
            field = std::string(text.substr(pos, end - pos));
            const size_t quote = field.find('"');
            if (quote != std::string::npos) {
                return fail(pos + quote, BARE_QUOTE, error);
            }
            pos = end;
        }
        fields.push_back(std::move(field));
        // A comma promises another field, even at the end of the text, so a, yields two fields,
        // the second empty.
        if (pos < text.size() && text[pos] == ',') {
            ++pos;
            continue;
        }
        if (pos < text.size()) { // the line end closing the record
            ++pos;
            ++line;
            lineStart = pos;
        }
        return Status::Record;
    }
}

} // namespace kestrel::spatial::targetcellassignmentmanifest
