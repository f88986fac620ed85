#include "manifest-tool/pkg/runcommon/manifest/csv_reader.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/json/json_writer.h"
#include "manifest-tool/pkg/runcommon/util/system_error.h"
#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::runcommon {

namespace {

bool isPatternSpace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Whether the line holds a double quote, white space, then a comma.
bool hasQuotedFieldWithTrailingSpaces(const std::string& line) {
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '"') {
            continue;
        }
        size_t j = i + 1;
        while (j < line.size() && isPatternSpace(line[j])) {
            ++j;
        }
        if (j > i + 1 && j < line.size() && line[j] == ',') {
            return true;
        }
    }
    return false;
}

std::string parseErrorText(size_t column, const std::string& fault) {
    return fmt::format("parse error on line 1, column {}: {}", column, fault);
}

constexpr const char* BARE_QUOTE = "bare \" in non-quoted-field";
constexpr const char* EXTRANEOUS_QUOTE = "extraneous or missing \" in quoted-field";

size_t leadingSpaceBytes(const std::string& text, size_t from) {
    size_t pos = from;
    while (pos < text.size()) {
        size_t length = 0;
        if (!util::isSpace(util::decodeUtf8(text, pos, length))) {
            break;
        }
        pos += length;
    }
    return pos - from;
}

// One CSV record of a line without its line end; on failure the reason.
bool readRecord(std::string line, std::vector<std::string>& fields, std::string& reason) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    fields.clear();
    size_t at = 0;
    size_t column = 1;
    while (true) {
        const size_t skipped = leadingSpaceBytes(line, at);
        at += skipped;
        column += skipped;
        if (at >= line.size() || line[at] != '"') {
            const size_t comma = line.find(',', at);
            const std::string field = line.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            const size_t quote = field.find('"');
            if (quote != std::string::npos) {
                reason = parseErrorText(column + quote, BARE_QUOTE);
                return false;
            }
            fields.push_back(field);
            if (comma == std::string::npos) {
                return true;
            }
            column += comma - at + 1;
            at = comma + 1;
            continue;
        }
        // Quoted field.
        std::string field;
        ++at;
        ++column;
        while (true) {
            const size_t quote = line.find('"', at);
            if (quote == std::string::npos) {
                column += line.size() - at;
                reason = parseErrorText(column, EXTRANEOUS_QUOTE);
                return false;
            }
            field += line.substr(at, quote - at);
            column += quote - at + 1;
            at = quote + 1;
            if (at < line.size() && line[at] == '"') {
                field += '"';
                ++at;
                ++column;
                continue;
            }
            if (at < line.size() && line[at] == ',') {
                ++at;
                ++column;
                fields.push_back(field);
                break;
            }
            if (at >= line.size()) {
                fields.push_back(field);
                return true;
            }
            reason = parseErrorText(column - 1, EXTRANEOUS_QUOTE);
            return false;
        }
    }
}

std::vector<std::string> trimAndPad(const std::vector<std::string>& fields) {
    std::vector<std::string> out;
    out.reserve(fields.size() + ROW_PADDING_FIELDS);
    for (const std::string& field : fields) {
        out.push_back(util::trimSpace(field));
    }
    out.resize(out.size() + ROW_PADDING_FIELDS);
    return out;
}

bool isBlankOrComment(const std::string& line) {
    return line.empty() || line[0] == '#';
}

class ArrayReader : public CsvReader {
public:
    explicit ArrayReader(std::vector<std::string> lines) : data(std::move(lines)) {}

    errors::MaybeError Open() override {
        if (data.empty()) {
            return errors::Error{"data array is empthy or nil"};
        }
        return std::nullopt;
    }

    ReadStatus Read(std::vector<std::string>& fields, errors::Error& error) override {
        if (current >= data.size()) {
            return ReadStatus::EndOfInput;
        }
        const std::string& line = data[current];
        if (isBlankOrComment(line)) {
            fields = {""};
            ++current;
            return ReadStatus::Row;
        }
        std::vector<std::string> parsed;
        if (!parseLine(line, parsed, error)) {
            return ReadStatus::Failure;
        }
        fields = trimAndPad(parsed);
        ++current;
        return ReadStatus::Row;
    }

    errors::MaybeError Close() override {
        data.clear();
        return std::nullopt;
    }

private:
    size_t current = 0;
    std::vector<std::string> data;
};

class FileReader : public CsvReader {
public:
    FileReader(std::string path, bool verbose) : path(std::move(path)), verbose(verbose) {}
    ~FileReader() override {
        if (file != nullptr) {
            std::fclose(file);
        }
    }

    errors::MaybeError Open() override {
        const std::string extension = util::pathExtension(path);
        if (extension != ".csv") {
            return errors::Error{fmt::format("file extencion not suported ({}) (only .csv)", extension)};
        }
        file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            return errors::Error{util::systemErrorText("open", path, errno)};
        }
        return std::nullopt;
    }

    ReadStatus Read(std::vector<std::string>& fields, errors::Error& error) override {
        std::string line;
        switch (nextLine(line, error)) {
        case LineStatus::End:
            return ReadStatus::EndOfInput;
        case LineStatus::TooLong:
            return ReadStatus::Failure;
        case LineStatus::Line:
            break;
        }
        const std::string trimmed = util::trimSpace(line);
        if (isBlankOrComment(trimmed)) {
            fields = {""};
            return ReadStatus::Row;
        }
        std::vector<std::string> parsed;
        if (!parseLine(trimmed, parsed, error)) {
            return ReadStatus::Failure;
        }
        fields = trimAndPad(parsed);
        return ReadStatus::Row;
    }

    errors::MaybeError Close() override {
        if (file == nullptr) {
            return errors::Error{"invalid argument"};
        }
        std::fclose(file);
        file = nullptr;
        return std::nullopt;
    }

private:
    enum class LineStatus { Line, End, TooLong };

    // The next line without its line end (and a carriage return before it).
    // A line longer than the reader accepts is a failure, not a silent end of
    // the manifest.
    LineStatus nextLine(std::string& line, errors::Error& error) {
        while (true) {
            const size_t newline = buffer.find('\n', start);
            if (newline != std::string::npos) {
                if (newline - start > MAX_FILE_LINE_BYTES) {
                    return tooLong(error);
                }
                line = buffer.substr(start, newline - start);
                start = newline + 1;
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                ++linesRead;
                return LineStatus::Line;
            }
            if (buffer.size() - start > MAX_FILE_LINE_BYTES) {
                return tooLong(error);
            }
            if (atEnd) {
                if (start >= buffer.size()) {
                    return LineStatus::End;
                }
                line = buffer.substr(start);
                start = buffer.size();
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                ++linesRead;
                return LineStatus::Line;
            }
            buffer.erase(0, start);
            start = 0;
            char chunk[READ_CHUNK_BYTES];
            const size_t got = std::fread(chunk, 1, sizeof chunk, file);
            if (got == 0) {
                atEnd = true;
            }
            buffer.append(chunk, got);
        }
    }

    LineStatus tooLong(errors::Error& error) {
        error = errors::Error{
            fmt::format("line {} of {} is longer than {} bytes", linesRead + 1, path, MAX_FILE_LINE_BYTES)};
        return LineStatus::TooLong;
    }

    static constexpr size_t READ_CHUNK_BYTES = 16384;

    std::string path;
    bool verbose;
    std::FILE* file = nullptr;
    std::string buffer;
    size_t start = 0;
    bool atEnd = false;
    size_t linesRead = 0;
};

} // namespace

std::unique_ptr<CsvReader> NewBinaryReader(const std::string& text) {
    std::string normalised;
    normalised.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        normalised += text[i];
    }
    return std::make_unique<ArrayReader>(util::split(normalised, "\n"));
}

std::unique_ptr<CsvReader> NewFileReader(const std::string& path, bool verbose) {
    return std::make_unique<FileReader>(path, verbose);
}

std::string RemoveTrailingSpacesAfterQuoteFields(const std::string& line) {
    if (!hasQuotedFieldWithTrailingSpaces(line)) {
        return line;
    }
    std::string out;
    bool inQuoted = false;
    bool lastWasQuote = false;
    bool closingPending = false;
    for (size_t pos = 0; pos < line.size();) {
        size_t length = 0;
        const char32_t c = util::decodeUtf8(line, pos, length);
        pos += length;
        if (c == '"') {
            closingPending = inQuoted && !lastWasQuote;
            inQuoted = true;
            out += '"';
            lastWasQuote = true;
        } else if (util::isSpace(c) && closingPending) {
            lastWasQuote = false;
        } else {
            if (closingPending && !util::isSpace(c)) {
                inQuoted = false;
            }
            util::appendUtf8(out, c);
            lastWasQuote = false;
            closingPending = false;
        }
    }
    return out;
}

bool parseLine(const std::string& line, std::vector<std::string>& fields, errors::Error& error) {
    const std::string cleaned = RemoveTrailingSpacesAfterQuoteFields(line);
    std::string reason;
    if (!readRecord(cleaned, fields, reason)) {
        error = errors::Error{"Could not parse line:\n" + cleaned + "\n: " + reason};
        return false;
    }
    return true;
}

HeaderMapResult HeaderMap(const std::vector<std::string>& fields, int64_t lineNumber) {
    HeaderMapResult result;
    int64_t lastEmpty = 0;
    for (size_t column = 0; column < fields.size(); ++column) {
        const std::string& field = fields[column];
        const std::string lowered = util::toLower(field);
        if (result.header.Headers.count(lowered) > 0) {
            result.error =
                errors::Error{fmt::format("Duplicate header ({}) detected. Duplicate headers are not allowed.", field)};
            return result;
        }
        if (field.empty()) {
            lastEmpty = static_cast<int64_t>(column) + 1;
            continue;
        }
        result.header.Headers[lowered] = static_cast<int64_t>(column);
        result.header.HeadersOriginal[field] = static_cast<int64_t>(column);
        if (lastEmpty != 0) {
            result.gapColumn = lastEmpty;
        }
    }
    result.header.LineNum = lineNumber;
    return result;
}

void writeManifestLines(json::JsonWriter& writer, const std::vector<ManifestLine>& lines) {
    writer.beginArray();
    for (const ManifestLine& line : lines) {
        writer.beginObject();
        writer.key("LineNumber");
        writer.integer(line.LineNumber);
        writer.key("Line");
        writer.stringList(line.Line);
        writer.endObject();
    }
    writer.endArray();
}

} // namespace kestrel::runcommon
