#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/errors/errors.h"

namespace kestrel::json {
class JsonWriter;
}

// Sectioned manifest CSV texts are read one physical line at a time: each row
// comes back with its fields trimmed and followed by 11 empty fields, so that a
// column past the row's end reads as empty text; a blank or "#" line comes
// back as one empty field.
namespace kestrel::runcommon {

// Empty fields added after every parsed row.
constexpr size_t ROW_PADDING_FIELDS = 11;

enum class ReadStatus { Row, EndOfInput, Failure };

class CsvReader {
public:
    virtual ~CsvReader() = default;
    virtual errors::MaybeError Open() = 0;
    // Fills `fields` for a row, or `error` for a failure.
    virtual ReadStatus Read(std::vector<std::string>& fields, errors::Error& error) = 0;
    virtual errors::MaybeError Close() = 0;
};

// A reader over manifest text held in memory. CR LF pairs become LF and the
// text is split at LF; lines are not trimmed before parsing.
std::unique_ptr<CsvReader> NewBinaryReader(const std::string& text);

// A reader over a ".csv" file, trimming each line before parsing.
std::unique_ptr<CsvReader> NewFileReader(const std::string& path, bool verbose = false);

// Longest line text the file reader accepts (its buffer holds the line end too).
constexpr size_t MAX_FILE_LINE_BYTES = 65535;

// One CSV record from one line: comma separated, double-quote quoting, leading
// white space of a field dropped, strict quotes. Fields are returned as read
// (not trimmed, not padded).
bool parseLine(const std::string& line, std::vector<std::string>& fields, errors::Error& error);

// Drops white space between the closing quote of a quoted field and what follows.
std::string RemoveTrailingSpacesAfterQuoteFields(const std::string& line);

struct ManifestHeader {
    std::map<std::string, int64_t> Headers;         // lower-cased name -> 0-based column
    std::map<std::string, int64_t> HeadersOriginal; // name as written -> 0-based column
    int64_t LineNum = 0;
};

struct ManifestLine {
    int64_t LineNumber = 0;
    std::vector<std::string> Line;
};

// The lines as a JSON array of {"LineNumber", "Line"} objects.
void writeManifestLines(json::JsonWriter& writer, const std::vector<ManifestLine>& lines);

struct HeaderMapResult {
    ManifestHeader header;
    // 1-based column of the last empty header cell followed by a named one; 0 for none.
    int64_t gapColumn = 0;
    errors::MaybeError error;
};

HeaderMapResult HeaderMap(const std::vector<std::string>& fields, int64_t lineNumber);

} // namespace kestrel::runcommon
