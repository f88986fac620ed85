#include "manifest-tool/pkg/runcommon/json/json_value.h"

#include <cstdlib>

#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::json {

Value Value::makeString(std::string s) {
    Value v;
    v.type = Type::String;
    v.text = std::move(s);
    return v;
}

Value Value::makeStringList(const std::vector<std::string>& list) {
    Value v;
    v.type = Type::Array;
    for (const std::string& item : list) {
        v.items.push_back(makeString(item));
    }
    return v;
}

bool Value::isStringList() const {
    if (type != Type::Array) {
        return false;
    }
    for (const Value& item : items) {
        if (item.type != Type::String) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> Value::stringList() const {
    std::vector<std::string> out;
    for (const Value& item : items) {
        out.push_back(item.text);
    }
    return out;
}

std::string Value::kindName() const {
    switch (type) {
    case Type::Null:
        return "null";
    case Type::Bool:
        return "bool";
    case Type::Number:
        return "number";
    case Type::String:
        return "string";
    case Type::Array:
        return "array";
    case Type::Object:
        return "object";
    }
    return "value";
}

namespace {

// Deep nesting would otherwise exhaust the stack on hostile input.
constexpr int MAX_NESTING_DEPTH = 10000;

struct ParseFailure {
    SyntaxError error;
};

std::string quoteChar(unsigned char c) {
    if (c == '\'') {
        return "'\\''";
    }
    if (c == '"') {
        return "'\"'";
    }
    const std::string quoted = util::quote(std::string(1, static_cast<char>(c)));
    return "'" + quoted.substr(1, quoted.size() - 2) + "'";
}

class Parser {
public:
    explicit Parser(std::string_view text) : text(text) {}

    Value parseDocument() {
        skipSpace();
        Value v = parseValue(0, "looking for beginning of value");
        skipSpace();
        if (pos < text.size()) {
            fail(text[pos], "after top-level value");
        }
        return v;
    }

private:
    std::string_view text;
    size_t pos = 0;

    [[noreturn]] void failEnd() { throw ParseFailure{{"unexpected end of JSON input", text.size()}}; }

    [[noreturn]] void fail(char c, const std::string& context) {
        throw ParseFailure{{"invalid character " + quoteChar(static_cast<unsigned char>(c)) + " " + context, pos + 1}};
    }

    void skipSpace() {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) {
            ++pos;
        }
    }

    char peek() {
        if (pos >= text.size()) {
            failEnd();
        }
        return text[pos];
    }

    Value parseValue(int depth, const std::string& context) {
        if (depth > MAX_NESTING_DEPTH) {
            throw ParseFailure{{"exceeded max depth", pos + 1}};
        }
        const char c = peek();
        Value v;
        const size_t start = pos;
        switch (c) {
        case '{':
            parseObject(v, depth);
            v.offset = start + 1;
            return v;
        case '[':
            parseArray(v, depth);
            v.offset = start + 1;
            return v;
        case '"':
            v.type = Value::Type::String;
            v.text = parseString();
            break;
        case 't':
            parseLiteral("true");
            v.type = Value::Type::Bool;
            v.boolean = true;
            break;
        case 'f':
            parseLiteral("false");
            v.type = Value::Type::Bool;
            break;
        case 'n':
            parseLiteral("null");
            break;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                parseNumber(v);
                break;
            }
            fail(c, context);
        }
        v.offset = pos;
        return v;
    }

    void parseLiteral(std::string_view word) {
        for (size_t i = 0; i < word.size(); ++i) {
            if (pos >= text.size()) {
                failEnd();
            }
            if (text[pos] != word[i]) {
                fail(text[pos], "in literal " + std::string(word) + " (expecting " +
                                    quoteChar(static_cast<unsigned char>(word[i])) + ")");
            }
            ++pos;
        }
    }

    bool isDigit(size_t at) const { return at < text.size() && text[at] >= '0' && text[at] <= '9'; }

    void parseNumber(Value& v) {
        const size_t start = pos;
        if (text[pos] == '-') {
            ++pos;
            if (pos >= text.size()) {
                failEnd();
            }
            if (!isDigit(pos)) {
                fail(text[pos], "in numeric literal");
            }
        }
        if (text[pos] == '0') {
            ++pos;
        } else {
            while (isDigit(pos)) {
                ++pos;
            }
        }
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            if (pos >= text.size()) {
                failEnd();
            }
            if (!isDigit(pos)) {
                fail(text[pos], "after decimal point in numeric literal");
            }
            while (isDigit(pos)) {
                ++pos;
            }
        }
        if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
            ++pos;
            if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
                ++pos;
            }
            if (pos >= text.size()) {
                failEnd();
            }
            if (!isDigit(pos)) {
                fail(text[pos], "in exponent of numeric literal");
            }
            while (isDigit(pos)) {
                ++pos;
            }
        }
        v.type = Value::Type::Number;
        v.text = std::string(text.substr(start, pos - start));
        v.number = std::strtod(v.text.c_str(), nullptr);
    }

    unsigned hexDigit(char c) {
        if (c >= '0' && c <= '9')
            return static_cast<unsigned>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<unsigned>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return static_cast<unsigned>(c - 'A' + 10);
        fail(c, "in \\u hexadecimal character escape");
    }

    char32_t parseHex4() {
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = (value << 4) | hexDigit(peek());
            ++pos;
        }
        return value;
    }

    std::string parseString() {
        ++pos; // opening quote
        std::string out;
        while (true) {
            const char c = peek();
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"') {
                ++pos;
                return out;
            }
            if (byte < 0x20) {
                fail(c, "in string literal");
            }
            if (c == '\\') {
                ++pos;
                const char e = peek();
                ++pos;
                switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    char32_t code = parseHex4();
                    if (code >= 0xD800 && code < 0xDC00) {
                        // A high surrogate pairs with a following low one.
                        if (pos + 1 < text.size() && text[pos] == '\\' && text[pos + 1] == 'u') {
                            const size_t save = pos;
                            pos += 2;
                            const char32_t low = parseHex4();
                            if (low >= 0xDC00 && low < 0xE000) {
                                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                            } else {
                                pos = save;
                                code = util::REPLACEMENT_CHARACTER;
                            }
                        } else {
                            code = util::REPLACEMENT_CHARACTER;
                        }
                    } else if (code >= 0xDC00 && code < 0xE000) {
                        code = util::REPLACEMENT_CHARACTER;
                    }
                    util::appendUtf8(out, code);
                    break;
                }
                default:
                    --pos;
                    fail(e, "in string escape code");
                }
                continue;
            }
            size_t length = 0;
            const char32_t decoded = util::decodeUtf8(text, pos, length);
            if (decoded == util::REPLACEMENT_CHARACTER && length == 1 && byte >= 0x80) {
                util::appendUtf8(out, util::REPLACEMENT_CHARACTER);
            } else {
                out.append(text.substr(pos, length));
            }
            pos += length;
        }
    }

    void parseArray(Value& v, int depth) {
        v.type = Value::Type::Array;
        ++pos;
        skipSpace();
        if (peek() == ']') {
            ++pos;
            return;
        }
        while (true) {
            skipSpace();
            v.items.push_back(parseValue(depth + 1, "looking for beginning of value"));
            skipSpace();
            const char c = peek();
            if (c == ',') {
                ++pos;
                continue;
            }
            if (c == ']') {
                ++pos;
                return;
            }
            fail(c, "after array element");
        }
    }

    void parseObject(Value& v, int depth) {
        v.type = Value::Type::Object;
        ++pos;
        skipSpace();
        if (peek() == '}') {
            ++pos;
            return;
        }
        while (true) {
            skipSpace();
            if (peek() != '"') {
                fail(text[pos], "looking for beginning of object key string");
            }
            std::string key = parseString();
            skipSpace();
            if (peek() != ':') {
                fail(text[pos], "after object key");
            }
            ++pos;
            skipSpace();
            Value member = parseValue(depth + 1, "looking for beginning of value");
            v.keys.push_back(std::move(key));
            v.items.push_back(std::move(member));
            skipSpace();
            const char c = peek();
            if (c == ',') {
                ++pos;
                continue;
            }
            if (c == '}') {
                ++pos;
                return;
            }
            fail(c, "after object key:value pair");
        }
    }
};

} // namespace

std::optional<Value> parse(std::string_view text, SyntaxError& error) {
    try {
        Parser parser(text);
        return parser.parseDocument();
    } catch (const ParseFailure& failure) {
        error = failure.error;
        return std::nullopt;
    }
}

} // namespace kestrel::json
