#include "common/remote/rclone_data_transfer.h"
#include "common/utils/process_utils.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

using namespace lumora;
using quillon::test::readFile;
using quillon::test::TempDir;
using quillon::test::writeFile;

namespace {

// Sets (or unsets) an environment variable for one test and restores it.
class ScopedEnv {
public:
    // An empty optional unsets the variable, while an empty string sets it to "", and the region
    // cases below need that difference. The old value is copied into a string first, because a
    // later setenv may invalidate the pointer from getenv.
    ScopedEnv(const char* name, std::optional<std::string> value) : name(name) {
        if (const char* old = std::getenv(name)) {
            previous = old;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Nested objects for the same variable unwind in reverse order, so each one puts back the
    // value it found. The region test relies on this when it overrides the fixture's settings.
    ~ScopedEnv() {
        if (previous) {
            ::setenv(name, previous->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name;
    // Stays empty if the variable was not set before, which makes the destructor unset it instead
    // of leaving it as "".
    std::optional<std::string> previous;
};

// The words after the executable.
std::vector<std::string> words(const TransferCommand& command) {
    // Needs at least one word in args, since begin() + 1 on an empty vector is undefined. The
    // executable is left out because its path is different for each unpacked copy.
    return std::vector<std::string>(command.args.begin() + 1, command.args.end());
}

using Words = std::vector<std::string>;

} // namespace

TEST(IsRemotePathTest, DecidesByPrefixOrRemoteName) {
    struct Case {
        std::string path;
        std::string remote;
        bool remoteExpected;
    };
    // The prefix must match exactly, in lower case and with both slashes. A remote name makes any
    // non-empty path remote, but an empty path stays local even with a name.
    const std::vector<Case> cases = {
        {"s3://bucket/run", "", true},   {"gs://bucket/run", "", true}, {"S3://bucket/run", "", false},
        {"s3:/bucket/run", "", false},   {"/data/run", "", false},      {"", "myremote", false},
        {"/data/run", "myremote", true}, {"run", "myremote", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isRemotePath(c.path, c.remote), c.remoteExpected) << c.path << " with remote '" << c.remote << "'";
    }
}

TEST(CreateDataTransferTest, NonPositiveCountUsesTwiceTheHardwareThreads) {
    // hardware_concurrency may return 0 when the count is unknown, so at least 1 is assumed. With
    // 8 threads, requests of 0 and -3 give 16, while 7 stays 7.
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (const auto& [requested, expected] :
         std::vector<std::pair<int, int>>{{0, 2 * hardware}, {-3, 2 * hardware}, {7, 7}}) {
        auto transfer = CreateDataTransfer("", requested);
        auto* rclone = dynamic_cast<RCloneDataTransfer*>(transfer.get());
        ASSERT_NE(rclone, nullptr);
        EXPECT_EQ(rclone->transfers(), expected) << requested;
    }
}

TEST(RCloneDataTransferTest, UnpacksAPrivateWorkingExecutableAndRemovesIt) {
    TempDir tmp;
    // Must be set before the transfer is constructed, because the constructor chooses the unpack
    // directory. Declared after tmp, it is also undone before that directory goes away.
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    std::filesystem::path executable;
    {
        RCloneDataTransfer transfer(4);
        executable = transfer.executable();
        struct stat info {};
        ASSERT_EQ(::stat(executable.c_str(), &info), 0);
        // The mask drops the file type bits; 0700 leaves read, write and execute to the owner
        // alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(executable.parent_path().parent_path(), tmp.path());
        EXPECT_EQ(executable.parent_path().filename().string().rfind("unpack_", 0), 0u);
        EXPECT_EQ(executable.filename().string().size(), 10u);
        EXPECT_EQ(std::filesystem::file_size(executable), std::filesystem::file_size(findExecutable("rclone")));
        const std::string version = runAndCaptureStdout({executable.string(), "version"});
        EXPECT_EQ(version.rfind("rclone v", 0), 0u) << version;
    }
    // The destructor has to remove the unpack directory as well as the file in it, or the
    // emptiness check on TMPDIR fails.
    EXPECT_FALSE(std::filesystem::exists(executable.parent_path()));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(RCloneDataTransferTest, FailedUnpackIsReported) {
    ScopedEnv tmpdir("TMPDIR", std::string("/nonexistent-quillon-dir"));
    EXPECT_THROW(RCloneDataTransfer(1), std::runtime_error);
}

// Fixes the AWS variables so that the expected words do not depend on the machine running the
// test. The 8 given to the transfer is the --transfers=8 in the expected lists.
class RCloneCommandTest : public ::testing::Test {
protected:
    RCloneDataTransfer transfer{8};
    ScopedEnv keyId{"AWS_ACCESS_KEY_ID", std::string("id")};
    ScopedEnv secret{"AWS_SECRET_ACCESS_KEY", std::string("secret")};
    ScopedEnv region{"AWS_REGION", std::nullopt};
    ScopedEnv defaultRegion{"AWS_DEFAULT_REGION", std::nullopt};
};

TEST_F(RCloneCommandTest, CopyCommandWords) {
    // The third and fourth arguments name the source and target remotes, and a name is put before
    // its path with a colon. The "--" ends the options, so a path that starts with a dash is not
    // read as one.
    EXPECT_EQ(words(transfer.getCopyCmd("/local/a", "dir/b", "myremote", "", true, {}, false)),
              (Words{"--s3-no-check-bucket", "--transfers=8", "-q", "copyto", "--", "myremote:/local/a", "dir/b"}));
    const TransferCommand verbose =
        transfer.getCopyCmd("/out/", "results/", "", "dest", true, {"--filter", "+ *T1*"}, true);
    EXPECT_FALSE(verbose.quiet);
    EXPECT_EQ(words(verbose), (Words{"--s3-no-check-bucket", "--transfers=8", "copyto", "--filter", "+ *T1*", "-v",
                                     "--stats-one-line", "--", "/out/", "dest:results/"}));
    EXPECT_EQ(transfer.getCopyCmd("a", "b", "", "", false, {}, false).args.front(), transfer.executable().string());
}

TEST_F(RCloneCommandTest, ProviderOptionsOfOnTheFlyRemotes) {
    struct Case {
        std::optional<std::string> region;
        std::optional<std::string> defaultRegion;
        Words expected;
    };
    // AWS_REGION wins over AWS_DEFAULT_REGION, an empty AWS_REGION counts as not set, and with
    // neither set no region option is added.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, {"--s3-provider=AWS"}},
        {std::string("eu-west-1"), std::string("us-east-2"), {"--s3-provider=AWS", "--s3-region=eu-west-1"}},
        {std::string(""), std::string("us-east-2"), {"--s3-provider=AWS", "--s3-region=us-east-2"}},
    };
    for (const auto& c : cases) {
        ScopedEnv r("AWS_REGION", c.region);
        ScopedEnv d("AWS_DEFAULT_REGION", c.defaultRegion);
        std::string target = "s3://bucket/run dir";
        // Filled beforehand to show that setTargetPath replaces the argument list instead of
        // appending to it.
        TransferArgs extra = {"stale"};
        transfer.setTargetPath(target, "", extra);
        // A leading colon makes rclone build a remote on the fly from the backend name, and
        // env_auth lets it take credentials from the environment.
        EXPECT_EQ(target, ":s3,env_auth:bucket/run dir");
        EXPECT_EQ(extra, c.expected);
    }
    ScopedEnv credentials("GOOGLE_APPLICATION_CREDENTIALS", std::string("/keys/my key $(x).json"));
    std::string target = "gs://bucket/run";
    TransferArgs extra;
    transfer.setTargetPath(target, "", extra);
    EXPECT_EQ(target, ":gcs:bucket/run");
    // The spaces and $(x) stay as they are, without quoting, because the option is one word of an
    // argument list and not shell text.
    EXPECT_EQ(extra, (Words{"--gcs-service-account-file=/keys/my key $(x).json"}));
}

TEST_F(RCloneCommandTest, LocalPathsStayLocal) {
    // rclone takes text before a colon as a remote name unless a slash comes first, so "run:1/x"
    // needs "./" in front while "/data/run" does not. "-odd" is left alone because the "--" in the
    // command covers it.
    for (const auto& [given, expected] : std::vector<std::pair<std::string, std::string>>{
             {"/data/run", "/data/run"}, {"gs:/x", "./gs:/x"}, {"run:1/x", "./run:1/x"}, {"-odd", "-odd"}}) {
        std::string target = given;
        TransferArgs extra;
        transfer.setTargetPath(target, "", extra);
        EXPECT_EQ(target, expected);
        EXPECT_TRUE(extra.empty());
    }
}

TEST_F(RCloneCommandTest, CopyBetweenRemotesIsRefused) {
    try {
        transfer.getCopyCmd("s3://a/x", "gs://b/y", "", "", true, {}, false);
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Can not transfer between remotes");
    }
    // Two remote names are refused just like two prefixes, even though both paths look local.
    EXPECT_THROW(transfer.getCopyCmd("x", "y", "r1", "r2", true, {}, false), std::runtime_error);
}

TEST_F(RCloneCommandTest, ByteRangeCommandAsksForInclusiveRange) {
    const TransferCommand command =
        transfer.getByteRangeRequestCmd("run/A01_C001.zip", "/tmp/part", "remote", 100, 50, false);
    EXPECT_EQ(words(command), (Words{"--s3-no-check-bucket", "--transfers=8", "-q", "copyto", "--local-no-preallocate",
                                     "--ignore-checksum", "--ignore-size", "--header-download", "Range: bytes=100-149",
                                     "--", "remote:run/A01_C001.zip", "/tmp/part"}));
    EXPECT_TRUE(command.quiet);
}

TEST(RCloneDataTransferTest, MissingCredentialsOnlyWarn) {
    ScopedEnv keyId("AWS_ACCESS_KEY_ID", std::nullopt);
    RCloneDataTransfer transfer(1);
    std::string target = "s3://bucket/x";
    TransferArgs extra;
    EXPECT_NO_THROW(transfer.setTargetPath(target, "", extra));
    EXPECT_EQ(target, ":s3,env_auth:bucket/x");
}

// Real rclone against a remote of type local defined only in the environment.
class RCloneLocalRemoteTest : public ::testing::Test {
protected:
    TempDir root;
    ScopedEnv type{"RCLONE_CONFIG_LOCALTEST_TYPE", std::string("local")};
    // An empty configuration keeps the user's own rclone remotes and settings out of the test.
    ScopedEnv config{"RCLONE_CONFIG", std::string("/dev/null")};
    RCloneDataTransfer transfer{2};
};

TEST_F(RCloneLocalRemoteTest, CopiesBothWaysAndListsSizes) {
    // If any step passed this name through a shell, the semicolon or the $( ) would create X or Y,
    // which the checks at the end look for.
    const std::string hostile = "run dir;touch X $(touch Y) 'q\"";
    writeFile(root / hostile / "Panel.json", "{\"a\":1}");
    writeFile(root / hostile / "sub" / "f.bin", std::string(1234, 'x'));

    const auto listing = transfer.getFileSizes((root / hostile).string(), "localtest", 1);
    // The last argument limits the listing to one level, so "sub" appears as a directory and the
    // file inside it is not listed.
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing.at("Panel.json").size, 7u);
    EXPECT_FALSE(listing.at("Panel.json").isDir);
    EXPECT_TRUE(listing.at("sub").isDir);

    transfer.copy((root / hostile / "Panel.json").string(), (root / "down" / "Panel.json").string(), "localtest", "",
                  true, {}, false);
    EXPECT_EQ(readFile(root / "down" / "Panel.json"), "{\"a\":1}");

    // rclone uses the first filter that matches: "+ *.bin" admits sub/f.bin at any depth, then "-
    // *" drops Panel.json. Reversing the two would copy nothing.
    transfer.copy((root / hostile).string() + "/", (root / "up" / hostile).string() + "/", "", "localtest", true,
                  {"--filter", "+ *.bin", "--filter", "- *"}, false);
    EXPECT_TRUE(std::filesystem::exists(root / "up" / hostile / "sub" / "f.bin"));
    EXPECT_FALSE(std::filesystem::exists(root / "up" / hostile / "Panel.json"));

    EXPECT_FALSE(std::filesystem::exists("X"));
    EXPECT_FALSE(std::filesystem::exists(root / "X"));
    EXPECT_FALSE(std::filesystem::exists("Y"));
}

TEST_F(RCloneLocalRemoteTest, FailuresCarryTheirMessages) {
    try {
        transfer.copy((root / "missing.json").string(), (root / "x.json").string(), "localtest", "", false, {}, false);
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& error) {
        // The copy message gives the paths without the remote name, while the listing message
        // below puts the name and a colon before the path.
        EXPECT_EQ(std::string(error.what()),
                  "Failed to copy " + (root / "missing.json").string() + " to " + (root / "x.json").string());
    }
    for (const std::string& remote : {std::string("localtest"), std::string("bad;touch X")}) {
        try {
            transfer.getFileSizes((root / "nothing").string(), remote, 1);
            FAIL() << "expected a failure";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Failed to get file size(s) for " + remote + ":" + (root / "nothing").string());
        }
    }
    EXPECT_FALSE(std::filesystem::exists("X"));
}
