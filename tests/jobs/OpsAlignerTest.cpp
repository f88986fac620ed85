#include "jobs/OpsAligner.h"

#include "tests/jobs/ops_tools_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using quillon::test::TempDir;
using quillon::test::writeScript;

class OpsAlignerTest : public ::testing::Test {
protected:
    std::string failure(const fs::path& bowtie, const fs::path& samtools) {
        const OpsAligner aligner(dir / "align", bowtie, samtools);
        try {
            aligner.runBowtie1(dir / "reads.fastq.gz", dir / "index/ops", BowtieOpts{2}, dir / "bowtie.log");
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no failure";
    }

    TempDir dir;
};

TEST_F(OpsAlignerTest, RunsBowtieWithTheCLocaleAndItsOptionsThenSamtools) {
    writeScript(dir / "bowtie", "#!/bin/sh\necho \"LC_ALL=$LC_ALL\" >&2\nprintf '%s\\n' \"$@\" > '" +
                                    (dir / "bowtie.args").string() + "'\nfor last; do :; done\n: > \"$last\"\n");
    writeScript(dir / "samtools", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / "samtools.args").string() +
                                      "'\nprintf BAM\n");
    const OpsAligner aligner(dir / "align", dir / "bowtie", dir / "samtools");
    const auto [aligned, bam] = aligner.runBowtie1(dir / "reads.fastq.gz", dir / "index/ops", BowtieOpts{2},
                                                   dir / "bowtie.log");
    EXPECT_TRUE(aligned);
    EXPECT_EQ(bam.parent_path(), dir / "align");
    EXPECT_EQ(bam.extension(), ".bam");
    EXPECT_EQ(quillon::test::readFile(bam), "BAM");
    EXPECT_EQ(quillon::test::readFile(dir / "bowtie.log"), "LC_ALL=C\n");

    const std::string bowtieArgs = quillon::test::readFile(dir / "bowtie.args");
    const std::string expected = "--sam\n--best\n-v\n2\n-x\n" + (dir / "index/ops").string() + "\n" +
                                 (dir / "reads.fastq.gz").string() + "\n";
    EXPECT_EQ(bowtieArgs.rfind(expected, 0), 0u) << bowtieArgs;
    const std::string samFile = bowtieArgs.substr(expected.size(), bowtieArgs.size() - expected.size() - 1);
    EXPECT_EQ(quillon::test::readFile(dir / "samtools.args"), "view\n-bS\n" + samFile + "\n");
    EXPECT_FALSE(fs::exists(samFile)); // only the BAM stays
}

TEST_F(OpsAlignerTest, AFailureOfEitherStageFailsTheAlignment) {
    writeScript(dir / "ok", "#!/bin/sh\nexit 0\n");
    writeScript(dir / "dies", "#!/bin/sh\nexit 1\n");
    EXPECT_EQ(failure(dir / "dies", dir / "ok"), "bowtie failed with nonzero return code 256");
    EXPECT_EQ(failure(dir / "ok", dir / "dies"), "bowtie failed with nonzero return code 256");
    EXPECT_EQ(failure(dir / "no-such-bowtie", dir / "ok"), "bowtie failed with nonzero return code 32512");
}

TEST_F(OpsAlignerTest, TheScratchDirectoryGoesWithTheObject) {
    {
        const OpsAligner aligner(dir / "align/id", "bowtie", "samtools");
        EXPECT_TRUE(fs::is_directory(dir / "align/id"));
        quillon::test::writeFile(dir / "align/id/x.bam", "bam");
    }
    EXPECT_FALSE(fs::exists(dir / "align/id"));
}

} // namespace
