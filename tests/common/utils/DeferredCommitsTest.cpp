#include "common/utils/DeferredCommits.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

using lumora::DeferredCommits;
using lumora::StagedOutputFile;
using quillon::test::filesUnder;
using quillon::test::readFile;
using quillon::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A staged file written and closed, ready to be committed.
std::unique_ptr<StagedOutputFile> written(const fs::path& path, const std::string& contents) {
    auto file = std::make_unique<StagedOutputFile>(path);
    EXPECT_FALSE(file->writeContents(contents));
    return file;
}

// Failure messages as the handler received them.
struct Failures {
    std::vector<std::string> messages;
    DeferredCommits::FailureHandler handler() {
        return [this](const std::string& message) { messages.push_back(message); };
    }
};

} // namespace

TEST(DeferredCommitsTest, EveryFileHandedOverIsInPlaceOnceFinished) {
    TempDir dir;
    Failures failures;
    DeferredCommits commits(failures.handler());
    std::set<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "T" + std::to_string(100 + i) + "_barcodes.parquet";
        commits.commitLater(written(dir / name, "table " + std::to_string(i)));
        expected.insert(name);
    }
    commits.finish();
    EXPECT_TRUE(failures.messages.empty());
    EXPECT_EQ(filesUnder(dir.path()), expected);
    EXPECT_EQ(readFile(dir / "T113_barcodes.parquet"), "table 13");
}

// A commit that fails (here its temporary file is gone before the sync) is
// reported with the owner's prefix and the commit's own message; the files
// handed over after it are still committed.
TEST(DeferredCommitsTest, AFailedCommitIsReportedAndTheOthersGoOn) {
    TempDir dir;
    Failures failures;
    DeferredCommits commits(failures.handler());
    auto lost = written(dir / "a.parquet", "a");
    fs::remove(lost->temporaryPath());
    commits.commitLater(std::move(lost), "Barcoding job failed T1 B01 because ");
    commits.commitLater(written(dir / "b.parquet", "b"));
    commits.finish();
    ASSERT_EQ(failures.messages.size(), 1U);
    EXPECT_EQ(failures.messages[0], "Barcoding job failed T1 B01 because Failed to write " +
                                        (dir / "a.parquet").string() + ": No such file or directory");
    EXPECT_EQ(filesUnder(dir.path()), std::set<std::string>{"b.parquet"});
}

TEST(DeferredCommitsTest, TheDestructorCommitsWhatIsLeft) {
    TempDir dir;
    Failures failures;
    {
        DeferredCommits commits(failures.handler());
        commits.commitLater(written(dir / "a.parquet", "a"));
    }
    EXPECT_TRUE(failures.messages.empty());
    EXPECT_EQ(readFile(dir / "a.parquet"), "a");
}

// Once finished, a file handed over is committed before the call returns.
TEST(DeferredCommitsTest, AfterFinishAFileIsCommittedAtOnce) {
    TempDir dir;
    Failures failures;
    DeferredCommits commits(failures.handler());
    commits.finish();
    commits.commitLater(written(dir / "a.parquet", "a"));
    EXPECT_EQ(readFile(dir / "a.parquet"), "a");
    auto lost = written(dir / "b.parquet", "b");
    fs::remove(lost->temporaryPath());
    commits.commitLater(std::move(lost));
    EXPECT_EQ(failures.messages.size(), 1U);
    commits.finish();
}

// Between two jobs the files handed over so far can be waited for while the
// committer goes on.
TEST(DeferredCommitsTest, WaitForAllLeavesTheCommitterRunning) {
    TempDir dir;
    Failures failures;
    DeferredCommits commits(failures.handler());
    commits.waitForAll();
    for (const std::string name : {"a", "b"}) {
        commits.commitLater(written(dir / (name + ".parquet"), name));
        commits.commitLater(written(dir / (name + "2.parquet"), name));
        commits.waitForAll();
        EXPECT_EQ(readFile(dir / (name + ".parquet")), name);
        EXPECT_EQ(readFile(dir / (name + "2.parquet")), name);
    }
    commits.finish();
    EXPECT_TRUE(failures.messages.empty());
}
