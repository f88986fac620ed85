#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The manifest tool's JSON documents. Decoding keeps each value's byte offset
// so that type mismatches can be reported where they are, as syntax errors are.
namespace kestrel::json {

struct Value {
    enum class Type { Null, Bool, Number, String, Array, Object };

    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;              // string contents, or a number's literal
    std::vector<Value> items;      // array items, or object member values
    std::vector<std::string> keys; // object member names, parallel to items
    size_t offset = 0;             // byte offset reported when this value has the wrong type

    static Value makeString(std::string s);
    static Value makeStringList(const std::vector<std::string>& list);
    bool isStringList() const;
    std::vector<std::string> stringList() const;
    // "string", "number", "bool", "array", "object" or "null".
    std::string kindName() const;
};

struct SyntaxError {
    std::string message;
    size_t offset; // error occurred after reading this many bytes
};

// Parses one JSON text (and nothing after it but white space).
// Returns the value, or fills `error` and returns nothing.
std::optional<Value> parse(std::string_view text, SyntaxError& error);

} // namespace kestrel::json
