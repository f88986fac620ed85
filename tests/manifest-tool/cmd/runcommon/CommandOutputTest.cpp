/*
 * Calls the file writing helpers directly, without a command line around them. Each returns an
 * empty MaybeError on success and otherwise a message that opens with the step that failed, so the
 * tests check both the return value and what is left on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "manifest-tool/cmd/runcommon/command_output.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "tests/support/test_support.h"

namespace {

namespace output = kestrel::cmd::runcommon;
using quillon::test::readFile;
using quillon::test::TempDir;

class CommandOutputTest : public testing::Test {
protected:
    // The level is a process-wide global, so it is set before each test instead of relying on what
    // an earlier one left.
    void SetUp() override { kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_QUIET; }
    TempDir dir;
};

} // namespace

TEST_F(CommandOutputTest, OutputIsWrittenOnlyWhenAskedFor) {
    const std::filesystem::path path = dir / "Panel.json";
    // With the last argument false the helper succeeds without touching the path. The same path
    // then serves for the real write, which shows that the flag alone made the difference.
    EXPECT_FALSE(output::writeOutputFile(path.string(), "{}", 0644, false).has_value());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(output::writeOutputFile(path.string(), "{}", 0644, true).has_value());
    EXPECT_EQ(readFile(path), "{}");

    // The parent directory does not exist and the helper does not create it, so opening the file
    // fails.
    const kestrel::errors::MaybeError error =
        output::writeOutputFile((dir / "missing" / "x.json").string(), "{}", 0644, true);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message.rfind("An error ocurred writing the file: open ", 0), 0u) << error->message;
}

TEST_F(CommandOutputTest, AManifestThatCannotBeEncodedLeavesNoFile) {
    const std::filesystem::path path = dir / "manifest.json";
    // The manifest text comes from a callback, and an EncodeError thrown by it is turned into a
    // returned error. No file may remain afterwards, not even an empty one.
    const kestrel::errors::MaybeError error = output::writeImportedManifest(
        []() -> std::string { throw kestrel::json::EncodeError("json: unsupported value: NaN"); }, path.string(), true);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, "An error ocurred creating the json manifest: json: unsupported value: NaN");
    EXPECT_FALSE(std::filesystem::exists(path));

    EXPECT_FALSE(output::writeImportedManifest([] { return std::string("{\n}"); }, path.string(), true).has_value());
    EXPECT_EQ(readFile(path), "{\n}");
}

TEST_F(CommandOutputTest, ExportReplacesTheFileOrNamesTheStepThatFailed) {
    const std::filesystem::path path = dir / "manifest.csv";
    // The old content is 24 bytes and the new one 4, so a write that did not truncate would leave
    // a visible tail.
    quillon::test::writeFile(path, "an older, longer export\n");
    EXPECT_FALSE(output::writeExportFile(path.string(), "a,b\n").has_value());
    EXPECT_EQ(readFile(path), "a,b\n");

    // An empty name reaches the open call as it is, which leaves the gap between "open" and the
    // colon.
    const kestrel::errors::MaybeError error = output::writeExportFile("", "a,b\n");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, "Cannot create manifest file: open : no such file or directory");
}
