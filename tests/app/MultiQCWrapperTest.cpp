#include "app/MultiQCWrapper.h"
#include "tests/app/ReportToolsTestSupport.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using quillon::test::readFile;
using quillon::test::TempDir;
using quillon::test::writeFakeTool;

namespace {

// Puts only the given directory on PATH for one test.
class ScopedPath {
public:
    explicit ScopedPath(const std::filesystem::path& directory) {
        const char* current = std::getenv("PATH");
        previous = current != nullptr ? current : "";
        setenv("PATH", directory.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", previous.c_str(), 1); }

private:
    std::string previous;
};

std::string failureMessage(const MultiQCWrapper& wrapper) {
    return "Failed to run MultiQC. See log for details: " + wrapper.getLogFile().string();
}

} // namespace

TEST(MultiQCWrapperTest, RunsTheProgramsModuleOverTheScanDirectory) {
    TempDir bin;
    TempDir logs;
    writeFakeTool(bin / "multiqc", bin / "args.txt", 0);
    MultiQCWrapper wrapper("/out/scan me", "/out/report's", logs.path());
    {
        ScopedPath path(bin.path());
        wrapper.runMultiQc();
    }
    EXPECT_EQ(readFile(bin / "args.txt"), "--outdir\n/out/report's\n--module\nquillon\n/out/scan me\n");
    EXPECT_EQ(wrapper.getLogFile(), logs / "MultiQCWrapper.log");
    EXPECT_EQ(readFile(wrapper.getLogFile()), "tool output line\ntool error line\n");
}

TEST(MultiQCWrapperTest, TurnsOffMultiQCsCallToItsVersionServer) {
    TempDir bin;
    TempDir logs;
    quillon::test::writeFile(bin / "multiqc", "#!/bin/sh\nprintf '%s' \"$MULTIQC_NO_VERSION_CHECK\" > '" +
                                                  (bin / "env.txt").string() + "'\n");
    std::filesystem::permissions(bin / "multiqc", std::filesystem::perms::owner_all);
    MultiQCWrapper wrapper("/out", "/out", logs.path());
    ScopedPath path(bin.path());
    wrapper.runMultiQc();
    EXPECT_EQ(readFile(bin / "env.txt"), "true");
}

TEST(MultiQCWrapperTest, FailsOnAFailedOrMissingMultiQC) {
    TempDir failingBin;
    writeFakeTool(failingBin / "multiqc", failingBin / "args.txt", 2);
    TempDir emptyBin;
    for (const auto* bin : {&failingBin, &emptyBin}) {
        TempDir logs;
        MultiQCWrapper wrapper("/out", "/out", logs.path());
        ScopedPath path(bin->path());
        try {
            wrapper.runMultiQc();
            FAIL() << "MultiQC failure taken for success";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), failureMessage(wrapper));
        }
        EXPECT_FALSE(readFile(wrapper.getLogFile()).empty()) << "the log named in the message explains nothing";
    }
}
