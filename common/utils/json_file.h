#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>

namespace lumora {

// The whole file parsed as one JSON document (nlohmann::json, or
// nlohmann::ordered_json where the members' order is kept). Fails with
// InvalidFileError "Failed to read <path>: <system's reason>" when the file
// cannot be opened or read, and "Failed to parse <path>: <parser's message>"
// when it is not one JSON document.
template <typename Json = nlohmann::json>
Json readJsonFile(const std::filesystem::path& path);

extern template nlohmann::json readJsonFile<nlohmann::json>(const std::filesystem::path& path);
extern template nlohmann::ordered_json readJsonFile<nlohmann::ordered_json>(const std::filesystem::path& path);

} // namespace lumora
