#include "common/haldenfiles/run_record_json.h"

#include "tests/common/haldenfiles/run_record_fixtures.h"

#include <gtest/gtest.h>

using namespace lumora;

TEST(RunRecordJsonTest, AcceptsOrdinaryNames) {
    for (const std::string name : {"A1", "L1R01C01S1", "Batch-1", "x.y", "...", "..a", "CD4+", "Site 1", "a-"}) {
        EXPECT_NO_THROW(checkRecordName("Panel.json", "Target", name)) << name;
    }
}

TEST(RunRecordJsonTest, RejectsNamesThatLeaveTheirDirectoryOrReadAsOptions) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "''"},
        {".", "'.'"},
        {"..", "'..'"},
        {"a/b", "'a/b'"},
        {"/abs", "'/abs'"},
        {"a\\b", "'a\\b'"},
        {std::string("a\0b", 3), "'a\\x00b'"},
        {"-x", "'-x'"},
        {"--help", "'--help'"},
    };
    for (const auto& [name, shown] : cases) {
        quillon::test::expectFailure([&] { checkRecordName("Panel.json", "Target", name); },
                                     quillon::test::Failure::Invalid,
                                     "Invalid name " + shown + " for key Target in Panel.json");
    }
}

TEST(RunRecordJsonTest, OptionalArrays) {
    const auto document = nlohmann::json::parse(R"({"List": [1, 2], "Text": "x"})");
    EXPECT_EQ(optionalJsonArray(document, "List").size(), 2u);
    EXPECT_TRUE(optionalJsonArray(document, "Absent").empty());
    EXPECT_TRUE(optionalJsonArray(nlohmann::json::array(), "List").empty());
    quillon::test::expectFailure([&] { optionalJsonArray(document, "Text"); }, quillon::test::Failure::JsonType, "");
}

TEST(RunRecordJsonTest, NumbersBeyondTheRangeOfADoubleAreParseErrorsNamingTheFile) {
    quillon::test::TempDir dir;
    for (const std::string number : {"1e999", "-9999e999999999999999999999"}) {
        SCOPED_TRACE(number);
        const auto path = dir / "RunParameters.json";
        quillon::test::writeFile(path, R"({"RunName": )" + number + "}");
        quillon::test::expectFailure(
            [&] { readJsonRecordFile(path, "RunParameters"); }, quillon::test::Failure::Invalid,
            "Failed to parse " + path.string() +
                ": [json.exception.parse_error.101] parse error: number overflow parsing '" + number + "'");
    }
}
