#include "common/utils/json_file.h"

#include "common/utils/errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace lumora {

namespace {

constexpr size_t READ_CHUNK_BYTES = 65536;
// The library's identifier of a parse error at an unexpected token.
constexpr int JSON_PARSE_ERROR_ID = 101;

[[noreturn]] void throwReadFailure(const std::filesystem::path& path, int error) {
    throw InvalidFileError(fmt::format("Failed to read {}: {}", path.string(), std::generic_category().message(error)));
}

// Read with the system's calls rather than a stream, so that a failure keeps
// its reason (a directory, for one, opens but cannot be read).
std::string readWholeFile(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throwReadFailure(path, errno);
    }
    std::string contents;
    char buffer[READ_CHUNK_BYTES];
    while (true) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            const int error = errno;
            ::close(descriptor);
            throwReadFailure(path, error);
        }
        if (count == 0) {
            break;
        }
        contents.append(buffer, static_cast<size_t>(count));
    }
    ::close(descriptor);
    return contents;
}

} // namespace

template <typename Json>
Json readJsonFile(const std::filesystem::path& path) {
    const std::string text = readWholeFile(path);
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
