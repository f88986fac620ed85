#pragma once

// Reading helpers shared by the JSON run-record readers (run parameters,
// panel, run manifest, target cell assignment manifest).

#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace lumora {

// Parses the whole file as one JSON document. An absent file fails with
// MissingFileError "<fileKind> file doesn't exist: <path>", one that cannot be
// read or parsed as readJsonFile (common/utils/json_file.h) says.
nlohmann::json readJsonRecordFile(const std::filesystem::path& path, const std::string& fileKind);

// The member `key` of `object`, or a runtime error "<missingKeyPrefix><key>"
// when `object` is not an object or lacks it. The conversion to T is the JSON
// library's, whose type error propagates unchanged.
template <typename T>
T requireJsonMember(const nlohmann::json& object, const std::string& key, const char* missingKeyPrefix) {
    if (!object.is_object()) {
        throw std::runtime_error(missingKeyPrefix + key);
    }
    const auto found = object.find(key);
    if (found == object.end()) {
        throw std::runtime_error(missingKeyPrefix + key);
    }
    return found->template get<T>();
}

// The array under `key`, or an empty array when `object` has no such member.
// A member of another JSON type is the JSON library's type error.
const nlohmann::json::array_t& optionalJsonArray(const nlohmann::json& object, const std::string& key);

// Names read from run records (tiles, wells, Z planes, batches, targets,
// target sites, spacers) end up in file names, directory names and tool
// arguments. One that could leave its directory or pass for an option
// (empty, ".", "..", containing '/', '\\' or NUL, or starting with '-') fails
// with InvalidFileError naming the file, the key and the value.
void checkRecordName(const std::string& fileName, const std::string& key, const std::string& value);

} // namespace lumora
