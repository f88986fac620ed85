#pragma once

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/errors/errors.h"
#include "manifest-tool/pkg/runcommon/json/json_decode.h"
#include "manifest-tool/pkg/runcommon/json/json_value.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/runcommon/manifest/issues.h"
#include "manifest-tool/pkg/runcommon/util/system_error.h"
#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::runcommon {

struct LineAndCharacter {
    int64_t line = -1;
    int64_t column = -1;
    errors::MaybeError error;
};

// The line and column of the `offset`-th character of a file (characters, not
// bytes; an offset below 1 reads to the end).
LineAndCharacter lineAndCharacter(const std::string& path, int64_t offset);

// Loads a JSON manifest through one generic path: every problem comes back as
// one issue made by the caller's builder, which supplies InvalidFileTypeIssue,
// ErrorReadingFile, JsonSyntaxError, JsonUnMarshallError and JsonUnknownError.
// `decode` fills the record from the parsed document through the decoder.
template <typename Record, typename Builder>
std::pair<std::optional<Record>, std::optional<Issue>> GetManifestFromFile(
    const std::string& path, const Builder& builder,
    const std::function<void(const json::Value&, Record&, json::Decoder&)>& decode,
    const std::function<std::string(const Record&)>& describe) {
    LogIfVerbose(fmt::format("parsing json file: ({}), to Manifest struct", path));
    std::ifstream in(path, std::ios::binary);
    const int openError = in ? 0 : errno;
    std::ostringstream contents;
    if (in) {
        contents << in.rdbuf();
    }
    const std::string extension = util::pathExtension(path);
    if (extension != ".json") {
        return {std::nullopt, builder.InvalidFileTypeIssue(std::nullopt, "JSON", extension)};
    }
    if (!in) {
        Log(LEVEL_ERROR, fmt::format("Error reading file: {}", path));
        return {std::nullopt, builder.ErrorReadingFile(path, util::systemErrorText("open", path, openError))};
    }
    const std::string text = contents.str();
    json::SyntaxError syntaxError;
    const std::optional<json::Value> document = json::parse(text, syntaxError);
    if (!document) {
        const LineAndCharacter at = lineAndCharacter(path, static_cast<int64_t>(syntaxError.offset));
        return {std::nullopt,
                builder.JsonSyntaxError(std::vector<int64_t>{at.line}, at.line, at.column, syntaxError.message)};
    }
    Record record;
    json::Decoder decoder;
    decode(*document, record, decoder);
    if (decoder.failed()) {
        const json::TypeError& typeError = *decoder.firstError();
        const LineAndCharacter at = lineAndCharacter(path, static_cast<int64_t>(typeError.offset));
        return {std::nullopt,
                builder.JsonUnMarshallError(std::vector<int64_t>{at.line}, at.line, at.column, typeError.message)};
    }
    LogIfVerbose(fmt::format("json file parsed, struct :{}\n", describe(record)));
    return {std::move(record), std::nullopt};
}

} // namespace kestrel::runcommon
