#include "common/utils/json_file.h"

#include "common/utils/errors.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using lumora::readJsonFile;
using quillon::test::TempDir;
using quillon::test::writeFile;
namespace fs = std::filesystem;

TEST(JsonFileTest, ReadsTheWholeDocumentInEitherMemberOrder) {
    TempDir dir;
    writeFile(dir / "RunStats.json", R"({"b": 1, "a": [true, null]})");
    EXPECT_EQ(readJsonFile(dir / "RunStats.json"), nlohmann::json::parse(R"({"a": [true, null], "b": 1})"));
    EXPECT_EQ(readJsonFile<nlohmann::ordered_json>(dir / "RunStats.json").dump(), R"({"b":1,"a":[true,null]})");
}

// Every failure is an invalid file whose message names it, with the system's
// reason or the parser's message.
TEST(JsonFileTest, FailuresNameTheFile) {
    TempDir dir;
    fs::create_directory(dir / "directory.json");
    const std::string truncated = (dir / "RunParameters.json").string();
    writeFile(truncated, "{\n  \"RunName\": \"run\",\n  \"Tiles\": [\"L1R01");
    const std::string empty = (dir / "empty.json").string();
    writeFile(empty, "");
    const std::string overflow = (dir / "overflow.json").string();
    writeFile(overflow, R"({"PixelSizeUm": 1e999})");
    const std::string trailing = (dir / "trailing.json").string();
    writeFile(trailing, "{} {}");
    const std::string missing = (dir / "missing.json").string();
    const std::string directory = (dir / "directory.json").string();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {missing, "Failed to read " + missing + ": No such file or directory"},
        {directory, "Failed to read " + directory + ": Is a directory"},
        {truncated, "Failed to parse " + truncated +
                        ": [json.exception.parse_error.101] parse error at line 3, column 19: syntax error while "
                        "parsing value - invalid string: missing closing quote; last read: '\"L1R01'"},
        {empty, "Failed to parse " + empty +
                    ": [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing "
                    "value - unexpected end of input; expected '[', '{', or a literal"},
        {trailing, "Failed to parse " + trailing +
                       ": [json.exception.parse_error.101] parse error at line 1, column 4: syntax error while "
                       "parsing value - unexpected '{'; expected end of input"},
        // The library reports a number beyond the range of a double as a
        // range error; it is a parse error like the rest.
        {overflow, "Failed to parse " + overflow +
                       ": [json.exception.parse_error.101] parse error: number overflow parsing '1e999'"},
    };
    for (const auto& [path, message] : cases) {
        try {
            readJsonFile(path);
            ADD_FAILURE() << "read " << path;
        } catch (const lumora::InvalidFileError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}
