#include "manifest-tool/pkg/runcommon/json/json_decode.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::json {

void Decoder::mismatch(const Value& v, const std::string& typeName, const std::string& valueText) {
    if (error) {
        return;
    }
    std::string what = valueText.empty() ? v.kindName() : valueText;
    std::string message;
    if (fieldStack.empty()) {
        message = "json: cannot unmarshal " + what + " into value of type " + typeName;
    } else {
        message = "json: cannot unmarshal " + what + " into field " + structStack.back() + "." +
                  util::join(fieldStack, ".") + " of type " + typeName;
    }
    error = TypeError{message, v.offset};
}

void Decoder::object(const Value& v, const std::string& structName, const std::string& typeName,
                     const std::vector<Field>& fields) {
    if (v.type == Value::Type::Null) {
        return;
    }
    if (v.type != Value::Type::Object) {
        mismatch(v, typeName);
        return;
    }
    structStack.push_back(structName);
    for (size_t i = 0; i < v.items.size(); ++i) {
        const std::string& name = v.keys[i];
        const Field* match = nullptr;
        for (const Field& field : fields) {
            if (field.name == name) {
                match = &field;
                break;
            }
        }
        if (match == nullptr) {
            for (const Field& field : fields) {
                if (util::equalFold(field.name, name)) {
                    match = &field;
                    break;
                }
            }
        }
        if (match == nullptr) {
            continue;
        }
        fieldStack.push_back(match->name);
        match->decode(v.items[i]);
        fieldStack.pop_back();
    }
    structStack.pop_back();
}

void Decoder::string(const Value& v, std::string& out) {
    if (v.type == Value::Type::Null) {
        return;
    }
    if (v.type != Value::Type::String) {
        mismatch(v, "string");
        return;
    }
    out = v.text;
}

void Decoder::boolean(const Value& v, bool& out) {
    if (v.type == Value::Type::Null) {
        return;
    }
    if (v.type != Value::Type::Bool) {
        mismatch(v, "bool");
        return;
    }
    out = v.boolean;
}

void Decoder::int32(const Value& v, int32_t& out) {
    if (v.type == Value::Type::Null) {
        return;
    }
    if (v.type != Value::Type::Number) {
        mismatch(v, "int32");
        return;
    }
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(v.text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < std::numeric_limits<int32_t>::min() ||
        parsed > std::numeric_limits<int32_t>::max()) {
        mismatch(v, "int32", "number " + v.text);
        return;
    }
    out = static_cast<int32_t>(parsed);
}

void Decoder::float32(const Value& v, float& out) {
    if (v.type == Value::Type::Null) {
        return;
    }
    if (v.type != Value::Type::Number) {
        mismatch(v, "float32");
        return;
    }
    // Rounded first: a decimal just above the largest single-precision value
    // (as that value's own shortest form is) still reads as that value.
    const float rounded = static_cast<float>(v.number);
    if (std::isinf(rounded)) {
        mismatch(v, "float32", "number " + v.text);
        return;
    }
    out = rounded;
}

void Decoder::float64(const Value& v, std::optional<double>& out) {
    if (v.type == Value::Type::Null) {
        out.reset();
        return;
    }
    if (v.type != Value::Type::Number) {
        mismatch(v, "float64");
        return;
    }
    if (!std::isfinite(v.number)) {
        mismatch(v, "float64", "number " + v.text);
        return;
    }
    out = v.number;
}

void Decoder::stringList(const Value& v, std::optional<std::vector<std::string>>& out) {
    if (v.type == Value::Type::Null) {
        out.reset();
        return;
    }
    if (v.type != Value::Type::Array) {
        mismatch(v, "list of string");
        return;
    }
    out.emplace();
    for (const Value& item : v.items) {
        std::string text;
        string(item, text);
        out->push_back(text);
    }
}

void Decoder::stringMap(const Value& v, std::map<std::string, std::string>& out) {
    if (v.type == Value::Type::Null) {
        out.clear();
        return;
    }
    if (v.type != Value::Type::Object) {
        mismatch(v, "map of text to text");
        return;
    }
    for (size_t i = 0; i < v.items.size(); ++i) {
        std::string text;
        string(v.items[i], text);
        out[v.keys[i]] = text;
    }
}

} // namespace kestrel::json
