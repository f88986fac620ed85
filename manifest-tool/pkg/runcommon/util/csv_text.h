#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// The CSV text the manifest exports write, shared by every kind of manifest.
namespace kestrel::util {

// One row, comma separated, without the line end. A field is quoted (inner
// quotes doubled) when it holds a comma, quote, CR or LF, begins with white
// space, or is exactly a backslash and a dot; empty fields are never quoted.
std::string csvRow(const std::vector<std::string>& cells);

// Every row as csvRow writes it, each ended by a line feed.
std::string encodeCsvRows(const std::vector<std::vector<std::string>>& rows);

// Every row of an exported manifest has at least this many fields.
constexpr size_t EXPORT_ROW_FIELDS = 6;

// One section of an exported manifest: its "[Name]" line, its column names
// and its rows.
struct CsvSection {
    std::string header;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

// One {key, value} row per entry, in key order.
std::vector<std::vector<std::string>> keyValueRows(const std::map<std::string, std::string>& values);

// The rows of an exported manifest: each section's header line, column names
// and rows in order, every row padded with empty fields to EXPORT_ROW_FIELDS.
std::vector<std::vector<std::string>> exportRows(const std::vector<CsvSection>& sections);

} // namespace kestrel::util
