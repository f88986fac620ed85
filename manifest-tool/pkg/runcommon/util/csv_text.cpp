#include "manifest-tool/pkg/runcommon/util/csv_text.h"

#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::util {

namespace {

bool cellNeedsQuotes(const std::string& cell) {
    if (cell.empty()) {
        return false;
    }
    // A lone "\." would end a PostgreSQL COPY block; quoting keeps it data.
    if (cell == "\\.") {
        return true;
    }
    if (cell.find_first_of(",\"\r\n") != std::string::npos) {
        return true;
    }
    size_t width = 0;
    return isSpace(decodeUtf8(cell, 0, width));
}

void appendCell(std::string& out, const std::string& cell) {
    if (!cellNeedsQuotes(cell)) {
        out += cell;
        return;
    }
    out += '"';
    for (const char c : cell) {
        if (c == '"') {
            out += "\"\"";
        } else {
            out += c;
        }
    }
    out += '"';
}

} // namespace

std::string csvRow(const std::vector<std::string>& cells) {
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        appendCell(out, cells[i]);
    }
    return out;
}

std::string encodeCsvRows(const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (const std::vector<std::string>& row : rows) {
        out += csvRow(row);
        out += '\n';
    }
    return out;
}

std::vector<std::vector<std::string>> keyValueRows(const std::map<std::string, std::string>& values) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& [key, value] : values) {
        rows.push_back({key, value});
    }
    return rows;
}

std::vector<std::vector<std::string>> exportRows(const std::vector<CsvSection>& sections) {
    std::vector<std::vector<std::string>> rows;
    for (const CsvSection& section : sections) {
        rows.push_back({section.header});
        rows.push_back(section.columns);
        rows.insert(rows.end(), section.rows.begin(), section.rows.end());
    }
    for (std::vector<std::string>& row : rows) {
        if (row.size() < EXPORT_ROW_FIELDS) {
            row.resize(EXPORT_ROW_FIELDS);
        }
    }
    return rows;
}

} // namespace kestrel::util
