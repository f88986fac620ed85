#include "common/utils/file_utils.h"
#include "common/utils/logger.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace lumora;
namespace fs = std::filesystem;

TEST(FileUtilsTest, TrimPathSeparator) {
    EXPECT_EQ(trimPathSeparator("a/b//"), fs::path("a/b"));
    EXPECT_EQ(trimPathSeparator("/"), fs::path(""));
    EXPECT_EQ(trimPathSeparator("a/b"), fs::path("a/b"));
    EXPECT_EQ(trimPathSeparator("s3://bucket/run/"), fs::path("s3://bucket/run"));
}

TEST(FileUtilsTest, TemporaryDirectoryIsPrivateAndUnique) {
    quillon::test::TempDir base;
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    setenv("TMPDIR", base.path().c_str(), 1);
    const fs::path first = initLocalTmpDirectory("quillon");
    const fs::path second = initLocalTmpDirectory("quillon");
    if (previous) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_EQ(first.parent_path(), base.path());
    EXPECT_NE(first, second);
    const std::string name = first.filename().string();
    ASSERT_EQ(name.size(), std::string("quillon_").size() + 6);
    EXPECT_EQ(name.substr(0, 8), "quillon_");
    struct stat info {};
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(FileUtilsTest, TemporaryDirectoryFailsUnderMissingParentOrOnAFullFileSystem) {
    quillon::test::TempDir base;
    quillon::test::FullFilesystem full(quillon::test::FullFilesystem::Exhausted::Inodes);
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    setenv("TMPDIR", (base.path() / "missing").c_str(), 1);
    EXPECT_ANY_THROW(initLocalTmpDirectory("quillon"));
    std::string fullMessage;
    if (full.mounted()) {
        setenv("TMPDIR", full.path().c_str(), 1);
        try {
            initLocalTmpDirectory("quillon");
        } catch (const std::runtime_error& error) {
            fullMessage = error.what();
        }
    }
    if (previous) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    if (full.mounted()) {
        EXPECT_EQ(fullMessage, "Failed to complete setup of local analysis directory in " + full.path().string() +
                                   ": No space left on device");
    }
}

TEST(FileUtilsTest, DiskSpace) {
    quillon::test::TempDir dir;
    EXPECT_TRUE(checkDiskSpace(dir.path(), 1));
    EXPECT_FALSE(checkDiskSpace(dir.path(), UINT64_MAX));

    // A path that does not exist logs one error line and gives false.
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));
    const bool result = checkDiskSpace(dir / "missing", 1);
    spdlog::set_default_logger(previous);
    EXPECT_FALSE(result);
    EXPECT_EQ(captured.str().find("Cannot get disk space for nonexistent path: " + (dir / "missing").string()) !=
                  std::string::npos,
              true)
        << captured.str();
    EXPECT_NO_THROW(throwIfNoAvailableDiskSpace(dir.path()));
}

TEST(FileUtilsTest, ScratchDirectoryIsRemovedWithEverythingBelowIt) {
    quillon::test::TempDir dir;
    fs::create_directories(dir / "scratch" / "index");
    quillon::test::writeFile(dir / "scratch" / "index" / "ops.1.ebwt", "index");
    quillon::test::LogCapture log;
    removeScratchDirectory(dir / "scratch");
    EXPECT_FALSE(fs::exists(dir / "scratch"));
    // A directory already gone is no failure.
    removeScratchDirectory(dir / "scratch");
    EXPECT_EQ(log.text(), "");
}

TEST(FileUtilsTest, WholeFileWritesNameTheFailedCallAndTheSystemsReason) {
    quillon::test::TempDir dir;
    const mode_t previous = ::umask(022);
    const auto written = writeWholeFile(dir / "a.json", "{}\n", 0640);
    ::umask(previous);
    ASSERT_FALSE(written) << written->reason();
    EXPECT_EQ(quillon::test::readFile(dir / "a.json"), "{}\n");
    EXPECT_EQ(fs::status(dir / "a.json").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_FALSE(writeWholeFile(dir / "a.json", "x"));
    EXPECT_EQ(quillon::test::readFile(dir / "a.json"), "x");

    quillon::test::FullFilesystem noSpace(quillon::test::FullFilesystem::Exhausted::Space);
    quillon::test::FullFilesystem noInodes(quillon::test::FullFilesystem::Exhausted::Inodes);
    struct Case {
        fs::path path;
        std::string_view call;
        int error;
        std::string reason;
    };
    fs::create_directory(dir / "taken");
    std::vector<Case> cases = {
        {dir / "missing" / "a.json", "open", ENOENT, "No such file or directory"},
        {dir / "taken", "open", EISDIR, "Is a directory"},
        {"/dev/full", "write", ENOSPC, "No space left on device"},
    };
    if (noSpace.mounted() && noInodes.mounted()) {
        cases.push_back({noSpace / "RunStats.json", "write", ENOSPC, "No space left on device"});
        cases.push_back({noInodes / "RunStats.json", "open", ENOSPC, "No space left on device"});
    } else {
        std::cout << "Cannot mount a file system here: the full file systems are left out\n";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto failure = writeWholeFile(c.path, std::string(8192, 'x'));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->call, c.call);
        EXPECT_EQ(failure->error, c.error);
        EXPECT_EQ(failure->reason(), c.reason);
    }
}

TEST(FileUtilsTest, WholeFileReadsNameTheFailedCallAndTheSystemsReason) {
    quillon::test::TempDir dir;
    const std::string large(200000, 'q'); // more than one read
    quillon::test::writeFile(dir / "large", large);
    std::string contents = "earlier";
    ASSERT_FALSE(readWholeFile(dir / "large", contents));
    EXPECT_EQ(contents, large);

    fs::create_directory(dir / "directory");
    struct Case {
        fs::path path;
        std::string_view call;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {dir / "missing", "open", "No such file or directory"},
        {dir / "directory", "read", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto failure = readWholeFile(c.path, contents);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->call, c.call);
        EXPECT_EQ(failure->reason(), c.reason);
    }
}
