#include "jobs/Plinth.h"

#include "tests/jobs/ops_tools_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using quillon::test::TempDir;

TEST(PthOutputTest, NamesTheReadFileByWellTwiceThenBatch) {
    const PthOutput output{true, "/scratch/abc123"};
    EXPECT_EQ(output.getFastq("A1", "D01"), "/scratch/abc123/Samples/WellA1/A1_D01_R1.fastq.gz");
    EXPECT_EQ(output.getLog(), "/scratch/abc123/info/Plinth.log");
}

class PlinthTest : public ::testing::Test {
protected:
    // A tool that records its arguments, one a line, and what it was given on the console.
    fs::path recordingTool(int status) {
        const fs::path tool = dir / "tool";
        quillon::test::writeScript(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / "args").string() +
                                             "'\necho to-stdout\necho to-stderr >&2\nexit " + std::to_string(status) +
                                             "\n");
        return tool;
    }

    TempDir dir;
};

TEST_F(PlinthTest, PassesEveryValueAsOneUnchangedArgument) {
    const Plinth plinth(dir / "scratch/plinth/id", recordingTool(0));
    const std::vector<std::string> arguments{"--cyto-fastq-mask", "D1:Y20 N*", "--include-tile", "$(touch x);*"};
    const PthOutput output = plinth.run(dir / "run dir", arguments, true);

    EXPECT_TRUE(output.success);
    EXPECT_EQ(output.outputDirectory.parent_path(), dir / "scratch/plinth/id");
    EXPECT_EQ(output.outputDirectory.filename().string().size(), 6u);
    EXPECT_FALSE(fs::exists(output.outputDirectory)); // the tool makes it
    EXPECT_EQ(quillon::test::readFile(dir / "args"),
              (dir / "run dir").string() + "\n" + output.outputDirectory.string() +
                  "\n--cyto-fastq-mask\nD1:Y20 N*\n--include-tile\n$(touch x);*\n");
    EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

TEST_F(PlinthTest, ANonzeroStatusIsReportedAsAShellWaitStatus) {
    const Plinth plinth(dir / "scratch", recordingTool(3));
    try {
        plinth.run(dir / "run", {}, true);
        FAIL() << "must fail";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "plinth failed with nonzero return code 768");
    }
}

TEST_F(PlinthTest, TheScratchDirectoryLivesAsLongAsTheObject) {
    {
        const Plinth plinth(dir / "scratch/plinth/id", recordingTool(0));
        EXPECT_TRUE(fs::is_directory(dir / "scratch/plinth/id"));
        quillon::test::writeFile(dir / "scratch/plinth/id/abcdef/Samples/reads.fastq.gz", "reads");
    }
    EXPECT_FALSE(fs::exists(dir / "scratch/plinth/id"));
    EXPECT_TRUE(fs::is_directory(dir / "scratch/plinth"));
}

} // namespace
