#include "app/FileVersions.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using quillon::test::readFile;
using quillon::test::TempDir;
using quillon::test::writeFile;

namespace {

// The record byte for byte: sorted keys, indent 4, no final newline.
const std::string EXPECTED = R"({
    "FileVersion": "1.0.0",
    "FileVersions": {
        "AverageNormWellStats.csv": "1.0.1",
        "RawCellStats.csv": "1.1.0"
    },
    "ProgramVersions": {
        "CellProfiler": "4.2.6"
    }
})";

} // namespace

TEST(FileVersionsTest, FilenameIsInTheGivenDirectory) {
    EXPECT_EQ(FileVersions::getJsonFilename("/out/run"), std::filesystem::path("/out/run/Versions.json"));
}

TEST(FileVersionsTest, TwoRunsWriteIdenticalBytes) {
    TempDir first;
    TempDir second;
    FileVersions::exportVersionsJson(FileVersions::getJsonFilename(first.path()));
    FileVersions::exportVersionsJson(FileVersions::getJsonFilename(second.path()));
    const std::string written = readFile(first / "Versions.json");
    EXPECT_EQ(written, EXPECTED);
    EXPECT_EQ(readFile(second / "Versions.json"), written);
}

TEST(FileVersionsTest, ReplacesTheReportScriptsRecord) {
    TempDir dir;
    // What the antibody screen kit report script leaves behind; longer than
    // the record, so a leftover tail would show.
    writeFile(dir / "Versions.json", R"({
    "FileVersions": {
        "AntibodyScreenKitReport.csv": "1.0.0",
        "AverageNormWellStats.csv": "0.0.1",
        "Extra.csv": "9.9.9"
    },
    "Padding": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
})");
    FileVersions::exportVersionsJson(dir / "Versions.json");
    EXPECT_EQ(readFile(dir / "Versions.json"), EXPECTED);
}

TEST(FileVersionsTest, FailuresNameTheFileAndTheSystemsReasonAndLeaveNothing) {
    TempDir dir;
    quillon::test::FullFilesystem full(quillon::test::FullFilesystem::Exhausted::Inodes);
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    std::vector<Case> cases = {
        {dir / "missing" / "Versions.json", "Failed to open file '" + (dir / "missing" / "Versions.json").string() +
                                                "' for writing: No such file or directory"},
        {"/dev/full", "Failed to write /dev/full: No space left on device"},
    };
    if (full.mounted()) {
        cases.push_back({full / "Versions.json", "Failed to open file '" + (full / "Versions.json").string() +
                                                     "' for writing: No space left on device"});
    }
    const auto fullBefore = quillon::test::filesUnder(full.path());
    for (const auto& c : cases) {
        try {
            FileVersions::exportVersionsJson(c.path);
            ADD_FAILURE() << "no error writing " << c.path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_TRUE(quillon::test::filesUnder(dir.path()).empty());
    EXPECT_EQ(quillon::test::filesUnder(full.path()), fullBefore);
}
