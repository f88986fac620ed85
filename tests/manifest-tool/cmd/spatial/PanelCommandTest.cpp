/*
 * Converts small panel CSV files with the spatial panel command and compares the JSON, the printed
 * lines and the error texts. The tests share one CSV and its expected JSON, and the fixture resets
 * the console level and supplies the paths. Options keep their values between calls in the
 * process, so convert() states them all and one test leaves them out to check just that. Further
 * tests cover failures and barcodes taken from a probe database.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "manifest-tool/cmd/spatial/panel_command.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "tests/manifest-tool/kestrel_test_support.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::readFile;
using quillon::test::runKestrel;
using quillon::test::TempDir;
using quillon::test::writeFile;

// A single imaging batch with one target. The target row refers to its batch by the name IMG1, and
// 1/A gives the cycle and the base in one cell.
const std::string PANEL_CSV = "FileVersion,2.1.0\n"
                              "ID,panel-1\n"
                              "Name,Small\n"
                              "[ImagingBatchDefinition]\n"
                              "Name,MinCycles,Type\n"
                              "IMG1,4,PreAmp\n"
                              "[ImagingTargetDefinition]\n"
                              "Name,Target,TargetType,CycleBase,Analyses,ProbeConcentration\n"
                              "IMG1,CD3,Protein,1/A,IntensityQuant,0.1\n";

// Besides the CSV's own values this holds what the conversion adds: the kit type, the run order,
// the platform version and empty lists for sections the CSV does not have. The text ends without a
// newline, as the file must.
const std::string PANEL_JSON = R"~({
    "FileVersion": "2.1.0",
    "ID": "panel-1",
    "Name": "Small",
    "KitType": "KitTypeCytoprofiling",
    "IncludesCellAssignment": false,
    "ImagingPrimerTubes": [
        {
            "BatchName": "IMG1",
            "MinCycles": 4,
            "RunOrder": 1,
            "Type": "PreAmp"
        }
    ],
    "BarcodingPrimerTubes": [],
    "DISSPrimerTubes": [],
    "ImagingTargets": [
        {
            "BatchName": "IMG1",
            "TargetType": "Protein",
            "Target": "CD3",
            "CycleBases": [
                {
                    "Cycle": 1,
                    "Base": "A"
                }
            ],
            "ControlType": "",
            "ProbeConcentration": 0.1,
            "Analyses": [
                "IntensityQuant"
            ]
        }
    ],
    "BarcodingTargets": [],
    "PanelCartridgePartNumbers": [],
    "AnalysisSettings": null,
    "CloudReleased": false,
    "MinSupportedPlatformVersion": "3.3.0"
})~";

const std::string USAGE_START = "Usage:\n  kestrel spatial panel [file name] [flags]\n";

class PanelCommandTest : public testing::Test {
protected:
    // Only import and export set the console level; start each case from debug.
    void SetUp() override { kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_DEBUG; }
    // Leaves the global level at debug for whatever test runs next.
    void TearDown() override { kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_DEBUG; }

    std::string csv() const { return (dir / "Panel.csv").string(); }
    std::string json() const { return (dir / "Panel.json").string(); }

    // Every option is given: they all keep their values between calls.
    quillon::test::KestrelRun convert(const std::string& input, const std::string& probeDb = "") const {
        // An empty probe database path stands for none and clears one left by an earlier call.
        return runKestrel({"spatial", "panel", input, "--output", json(), "--probedb", probeDb, "--file=true"});
    }

    TempDir dir;
};

TEST_F(PanelCommandTest, ConvertsThePanelCsv) {
    writeFile(csv(), PANEL_CSV);
    // Far longer than the expected JSON, so if the command overwrote the file without cutting it
    // off, the leftover characters would fail the comparison.
    writeFile(json(), std::string(5000, 'x'));
    const auto run = convert(csv());
    EXPECT_EQ(run.result, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "output file created: " + json() + "\nfile successfully processed\n")
        << "the user-defined ID warning is kept, not printed";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(json()), PANEL_JSON);
    // The warning is kept in a global list of the command instead of being printed, and the
    // comparison requires that it is the only entry.
    EXPECT_EQ(kestrel::cmd::spatial::panelParseWarnings,
              (std::vector<std::string>{"Using user-defined panel ID (overrides default unique ID)"}));
    struct stat info {};
    ASSERT_EQ(::stat(json().c_str(), &info), 0);
    // The mask can only be read by setting a new one, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Takes the mask of the environment into account: with 022 the mode is 0644, with 077 it is
    // 0600.
    EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask);

    // A file that starts with the UTF-8 signature, even twice, converts the same.
    writeFile(csv(), "\xEF\xBB\xBF\xEF\xBB\xBF" + PANEL_CSV);
    // Removes the first result, so the comparison below can be met only by a file written in the
    // second conversion.
    std::filesystem::remove(json());
    EXPECT_EQ(convert(csv()).result, 0);
    EXPECT_EQ(readFile(json()), PANEL_JSON);
}

TEST_F(PanelCommandTest, OptionsKeepTheirValuesBetweenCalls) {
    writeFile(csv(), PANEL_CSV);
    // With --file=false the panel is still converted and success reported, but no file is written
    // and none is announced.
    const auto dryRun = runKestrel({"spatial", "panel", csv(), "--output", json(), "--probedb", "", "--file=false"});
    EXPECT_EQ(dryRun.result, 0);
    EXPECT_EQ(dryRun.out, "file successfully processed\n");
    EXPECT_FALSE(std::filesystem::exists(json()));

    // Neither --output nor --file: the values of the last call that gave them hold.
    runKestrel({"spatial", "panel", csv(), "--file=true", "-o", json(), "-p", ""});
    // The call above wrote the file; it has to go before the next run can show that it writes one
    // by itself.
    std::filesystem::remove(json());
    // Names just the input, so both the output path and --file=true must come from the call
    // before. The command word is also shortened to spa, which must still be understood.
    const auto again = runKestrel({"spa", "panel", csv()});
    EXPECT_EQ(again.result, 0) << again.out << again.err;
    EXPECT_EQ(readFile(json()), PANEL_JSON);
}

TEST_F(PanelCommandTest, Failures) {
    writeFile(csv(), PANEL_CSV);
    writeFile(dir / "Bad.csv", "Name,Small\n");
    writeFile(dir / "BadDb.csv", "Circle,Sequence,Barcode\n");
    const struct {
        const char* name;
        std::vector<std::string> words;
        // In the second row neither the database nor the panel exists, and the message must name
        // the database, so it is read first. The invalid panel row shows its two cells followed by
        // 11 commas: the row is reported padded to 13 cells.
        std::string message;
    } cases[] = {
        {"output over the input, spelled with blanks",
         {"spatial", "panel", " " + json() + " ", "--output", json(), "--probedb", ""},
         "input and output file can't be the same"},
        {"unreadable probe database before the panel",
         {"spatial", "panel", (dir / "None.csv").string(), "--output", json(), "--probedb",
          (dir / "NoDb.csv").string()},
         "open " + (dir / "NoDb.csv").string() + ": no such file or directory"},
        {"invalid probe database",
         {"spatial", "panel", csv(), "--output", json(), "--probedb", (dir / "BadDb.csv").string()},
         "Line 1: Expected ProbeDB to start with 'Name,Sequence,Barcode"},
        {"missing panel file",
         {"spatial", "panel", (dir / "None.csv").string(), "--output", json(), "--probedb", ""},
         "open " + (dir / "None.csv").string() + ": no such file or directory"},
        {"invalid panel file",
         {"spatial", "panel", (dir / "Bad.csv").string(), "--output", json(), "--probedb", ""},
         "Line 1: Expected FileVersion, got: Name,Small" + std::string(11, ',')},
        {"output cannot be written",
         {"spatial", "panel", csv(), "--output", (dir / "no/Panel.json").string(), "-p", ""},
         "An error ocurred writing the file: open " + (dir / "no/Panel.json").string() + ": no such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = runKestrel(c.words);
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.err.rfind("Error: " + c.message + "\n" + USAGE_START, 0), 0u) << run.err;
        // Covers the first row too, where input and output are the same path and the file never
        // existed, so the comparison of paths must come before reading.
        EXPECT_FALSE(std::filesystem::exists(json()));
    }
    // The command's own red line, except for the write failure, which only the framework prints.
    const auto printed = runKestrel({"spatial", "panel", (dir / "Bad.csv").string(), "-o", json(), "-p", ""});
    EXPECT_EQ(printed.out, "Line 1: Expected FileVersion, got: Name,Small" + std::string(11, ',') + "\n");
    const auto unprinted = runKestrel({"spatial", "panel", csv(), "-o", (dir / "no/Panel.json").string(), "-p", ""});
    // The same failure is listed in the table above, where the message is found on standard error.
    EXPECT_EQ(unprinted.out, "");

    const auto twoFiles = runKestrel({"spatial", "panel", csv(), csv()});
    // The argument count is checked by the framework, but the message is followed by the same
    // usage text as the command's own errors.
    EXPECT_EQ(twoFiles.err.rfind("Error: accepts 1 arg(s), received 2\n" + USAGE_START, 0), 0u) << twoFiles.err;
}

TEST_F(PanelCommandTest, CirclesFromTheProbeDatabaseFile) {
    // The target row below refers to this entry by its name c1.
    writeFile(dir / "ProbeDb.csv", "Name,Sequence,Barcode\nc1,SEQ,GGGGTTTT\n");
    writeFile(csv(), "FileVersion,2.1.0\nName,Small\n[BarcodingBatchDefinition]\nName,BarcodeMask,PMGMask,MinCycles\n"
                     "BC1,,,\n[BarcodingTargetDefinition]\nName,Target,TargetType,ControlType,Circle\nBC1,T1,,,c1\n");
    const auto run = convert(csv(), (dir / "ProbeDb.csv").string());
    EXPECT_EQ(run.result, 0) << run.out << run.err;
    // The panel CSV contains no barcode at all, so this one can come only from looking up the
    // circle c1 in the database.
    EXPECT_NE(readFile(json()).find("\"Barcode\": \"GGGGTTTT\""), std::string::npos);
}

} // namespace
