#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "manifest-tool/pkg/runcommon/json/json_value.h"

namespace kestrel::json {

// A value that JSON cannot hold (a NaN or infinite number).
class EncodeError : public std::runtime_error {
public:
    explicit EncodeError(const std::string& message) : std::runtime_error(message) {}
};

// Streaming JSON writer with the tool's rules: members in the order written,
// "<", ">", "&", U+2028 and U+2029 escaped, invalid UTF-8 as U+FFFD, numbers in
// their shortest form, and with an indent unit one member or item per line,
// a blank after each colon, empty containers as [] and {}; no final newline.
class JsonWriter {
public:
    // An empty unit writes the compact form.
    explicit JsonWriter(std::string indentUnit = "") : indentUnit(std::move(indentUnit)) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);

    void string(std::string_view text);
    void integer(int64_t value);
    // Throws EncodeError for NaN and infinities.
    void number(double value, bool singlePrecision = false);
    void boolean(bool value);
    void null();
    void value(const Value& v);

    void stringList(const std::vector<std::string>& list);

    // Room for a text of about that many bytes, for large documents.
    void reserve(size_t bytes) { out.reserve(bytes); }

    const std::string& text() const { return out; }
    // The text, moved out of the writer.
    std::string takeText() { return std::move(out); }

private:
    struct Level {
        bool object;
        size_t count;
    };

    void beforeValue();
    void newline(size_t depth);
    void end(char bracket);

    std::string indentUnit;
    std::string out;
    std::vector<Level> stack;
    bool afterKey = false;
};

// The quoted, escaped form of a text, appended to `out`.
void appendEscaped(std::string& out, std::string_view text);

// An optional list of shared records: null when the list is absent, each
// absent record as null, every other record through writeItem.
template <typename OptionalList, typename WriteItem>
void writeRecordList(JsonWriter& w, const OptionalList& list, WriteItem writeItem) {
    if (!list) {
        w.null();
        return;
    }
    w.beginArray();
    for (const auto& item : *list) {
        if (item) {
            writeItem(*item);
        } else {
            w.null();
        }
    }
    w.endArray();
}

} // namespace kestrel::json
