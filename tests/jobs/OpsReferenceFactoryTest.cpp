#include "jobs/OpsReferenceFactory.h"

#include "common/haldenfiles/spacer_manifest.h"
#include "tests/jobs/ops_tools_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using quillon::test::TempDir;

const std::vector<lumora::Spacer> TWO_SPACERS{{"S1", "G1", "NA", "ACGTACGTACGTACGTACGT"},
                                              {"S2", "G2", "NA", "TTGGCCAATTGGCCAATTGG"}};

TEST(OpsReferenceFactoryTest, WritesOneNameLineAndOneSequenceLinePerSpacer) {
    const TempDir dir;
    const OpsReferenceFactory factory(dir / "ref/id");
    const fs::path fasta = factory.spacersToFasta(TWO_SPACERS);
    EXPECT_EQ(fasta.parent_path(), dir / "ref/id");
    EXPECT_EQ(fasta.extension(), ".fa");
    EXPECT_EQ(quillon::test::readFile(fasta), ">S1\nACGTACGTACGTACGTACGT\n>S2\nTTGGCCAATTGGCCAATTGG\n");
}

TEST(OpsReferenceFactoryTest, AFastaThatCannotBeCreatedFails) {
    const TempDir dir;
    const OpsReferenceFactory factory(dir / "ref");
    fs::remove(dir / "ref"); // gone from under the factory
    try {
        factory.spacersToFasta(TWO_SPACERS);
        FAIL() << "must fail";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("Failed to create fasta file " + (dir / "ref").string() + "/", 0), 0u) << message;
        const std::string reason = ".fa: No such file or directory";
        ASSERT_GE(message.size(), reason.size());
        EXPECT_EQ(message.substr(message.size() - reason.size()), reason);
    }
}

TEST(OpsReferenceFactoryTest, BuildsARealIndexAndKeepsItsLog) {
    const TempDir dir;
    {
        const OpsReferenceFactory factory(dir / "ref");
        const auto [built, prefix] =
            factory.buildBowtieReference(factory.spacersToFasta(TWO_SPACERS), "bowtie-build", dir / "build.log");
        EXPECT_TRUE(built);
        EXPECT_EQ(prefix.filename(), "ops");
        EXPECT_TRUE(fs::is_regular_file(prefix.string() + ".1.ebwt"));
        EXPECT_TRUE(fs::exists(dir / "build.log"));
    }
    EXPECT_FALSE(fs::exists(dir / "ref"));
}

TEST(OpsReferenceFactoryTest, AFailingBuildReportsItsStatus) {
    const TempDir dir;
    const OpsReferenceFactory factory(dir / "ref");
    quillon::test::writeFile(dir / "empty.fa", "");
    try {
        factory.buildBowtieReference(dir / "empty.fa", "bowtie-build", dir / "build.log");
        FAIL() << "must fail";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("bowtie-build failed with nonzero return code ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(quillon::test::readFile(dir / "build.log").empty());
}

} // namespace
