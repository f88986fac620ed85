#include "app/AntibodyScreenKitReportScript.h"
#include "tests/app/ReportToolsTestSupport.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using quillon::test::readFile;
using quillon::test::sourceDir;
using quillon::test::TempDir;
using quillon::test::writeFakeTool;
using quillon::test::writeFile;

namespace {

std::string failureMessage(const AntibodyScreenKitReportScript& script) {
    return "Failed to generate antibody screen kit report file. See log for details: " + script.getLogFile().string();
}

} // namespace

TEST(AntibodyScreenKitReportScriptTest, CarriesTheScriptAndRemovesItsCopy) {
    TempDir tmp;
    std::filesystem::path written;
    {
        AntibodyScreenKitReportScript report("/run", "/out", tmp.path(), "/out/Logs", std::nullopt);
        written = report.getScriptPath();
        EXPECT_EQ(written.parent_path(), tmp.path());
        EXPECT_EQ(readFile(written), readFile(sourceDir() / "resources" / "scripts" / "antibody_screen_kit_report.py"));
        EXPECT_EQ(report.getLogFile(), std::filesystem::path("/out/Logs/AntibodyScreenKitReportScriptLog.log"));
    }
    EXPECT_FALSE(std::filesystem::exists(written));
}

TEST(AntibodyScreenKitReportScriptTest, PassesEachPathAsOneArgument) {
    TempDir tmp;
    TempDir logs;
    const auto argsFile = tmp / "args.txt";
    writeFakeTool(tmp / "fake python", argsFile, 0);
    AntibodyScreenKitReportScript report("/runs/a b", "/out/$(touch x)", tmp.path(), logs.path(),
                                         std::filesystem::path("/out/it's/Panel.json"));
    report.generateCsv(tmp / "fake python");

    EXPECT_EQ(readFile(argsFile), report.getScriptPath().string() + "\n/runs/a b\n--table-output-dir\n/out/$(touch x)\n"
                                                                    "--panel-filename\n/out/it's/Panel.json\n");
    // Both of the tool's streams reach its log.
    EXPECT_EQ(readFile(report.getLogFile()), "tool output line\ntool error line\n");
}

TEST(AntibodyScreenKitReportScriptTest, PanelArgumentIsLeftOutWhenThereIsNoPanel) {
    TempDir tmp;
    AntibodyScreenKitReportScript report("/run", "/out", tmp.path(), "/out/Logs", std::nullopt);
    EXPECT_EQ(report.commandLine("python3"), (std::vector<std::string>{"python3", report.getScriptPath().string(),
                                                                       "/run", "--table-output-dir", "/out"}));
}

TEST(AntibodyScreenKitReportScriptTest, ToolStatusDecidesFailure) {
    TempDir tmp;
    TempDir logs;
    writeFakeTool(tmp / "failing", tmp / "args.txt", 3);
    AntibodyScreenKitReportScript report("/run", "/out", tmp.path(), logs.path(), std::nullopt);
    try {
        report.generateCsv(tmp / "failing");
        FAIL() << "a failing script was taken for success";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), failureMessage(report));
    }
    EXPECT_EQ(readFile(report.getLogFile()), "tool output line\ntool error line\n");
}

TEST(AntibodyScreenKitReportScriptTest, MissingInterpreterFailsWithItsReasonInTheLog) {
    TempDir tmp;
    TempDir logs;
    AntibodyScreenKitReportScript report("/run", "/out", tmp.path(), logs.path(), std::nullopt);
    try {
        report.generateCsv(tmp / "no-such-python");
        FAIL() << "a missing interpreter was taken for success";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), failureMessage(report));
    }
    EXPECT_NE(readFile(report.getLogFile()).find("no-such-python"), std::string::npos);
}

TEST(AntibodyScreenKitReportScriptTest, RealScriptWritesTheReportAndItsVersion) {
    TempDir tmp;
    TempDir out;
    writeFile(out / "Panel.json", R"({
        "KitType": "KitTypeAntibodyScreening",
        "BarcodingPrimerTubes": [{"BatchName": "B01", "BarcodeMask": "Y1", "DefaultMismatch": 0, "MinCycles": 1}],
        "BarcodingTargets": [
            {"BatchName": "B01", "Target": "CD3", "TargetType": "Protein", "Barcode": "A", "ControlType": ""},
            {"BatchName": "B01", "Target": "IgG", "TargetType": "Protein", "Barcode": "C", "ControlType": "Negative"}
        ]
    })");
    const auto made = quillon::test::runPython(R"(
import sys, pyarrow as pa, pyarrow.parquet as pq
pq.write_table(pa.table({
    "Well": ["A1"] * 4, "WellLabel": ["ctrl"] * 4, "Area": pa.array([100, 200, 300, 400], pa.uint32()),
    "CD3.B01": pa.array([4.0, 6.0, 8.0, 10.0], pa.float32()), "IgG.B01": pa.array([1.0, 1.0, 1.0, 1.0], pa.float32()),
    "CD3_Nuclear.B01": pa.array([1.0, 2.0, 3.0, 4.0], pa.float32()),
    "IgG_Nuclear.B01": pa.array([0.0, 0.0, 0.0, 0.0], pa.float32())}), sys.argv[1])
)",
                                               {(out / "RawCellStats.parquet").string()});
    ASSERT_EQ(made.exitStatus, 0) << made.output;

    AntibodyScreenKitReportScript report(out.path(), out.path(), tmp.path(), out.path(), out / "Panel.json");
    report.generateCsv(quillon::test::venvPython());

    const std::string csv = readFile(out / "AntibodyScreenKitReport.csv");
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "Well,WellLabel,CellCount,MeanCellArea,CellDiameterUm,CellAreaUm2,IgG_MeanCount,CD3_MeanCount,"
              "IgG_NuclearFraction,CD3_NuclearFraction,CD3_NegativeControlRatio");
    EXPECT_NE(readFile(out / "Versions.json").find("\"AntibodyScreenKitReport.csv\": \"1.0.0\""), std::string::npos);
}

// The script writes its report and the version record in place: a script
// that fails part-way leaves neither to pass for a finished one.
TEST(AntibodyScreenKitReportScriptTest, AFailedScriptLeavesNoFileItBegan) {
    TempDir tmp;
    TempDir logs;
    const std::filesystem::path out = tmp / "out";
    std::filesystem::create_directories(out);
    // Arguments: script, run directory, --table-output-dir, output directory.
    writeFile(tmp / "python", "#!/bin/sh\n"
                              "printf 'Well,CD3\\nA1,' > \"$4/AntibodyScreenKitReport.csv\"\n"
                              "printf '{\"FileVersions\": {' > \"$4/Versions.json\"\n"
                              "exit 1\n");
    std::filesystem::permissions(tmp / "python", std::filesystem::perms::owner_all);
    AntibodyScreenKitReportScript report("/run", out, tmp.path(), logs.path(), std::nullopt);
    EXPECT_THROW(report.generateCsv(tmp / "python"), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(out / AntibodyScreenKitReportScript::REPORT_FILENAME));
    EXPECT_FALSE(std::filesystem::exists(out / "Versions.json"));
}
