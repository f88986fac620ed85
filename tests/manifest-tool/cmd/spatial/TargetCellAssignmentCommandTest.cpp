#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "tests/manifest-tool/kestrel_test_support.h"
#include "tests/manifest-tool/pkg/spatial/panel_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::readFile;
using quillon::test::runKestrel;
using quillon::test::TempDir;
using quillon::test::writeFile;

const std::string MANIFEST_CSV = "[SETTINGS]\n"
                                 "Version,1.0.0\n"
                                 "[TARGET INFORMATION]\n"
                                 "TargetSiteName,TargetName,Gene,ControlType,Sequence\n"
                                 "Site1,sg1,GENE1,,ACGTACGTACGTACGTACGT\n"
                                 "Site1,ntc1,,NontargetingControl,TTTTACGTACGTACGTACGT\n";

const std::string MANIFEST_JSON = R"~({
    "Version": "1.0.0",
    "TargetSites": [
        {
            "Name": "Site1",
            "Targets": [
                {
                    "Name": "sg1",
                    "Gene": "GENE1",
                    "ControlType": "",
                    "Sequence": "ACGTACGTACGTACGTACGT",
                    "CustomMetadata": {}
                },
                {
                    "Name": "ntc1",
                    "Gene": "",
                    "ControlType": "NontargetingControl",
                    "Sequence": "TTTTACGTACGTACGTACGT",
                    "CustomMetadata": {}
                }
            ],
            "Settings": {
                "FastqMask": "N5Y20",
                "TargetMask": "N5Y20"
            }
        }
    ]
})~";

const std::string USAGE_START =
    "Usage:\n  kestrel spatial targetcellassignment [manifest file name] [panel json file name] "
    "[flags]\n";

class TargetCellAssignmentCommandTest : public testing::Test {
protected:
    void SetUp() override {
        // Only import and export set the console level; start each case from debug.
        kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_DEBUG;
        writeFile(csv(), MANIFEST_CSV);
        writeFile(panel(), quillon::test::VALID_PANEL_JSON);
    }
    void TearDown() override { kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_DEBUG; }

    std::string csv() const { return (dir / "TargetCellAssignmentManifest.csv").string(); }
    std::string panel() const { return (dir / "Panel.json").string(); }
    std::string json() const { return (dir / "TargetCellAssignmentManifest.json").string(); }

    // The six words the pipeline's workspace passes.
    std::vector<std::string> pipelineWords() const {
        return {"spatial", "targetcellassignment", csv(), panel(), "--output", json()};
    }

    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
};

TEST_F(TargetCellAssignmentCommandTest, PipelineCallWritesTheManifestJson) {
    const auto run = runKestrel(pipelineWords());
    EXPECT_EQ(run.result, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "output file created: " + json() + "\nfile successfully processed\n");
    EXPECT_EQ(readFile(json()), MANIFEST_JSON);
    struct stat info {};
    ASSERT_EQ(::stat(json().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777 & ~0022U, 0644U & ~0022U);
    // No issues file, whatever happens.
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"Panel.json", "TargetCellAssignmentManifest.csv",
                                                      "TargetCellAssignmentManifest.json"}));

    // An existing file is replaced, and the quiet level silences the command.
    writeFile(json(), std::string(5000, 'x'));
    kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_QUIET;
    const auto quiet = runKestrel(pipelineWords());
    EXPECT_EQ(quiet.result, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(readFile(json()), MANIFEST_JSON);
}

TEST_F(TargetCellAssignmentCommandTest, OptionsKeepTheirValuesBetweenCalls) {
    ASSERT_EQ(runKestrel(pipelineWords()).result, 0);
    std::filesystem::remove(json());

    const auto dryRun = runKestrel({"spa", "targetcellassignment", csv(), panel(), "--file=false"});
    EXPECT_EQ(dryRun.result, 0);
    EXPECT_EQ(dryRun.out, "file successfully processed\n");
    EXPECT_FALSE(std::filesystem::exists(json()));

    // --file stays false until given again; --output keeps the first call's path.
    EXPECT_EQ(runKestrel({"spatial", "targetcellassignment", csv(), panel()}).out, "file successfully processed\n");
    const auto again = runKestrel({"spatial", "targetcellassignment", csv(), panel(), "-f=true"});
    EXPECT_EQ(again.result, 0);
    EXPECT_EQ(readFile(json()), MANIFEST_JSON);
}

TEST_F(TargetCellAssignmentCommandTest, FailuresAreReportedOnTheConsole) {
    writeFile(dir / "null.json", "null");
    writeFile(dir / "bad.csv", "[TARGET INFORMATION]\nTargetSiteName,TargetName,Gene,Sequence\nSite9,T1,,ACGT\n");
    const std::string missing = (dir / "missing.csv").string();
    const struct {
        const char* name;
        std::vector<std::string> words;
        std::string out;
        std::string error;
    } cases[] = {
        {"manifest path is the output",
         {"spatial", "targetcellassignment", " " + csv() + " ", panel(), "-o", csv()},
         "input and output file can't be the same\ninput and output file can't be the same\n",
         "input and output file can't be the same"},
        {"panel path is the output",
         {"spatial", "targetcellassignment", csv(), panel(), "--output", panel()},
         "input and output file can't be the same\ninput and output file can't be the same\n",
         "input and output file can't be the same"},
        // Spelled differently, the output would still overwrite the manifest.
        {"manifest path is the output by another name",
         {"spatial", "targetcellassignment", csv(), panel(), "--output",
          (dir / "." / "TargetCellAssignmentManifest.csv").string()},
         "input and output file can't be the same\ninput and output file can't be the same\n",
         "input and output file can't be the same"},
        {"missing manifest",
         {"spatial", "targetcellassignment", missing, panel(), "--output", json()},
         "open " + missing + ": no such file or directory\nopen " + missing + ": no such file or directory\n",
         "open " + missing + ": no such file or directory"},
        {"null panel",
         {"spatial", "targetcellassignment", csv(), (dir / "null.json").string(), "--output", json()},
         "Panel is nil\npanel validation failed\npanel validation failed\n",
         "panel validation failed"},
        {"undecodable panel",
         {"spatial", "targetcellassignment", csv(), csv(), "--output", json()},
         "invalid character 'S' looking for beginning of value\ninvalid character 'S' looking for beginning of "
         "value\n",
         "invalid character 'S' looking for beginning of value"},
        {"manifest issues",
         {"spatial", "targetcellassignment", (dir / "bad.csv").string(), panel(), "--output", json()},
         "TargetSite 'Site9' not found in DISSPrimerTubes\n"
         "Failed to get DISSPrimerTube for TargetSite 'Site9': TargetSiteName 'Site9' not found in DISSPrimerTubes\n"
         "TargetSite 'Site9' not found in DISSPrimerTubes\n",
         "failed to process manifest. Check the issues list"},
    };
    for (const auto& c : cases) {
        const auto run = runKestrel(c.words);
        EXPECT_EQ(run.result, -1) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err.rfind("Error: " + c.error + "\n" + USAGE_START, 0), 0U) << c.name << "\n" << run.err;
        EXPECT_FALSE(std::filesystem::exists(json())) << c.name;
    }
    EXPECT_EQ(readFile(csv()), MANIFEST_CSV);
    EXPECT_EQ(readFile(panel()), quillon::test::VALID_PANEL_JSON);

    const auto count = runKestrel({"spatial", "targetcellassignment", csv()});
    EXPECT_EQ(count.result, -1);
    EXPECT_EQ(count.err.rfind("Error: accepts 2 arg(s), received 1\n" + USAGE_START, 0), 0U) << count.err;
}

TEST_F(TargetCellAssignmentCommandTest, PanelWarningsArePrintedButDoNotFail) {
    std::string panelText = quillon::test::VALID_PANEL_JSON;
    panelText.replace(panelText.find("\"panel-1\""), 9, "\"\"");
    writeFile(panel(), panelText);
    const auto run = runKestrel(pipelineWords());
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out.rfind("WARN: Panel ID is not defined\noutput file created: ", 0), 0U) << run.out;
}

TEST_F(TargetCellAssignmentCommandTest, UnwritableOutput) {
    const std::string target = (dir / "no-such-dir" / "out.json").string();
    const auto run = runKestrel({"spatial", "targetcellassignment", csv(), panel(), "--output", target});
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(
        run.err.rfind("Error: An error ocurred writing the file: open " + target + ": no such file or directory\n", 0),
        0U)
        << run.err;
    runKestrel({"spatial", "targetcellassignment", csv(), panel(), "--output", json(), "--file=true"});
}

} // namespace
