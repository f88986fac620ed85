#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest-tool/pkg/runcommon/json/json_value.h"

// Decoding JSON values into the tool's records: member names match fields
// without regard to case (an exact match preferred), unknown members are
// ignored, null leaves a field as it is (and clears an optional one), and the
// first value of the wrong type is reported with its offset once the whole
// document has been decoded.
namespace kestrel::json {

struct TypeError {
    std::string message;
    size_t offset;
};

class Decoder {
public:
    // One field of a record: its JSON name and how to decode a value into it.
    struct Field {
        std::string name;
        std::function<void(const Value&)> decode;
    };

    bool failed() const { return error.has_value(); }
    const std::optional<TypeError>& firstError() const { return error; }

    // Decodes the members of an object value through the field table. A value
    // that is not an object is a type error against `typeName`.
    void object(const Value& v, const std::string& structName, const std::string& typeName,
                const std::vector<Field>& fields);

    void string(const Value& v, std::string& out);
    void boolean(const Value& v, bool& out);
    void int32(const Value& v, int32_t& out);
    void float32(const Value& v, float& out);
    void float64(const Value& v, std::optional<double>& out);
    void stringList(const Value& v, std::optional<std::vector<std::string>>& out);
    void stringMap(const Value& v, std::map<std::string, std::string>& out);

    // A list of records, each entry possibly absent (null).
    template <typename T>
    void recordList(const Value& v, std::optional<std::vector<std::shared_ptr<T>>>& out, const std::string& typeName,
                    const std::function<void(const Value&, T&)>& decodeItem) {
        if (v.type == Value::Type::Null) {
            out.reset();
            return;
        }
        if (v.type != Value::Type::Array) {
            mismatch(v, typeName);
            return;
        }
        out.emplace();
        for (const Value& item : v.items) {
            if (item.type == Value::Type::Null) {
                out->push_back(nullptr);
                continue;
            }
            auto record = std::make_shared<T>();
            decodeItem(item, *record);
            out->push_back(record);
        }
    }

    void mismatch(const Value& v, const std::string& typeName, const std::string& valueText = "");

private:
    std::optional<TypeError> error;
    std::vector<std::string> structStack;
    std::vector<std::string> fieldStack;
};

} // namespace kestrel::json
