#include "common/utils/json_file.h"

#include "common/utils/errors.h"
#include "common/utils/file_utils.h"

#include <fmt/format.h>

#include <string>

namespace lumora {

namespace {

// The library's identifier of a parse error at an unexpected token.
constexpr int JSON_PARSE_ERROR_ID = 101;

} // namespace

template <typename Json>
Json readJsonFile(const std::filesystem::path& path) {
    std::string text;
    // Read with the system's calls rather than a stream, so that a failure
    // keeps its reason (a directory, for one, opens but cannot be read).
    if (const auto failure = readWholeFile(path, text)) {
        throw InvalidFileError(fmt::format("Failed to read {}: {}", path.string(), failure->reason()));
    }
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw InvalidFileError(fmt::format("Failed to parse {}: {}", path.string(), e.what()));
    } catch (const nlohmann::json::out_of_range& e) {
        // A number beyond the range of a double is the one syntax fault the
        // library reports as a range error; it is worded as the parse error
        // it is.
        const std::string what = e.what();
        const size_t prefixEnd = what.find("] ");
        const std::string reason = prefixEnd == std::string::npos ? what : what.substr(prefixEnd + 2);
        const auto asParseError = nlohmann::json::parse_error::create(JSON_PARSE_ERROR_ID, 0, reason, nullptr);
        throw InvalidFileError(fmt::format("Failed to parse {}: {}", path.string(), asParseError.what()));
    }
}

template nlohmann::json readJsonFile<nlohmann::json>(const std::filesystem::path& path);
template nlohmann::ordered_json readJsonFile<nlohmann::ordered_json>(const std::filesystem::path& path);

} // namespace lumora
