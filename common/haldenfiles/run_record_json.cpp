#include "common/haldenfiles/run_record_json.h"

#include "common/utils/errors.h"
#include "common/utils/format_utils.h"
#include "common/utils/json_file.h"

namespace lumora {

namespace {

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
    return readJsonFile(path);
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
