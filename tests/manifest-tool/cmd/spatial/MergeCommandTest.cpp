/*
 * Merges an add-on protein panel into a library panel through the spatial merge command and checks
 * the written panel, the lines printed and the error texts. The fixture writes a valid library and
 * a valid add-on before each test. Tests then either run the merge as it stands or replace one
 * input with an altered copy. Results are decoded with the program's own panel decoder or searched
 * as text where the exact spelling of a number matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/spatial/panel.h"
#include "tests/manifest-tool/kestrel_test_support.h"
#include "tests/manifest-tool/pkg/spatial/panel_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::readFile;
using quillon::test::runKestrel;
using quillon::test::TempDir;
using quillon::test::writeFile;

// One batch of seven protein targets whose barcodes differ pairwise in at
// least five bases; run order 4 follows the library's three batches.
std::string addOnJson() {
    const std::string batchName = "SP1";
    // Seven is the lower limit for an add-on batch, as the error text in the Failures test states,
    // so removing one barcode would make the panel invalid.
    const std::vector<std::string> barcodes = {"AAAAAAAAA", "CCCCCCCCC", "GGGGGGGGG", "TTTTTTTTT",
                                               "ACGTACGTA", "CATGCATGC", "GTCAGTCAG"};
    std::string targets;
    for (size_t i = 0; i < barcodes.size(); ++i) {
        // Names the targets P0 to P6 and gives each the same batch name as the tube below, which
        // is what ties them to that batch. The comma goes in front of every element but the first.
        targets += std::string(i ? "," : "") + R"({"BatchName":")" + batchName + R"(","Target":"P)" +
                   std::to_string(i) + R"(","TargetType":"Protein","Barcode":")" + barcodes[i] +
                   R"(","ControlType":"","ProbeConcentration":-999})";
    }
    return R"({"FileVersion":"2.2.0","ID":"addon-1","Name":"AddOn_1","MinSupportedPlatformVersion":"9.9.9",)"
           R"("BarcodingPrimerTubes":[{"BatchName":")" +
           batchName +
           R"(","PMGMask":"Y4N*","BarcodeMask":"N2Y9N*","MinCycles":11,"DefaultMismatch":2,)"
           R"("RunOrder":4}],"BarcodingTargets":[)" +
           targets + "]}";
}

// Printed right after the error message. It ends before the list of flags, which is not compared.
const std::string USAGE_START =
    "Usage:\n  kestrel spatial merge [library panel file] [custom add-on protein panel file] [flags]\n";

// The test framework creates a new object for each test, so each one starts with its own directory
// and unaltered input files.
class MergeCommandTest : public testing::Test {
protected:
    // The console level is a global of the process and may have been left at quiet by an import;
    // the expected output lines need the debug level.
    void SetUp() override {
        kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_DEBUG;
        writeFile(library(), quillon::test::VALID_PANEL_JSON);
        writeFile(addOn(), addOnJson());
    }
    void TearDown() override { kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_DEBUG; }

    std::string library() const { return (dir / "Library.json").string(); }
    std::string addOn() const { return (dir / "AddOn.json").string(); }
    std::string merged() const { return (dir / "Panel.json").string(); }

    // The plain successful call. The output path and --file=true are both stated, so the outcome
    // does not hang on values from another call.
    quillon::test::KestrelRun merge() const {
        return runKestrel({"spatial", "merge", library(), addOn(), "--output", merged(), "--file=true"});
    }

    TempDir dir;
};

TEST_F(MergeCommandTest, WritesTheMergedPanel) {
    const auto run = merge();
    EXPECT_EQ(run.result, 0) << run.out << run.err;
    // Exact output: a valid pair of panels must produce no warnings.
    EXPECT_EQ(run.out, "output file created: " + merged() + "\nfile successfully processed\n");
    const std::string text = readFile(merged());
    EXPECT_EQ(text.back(), '}');
    const auto panel = kestrel::spatial::decodePanel(text).panel;
    ASSERT_TRUE(panel);
    const auto libraryPanel = quillon::test::makeValidPanel();
    EXPECT_EQ(panel->ID, libraryPanel->ID);
    EXPECT_EQ(panel->Name, libraryPanel->Name);
    EXPECT_EQ(panel->FileVersion, libraryPanel->FileVersion);
    // The add-on asks for 9.9.9, and that value must not find its way into the merged panel.
    EXPECT_EQ(panel->MinSupportedPlatformVersion, "v3.4.0");
    // The merged panel keeps the library's identity; the ID and name of the add-on are recorded in
    // the two spike-in fields instead.
    EXPECT_EQ(panel->SpikeInID, "addon-1");
    EXPECT_EQ(panel->SpikeInName, "AddOn_1");
    ASSERT_EQ(panel->BarcodingPrimerTubes->size(), 2u);
    EXPECT_EQ(panel->BarcodingPrimerTubes->at(0)->BatchName, "BC1");
    EXPECT_EQ(panel->BarcodingPrimerTubes->at(1)->BatchName, "SP1");
    // Two library targets plus the seven of the add-on. The library's come first, so index 1 is
    // still T2 and index 2 is the first added one, P0.
    ASSERT_EQ(panel->BarcodingTargets->size(), 9u);
    EXPECT_EQ(panel->BarcodingTargets->at(1)->Target, "T2");
    EXPECT_EQ(panel->BarcodingTargets->at(2)->Target, "P0");
    EXPECT_EQ(readFile(library()), quillon::test::VALID_PANEL_JSON) << "the library file is not touched";

    // A merged panel cannot take a second add-on.
    const auto second = runKestrel({"spatial", "merge", merged(), addOn(), "-o", (dir / "Twice.json").string()});
    EXPECT_EQ(second.result, -1);
    // The command prints the message itself and the error then appears again on standard error
    // with the usage text.
    EXPECT_EQ(second.out, "Panel already has a spike-in\n");
    EXPECT_EQ(second.err.rfind("Error: Panel already has a spike-in\n" + USAGE_START, 0), 0u) << second.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "Twice.json"));
}

TEST_F(MergeCommandTest, TheLargestSinglePrecisionConcentrationsAreKept) {
    std::string extremes = quillon::test::VALID_PANEL_JSON;
    for (const auto& [given, extreme] : {std::pair<std::string, std::string>{"0.1,", "3.4028235e+38,"},
                                         std::pair<std::string, std::string>{"-999,", "-3.4028235e+38,"}}) {
        // Includes the blank after the colon, matching the layout of the fixture's text. The comma
        // at the end of each number keeps 0.1 from matching the start of a longer one.
        const std::string key = "\"ProbeConcentration\": ";
        // If the fixture no longer contains the number, find returns npos and replace throws, so
        // the test cannot pass without its extreme values.
        extremes.replace(extremes.find(key + given), key.size() + given.size(), key + extreme);
    }
    writeFile(library(), extremes);
    const auto run = merge();
    ASSERT_EQ(run.result, 0) << run.out << run.err;
    const std::string text = readFile(merged());
    // Searched as text because the spelling counts: the largest float must come out in its
    // shortest form, neither rounded nor widened to more digits.
    EXPECT_NE(text.find("\"ProbeConcentration\": 3.4028235e+38,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"ProbeConcentration\": -3.4028235e+38,"), std::string::npos) << text;
}

TEST_F(MergeCommandTest, WarningsArePrintedByBothChecks) {
    std::string withoutId = quillon::test::VALID_PANEL_JSON;
    // The 9 is the length of panel-1 with its two quotes, so the ID becomes an empty string and
    // the JSON stays valid.
    withoutId.replace(withoutId.find("\"panel-1\""), 9, "\"\"");
    writeFile(library(), withoutId);
    const auto run = runKestrel({"spatial", "merge", library(), addOn(), "-o", merged(), "--file=false"});
    EXPECT_EQ(run.result, 0) << run.out;
    // The same warning is expected twice because the panel is checked more than once during a
    // merge. A missing ID is no reason to fail.
    EXPECT_EQ(run.out, "WARN: Panel ID is not defined\nWARN: Panel ID is not defined\nfile successfully processed\n");
    EXPECT_FALSE(std::filesystem::exists(merged()));
}

TEST_F(MergeCommandTest, Failures) {
    writeFile(dir / "Null.json", "null");
    writeFile(dir / "Broken.json", "{\"ID\": ");
    std::string percent = addOnJson();
    // Changes only the first occurrence, which is the tube's batch name. The targets still say
    // SP1, so the renamed batch has 0 targets, and the %d in its name must be printed as it is and
    // not taken as a format.
    percent.replace(percent.find("\"SP1\""), 5, "\"B%d\"");
    writeFile(dir / "Percent.json", percent);
    const struct {
        const char* name;
        std::vector<std::string> words;
        // Kept apart from the message because they can differ: for a broken add-on the command
        // prints a longer explanation, while the error holds just the decoder's text.
        std::string printed; // the command's own lines on standard output
        // In the first two rows the shared path does not exist and is padded with a blank, so
        // paths must be trimmed and compared before any file is opened.
        std::string message;
    } cases[] = {
        {"output over the library",
         {"spatial", "merge", " " + merged() + " ", addOn(), "-o", merged()},
         "input and output file can't be the same\n",
         "input and output file can't be the same"},
        {"output over the add-on",
         {"spatial", "merge", library(), merged(), "-o", merged() + " "},
         "input and output file can't be the same\n",
         "input and output file can't be the same"},
        {"library of null",
         {"spatial", "merge", (dir / "Null.json").string(), addOn(), "-o", merged()},
         "panel is nil\n",
         "panel is nil"},
        {"missing library",
         {"spatial", "merge", (dir / "None.json").string(), addOn(), "-o", merged()},
         "open " + (dir / "None.json").string() + ": no such file or directory\n",
         "open " + (dir / "None.json").string() + ": no such file or directory"},
        {"broken add-on",
         {"spatial", "merge", library(), (dir / "Broken.json").string(), "-o", merged()},
         "The custom add-on protein panel file contains JSON format errors and cannot be processed. Please check the "
         "file format and reload the panel. More details: unexpected end of JSON input.\n",
         "unexpected end of JSON input"},
        {"error texts holding a percent sign",
         {"spatial", "merge", library(), (dir / "Percent.json").string(), "-o", merged()},
         "BatchName must consist of alphanumeric, dash and underscore characters\n"
         "Custom add-on protein batch require between 7 and 90 BarcodingTargets. Found 0 targets on batch 'B%d'\n",
         "BatchName must consist of alphanumeric, dash and underscore characters\n"
         "Custom add-on protein batch require between 7 and 90 BarcodingTargets. Found 0 targets on batch 'B%d'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = runKestrel(c.words);
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.out, c.printed);
        EXPECT_EQ(run.err.rfind("Error: " + c.message + "\n" + USAGE_START, 0), 0u) << run.err;
        // Valid for every row since the directory is shared by the loop and no row may write the
        // output.
        EXPECT_FALSE(std::filesystem::exists(merged()));
    }
}

} // namespace
