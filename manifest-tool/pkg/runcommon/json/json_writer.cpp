#include "manifest-tool/pkg/runcommon/json/json_writer.h"

#include <array>
#include <cmath>
#include <map>

#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::json {

namespace {

// Printable ASCII that the encoder writes as it is, by byte.
const std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte < 0x80; ++byte) {
        plain[byte] = byte != '"' && byte != '\\' && byte != '<' && byte != '>' && byte != '&';
    }
    return plain;
}();

bool isPlain(unsigned char byte) {
    return PLAIN[byte];
}

} // namespace

void appendEscaped(std::string& out, std::string_view text) {
    static const char* HEX = "0123456789abcdef";
    out += '"';
    for (size_t pos = 0; pos < text.size();) {
        // Runs of plain characters, nearly all of a message, go in one piece.
        size_t plain = pos;
        while (plain < text.size() && isPlain(static_cast<unsigned char>(text[plain]))) {
            ++plain;
        }
        out.append(text.data() + pos, plain - pos);
        pos = plain;
        if (pos == text.size()) {
            break;
        }
        size_t length = 0;
        const char32_t c = util::decodeUtf8(text, pos, length);
        const bool invalid =
            c == util::REPLACEMENT_CHARACTER && length == 1 && static_cast<unsigned char>(text[pos]) >= 0x80;
        pos += length;
        if (invalid) {
            out += "\\ufffd";
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\f':
            out += "\\f";
            continue;
        case 0x2028:
            out += "\\u2028";
            continue;
        case 0x2029:
            out += "\\u2029";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
            continue;
        }
        util::appendUtf8(out, c);
    }
    out += '"';
}

void JsonWriter::newline(size_t depth) {
    if (indentUnit.empty()) {
        return;
    }
    out += '\n';
    for (size_t i = 0; i < depth; ++i) {
        out += indentUnit;
    }
}

void JsonWriter::beforeValue() {
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (stack.empty()) {
        return;
    }
    Level& level = stack.back();
    if (level.count > 0) {
        out += ',';
    }
    ++level.count;
    newline(stack.size());
}

void JsonWriter::key(std::string_view name) {
    beforeValue();
    appendEscaped(out, name);
    out += indentUnit.empty() ? ":" : ": ";
    afterKey = true;
}

void JsonWriter::beginObject() {
    beforeValue();
    out += '{';
    stack.push_back({true, 0});
}

void JsonWriter::beginArray() {
    beforeValue();
    out += '[';
    stack.push_back({false, 0});
}

void JsonWriter::end(char bracket) {
    const bool hadMembers = stack.back().count > 0;
    stack.pop_back();
    if (hadMembers) {
        newline(stack.size());
    }
    out += bracket;
}

void JsonWriter::endObject() {
    end('}');
}
void JsonWriter::endArray() {
    end(']');
}

void JsonWriter::string(std::string_view text) {
    beforeValue();
    appendEscaped(out, text);
}

void JsonWriter::integer(int64_t value) {
    beforeValue();
    out += std::to_string(value);
}

void JsonWriter::number(double value, bool singlePrecision) {
    if (!std::isfinite(value)) {
        throw EncodeError("json: unsupported value: " + util::formatGeneralFloat(value));
    }
    beforeValue();
    out += util::formatJsonFloat(value, singlePrecision);
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    out += value ? "true" : "false";
}

void JsonWriter::null() {
    beforeValue();
    out += "null";
}

void JsonWriter::stringList(const std::vector<std::string>& list) {
    beginArray();
    for (const std::string& item : list) {
        string(item);
    }
    endArray();
}

void JsonWriter::value(const Value& v) {
    switch (v.type) {
    case Value::Type::Null:
        null();
        return;
    case Value::Type::Bool:
        boolean(v.boolean);
        return;
    case Value::Type::Number:
        number(v.number);
        return;
    case Value::Type::String:
        string(v.text);
        return;
    case Value::Type::Array:
        beginArray();
        for (const Value& item : v.items) {
            value(item);
        }
        endArray();
        return;
    case Value::Type::Object: {
        // Free-form objects are maps: keys in byte order, the last duplicate wins.
        std::map<std::string, const Value*> sorted;
        for (size_t i = 0; i < v.items.size(); ++i) {
            sorted[v.keys[i]] = &v.items[i];
        }
        beginObject();
        for (const auto& [name, member] : sorted) {
            key(name);
            value(*member);
        }
        endObject();
        return;
    }
    }
}

} // namespace kestrel::json
