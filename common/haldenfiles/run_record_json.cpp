#include "common/haldenfiles/run_record_json.h"

#include "common/utils/errors.h"
#include "common/utils/format_utils.h"

#include <fstream>

namespace lumora {

namespace {

// The library's identifier of a parse error at an unexpected token.
constexpr int JSON_PARSE_ERROR_ID = 101;

// The value as it may be shown in a message: control characters (NUL among
// them) are escaped so that the text stays whole and on one line.
std::string printableName(const std::string& value) {
    std::string shown;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            shown += string_format("\\x%02x", static_cast<unsigned>(byte));
        } else {
            shown.push_back(c);
        }
    }
    return shown;
}

} // namespace

nlohmann::json readJsonRecordFile(const std::filesystem::path& path, const std::string& fileKind) {
    std::error_code ignored;
    const auto type = std::filesystem::status(path, ignored).type();
    if (type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::none) {
        throw MissingFileError(fileKind + " file doesn't exist: " + path.string());
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw InvalidFileError(fileKind + " file cannot be opened: " + path.string());
    }
    try {
        return nlohmann::json::parse(stream);
    } catch (const nlohmann::json::out_of_range& e) {
        // A number beyond the range of a double is the one syntax fault the
        // library reports as a range error; it is a parse error like the rest.
        const std::string what = e.what();
        const size_t prefixEnd = what.find("] ");
        const std::string reason = prefixEnd == std::string::npos ? what : what.substr(prefixEnd + 2);
        throw nlohmann::json::parse_error::create(JSON_PARSE_ERROR_ID, 0, reason, nullptr);
    }
}

const nlohmann::json::array_t& optionalJsonArray(const nlohmann::json& object, const std::string& key) {
    static const nlohmann::json::array_t empty;
    if (!object.is_object()) {
        return empty;
    }
    const auto found = object.find(key);
    if (found == object.end()) {
        return empty;
    }
    return found->get_ref<const nlohmann::json::array_t&>();
}

void checkRecordName(const std::string& fileName, const std::string& key, const std::string& value) {
    const bool invalid = value.empty() || value == "." || value == ".." || value.front() == '-' ||
                         value.find_first_of(std::string("/\\\0", 3)) != std::string::npos;
    if (invalid) {
        throw InvalidFileError(string_format("Invalid name '%s' for key %s in %s", printableName(value).c_str(),
                                             key.c_str(), fileName.c_str()));
    }
}

} // namespace lumora
