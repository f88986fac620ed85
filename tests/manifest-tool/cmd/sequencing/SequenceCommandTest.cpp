/*
 * Tests the sequence commands at two depths. The command cases run import and export through
 * runKestrel and examine the result, the texts and the files written, while the assembly cases
 * call getRunParameters and its neighbours directly to see how options and a parameters file are
 * merged. Options keep their values between calls in one process, so the command cases build their
 * import words from a fixture that names the options, and the cases about persistence leave words
 * out or repeat them on purpose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "manifest-tool/cmd/runcommon/handle_issues.h"
#include "manifest-tool/cmd/sequencing/sequence_command.h"
#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "tests/manifest-tool/kestrel_test_support.h"
#include "tests/support/test_support.h"

namespace {

using kestrel::cmd::sequencing::GivenCycleOptions;
using quillon::test::readFile;
using quillon::test::runKestrel;
using quillon::test::TempDir;
using quillon::test::writeFile;

const std::string MANIFEST = "[RunValues]\nKeyName,Value\nExternalId,Run_1\n[Samples]\nSampleName,Index1,Index2,Lane\n"
                             "S1,ACGTACGTA,TTGGCCAAT,1+2\nS2,GGGGCCCCA,AACCAACCA,1+2\n";

// A plain struct and not a test fixture class, so one test can hold two of them, each with its own
// directory. The path methods only build names; a test has to write the manifest before it can be
// imported.
struct CommandFixture {
    TempDir dir;
    std::filesystem::path csv() const { return dir / "manifest.csv"; }
    std::filesystem::path json() const { return dir / "manifest.json"; }
    std::filesystem::path issues() const { return dir / "issues.json"; }

    // Every option is named, so that values left by earlier calls in this
    // process do not leak into the case.
    std::vector<std::string> importWords(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> words = {"sequence",
                                          "import",
                                          csv().string(),
                                          "-o",
                                          json().string(),
                                          "-e",
                                          issues().string(),
                                          "-l",
                                          "quiet",
                                          "--file=true",
                                          "--verbose=false",
                                          "--kit-info=false",
                                          "--lowDiversity=false",
                                          "-x",
                                          "",
                                          "-p",
                                          "Brisken",
                                          "-k",
                                          "300Cycles",
                                          "-c",
                                          "VantorPX",
                                          "-i",
                                          "12",
                                          "-j",
                                          "9",
                                          "-m",
                                          "151",
                                          "-n",
                                          "151"};
        // The extra words go last because the last mention of an option wins. For example, "-l",
        // "debug" in extra overrides the quiet given above.
        words.insert(words.end(), extra.begin(), extra.end());
        return words;
    }
};

// One word too few and one too many are both refused, so export with two inputs fails and does not
// quietly use the first.
TEST(SequenceCommandTest, CommandsTakeExactlyOneFile) {
    const auto none = runKestrel({"sequence", "import"});
    EXPECT_EQ(none.result, -1);
    EXPECT_EQ(none.err.rfind("Error: accepts 1 arg(s), received 0\n", 0), 0u);
    const auto two = runKestrel({"seq", "export", "a.json", "b.json"});
    EXPECT_EQ(two.result, -1);
    EXPECT_EQ(two.err.rfind("Error: accepts 1 arg(s), received 2\n", 0), 0u);
}

TEST(SequenceCommandTest, InputAndOutputMustDiffer) {
    CommandFixture f;
    // The second -o replaces the JSON path with the input path padded by blanks. The names must
    // therefore be trimmed before they are compared.
    std::vector<std::string> words = f.importWords({"-o", " " + f.csv().string() + " "});
    const auto run = runKestrel(words);
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.err.rfind("Error: input and output file can't be the same\n", 0), 0u);
    // The manifest was never written either, yet the error is about equal names and not about a
    // missing input. The comparison comes before the files are touched.
    EXPECT_FALSE(std::filesystem::exists(f.issues()));
}

TEST(SequenceCommandTest, ImportWritesTheManifestAndTheIssuesFile) {
    CommandFixture f;
    writeFile(f.csv(), MANIFEST);
    // The bare switch turns on what the base words set to false, and this is what puts
    // KitConfiguration at the head of the JSON.
    const auto run = runKestrel(f.importWords({"--kit-info"}));
    ASSERT_EQ(run.result, 0) << run.err;
    const std::string json = readFile(f.json());
    // The manifest is indented with four spaces and the issues file below with tabs, so the two
    // files do not share one format.
    EXPECT_EQ(json.rfind("{\n    \"KitConfiguration\": {\n        \"MaxCycles\": 334,", 0), 0u);
    EXPECT_NE(json.find("\n    \"RunParameters\": {\n        \"PreparationWorkflow\": \"Brisken\","),
              std::string::npos);
    // The file ends with its closing brace, without a final newline.
    EXPECT_EQ(json.back(), '}');
    const std::string issues = readFile(f.issues());
    EXPECT_EQ(issues.rfind("{\n\t\"Defaults\": [\n\t\t{\n\t\t\t\"Type\": \"default\",\n\t\t\t\"Lines\": null,", 0), 0u);
    // After an import that found nothing wrong, these lists are empty and written as []. Issues
    // built without an import can show null instead, as the parameter test further down expects.
    EXPECT_NE(issues.find("\"Warnings\": [],\n\t\"Errors\": []\n}"), std::string::npos);
}

TEST(SequenceCommandTest, FileFalseWritesOnlyTheIssuesFile) {
    CommandFixture f;
    writeFile(f.csv(), MANIFEST);
    // The short form with =false overrides the earlier --file=true. Debug is needed for the
    // success line, which the quiet level of the base words would hold back.
    const auto run = runKestrel(f.importWords({"-f=false", "-l", "debug"}));
    ASSERT_EQ(run.result, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(f.json()));
    EXPECT_TRUE(std::filesystem::exists(f.issues()));
    EXPECT_NE(run.out.find("file successfully processed\n"), std::string::npos);
}

TEST(SequenceCommandTest, ANumberWithoutJsonFormFailsWithoutWritingTheManifest) {
    CommandFixture f;
    // The word nan passes the CSV import as a number and fails only when the manifest is encoded,
    // since JSON has no form for it.
    writeFile(f.csv(), MANIFEST + "[Settings]\nSettingName,Value\nR1AdapterMinimumStringency,nan\n");
    const auto run = runKestrel(f.importWords());
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.err.rfind("Error: An error ocurred creating the json manifest: ", 0), 0u) << run.err;
    // The command had already accepted the input at this point, so the failed encoding must not
    // leave a partial manifest behind.
    EXPECT_FALSE(std::filesystem::exists(f.json()));
}

TEST(SequenceCommandTest, ImportErrorsFailTheCommandWithTheirTexts) {
    CommandFixture f;
    writeFile(f.csv(), MANIFEST + "[Settings]\nSettingName,Value,Lane\nI1MismatchThreshold,3,1\n");
    const auto run = runKestrel(f.importWords());
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.err.rfind("Error: error on line(s) [10], I1MismatchThreshold value (3) is invalid for lane (1). "
                            "Valid I1MismatchThreshold values are 0, 1, or 2.\n",
                            0),
              0u)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(f.json()));
    // The issues file is written even though the import failed and no manifest was produced.
    EXPECT_NE(readFile(f.issues()).find("\t\t\t\"Lines\": [\n\t\t\t\t10\n\t\t\t],"), std::string::npos);
}

TEST(SequenceCommandTest, ExportWritesTheCsvShapeWithSixCellRows) {
    CommandFixture f;
    writeFile(f.csv(), MANIFEST);
    // Export reads the JSON made by this import, so the test stops here if there is none.
    ASSERT_EQ(runKestrel(f.importWords()).result, 0);
    const auto csvOut = f.dir / "back.csv";
    const auto run = runKestrel({"sequence", "export", f.json().string(), "-o", csvOut.string(), "-l", "quiet"});
    ASSERT_EQ(run.result, 0) << run.err;
    const std::string text = readFile(csvOut);
    // Each row is padded to six cells, hence five commas even after a section name. The source has
    // no [Settings] section: the thresholds shown are defaults that the import filled in and
    // export now writes out for each lane.
    EXPECT_EQ(text.rfind("[RunValues],,,,,\nKeyName,Value,,,,\nExternalId,Run_1,,,,\n[Settings],,,,,\n"
                         "SettingName,Value,Lane,,,\nI1MismatchThreshold,1,1,,,\n",
                         0),
              0u);
    EXPECT_NE(text.find("\nR1AdapterMinimumStringency,0.9,1,,,\n"), std::string::npos);
    // The lane cell 1+2 of S1 comes back as a row for lane 1. ExternalId is a column that the
    // source lacked, so its cell is empty.
    EXPECT_NE(text.find("[Samples],,,,,\nSampleName,Index1,Index2,Lane,ExternalId,\nS1,ACGTACGTA,TTGGCCAAT,1,,\n"),
              std::string::npos);

    // The exported file imports to the same manifest.
    CommandFixture again;
    writeFile(again.csv(), text);
    ASSERT_EQ(runKestrel(again.importWords()).result, 0);
    // The bytes match only if settings read from the file give the same JSON as settings filled in
    // by default, and if split lanes give the same as 1+2. Both imports use the same option
    // values, which the comparison needs too.
    EXPECT_EQ(readFile(again.json()), readFile(f.json()));
}

TEST(SequenceCommandTest, ExportRefusesFilesItCannotReadOrWrite) {
    CommandFixture f;
    writeFile(f.csv(), MANIFEST);
    // The file exists and is readable, but its extension is enough to refuse it. This and the next
    // two calls fail at successive stages: reading the input, building the manifest and creating
    // the output.
    const auto wrongType = runKestrel({"sequence", "export", f.csv().string(), "-o", (f.dir / "x.csv").string()});
    EXPECT_EQ(wrongType.result, -1);
    EXPECT_EQ(wrongType.err.rfind("Error: error reading input file: error on line(s) [], Invalid file type (.csv). "
                                  "The file type must be JSON.\n",
                                  0),
              0u);
    // The JSON itself is valid, so it gets past reading and fails on the lane. The message
    // identifies the sample by its number 4, not by its name.
    writeFile(f.json(), R"({"Samples": [{"SampleName": "S", "SampleNumber": 4, "Indexes": [{"Lane": 3}]}]})");
    const auto badLane = runKestrel({"sequence", "export", f.json().string(), "-o", (f.dir / "x.csv").string()});
    EXPECT_EQ(badLane.err.rfind("Error: Cannot create manifest from source: error on line(s) [], error processing json "
                                "file, invalid lane 3, sample 4. Contact the SW team to address this issue.\n",
                                0),
              0u);
    // An empty object can be read and built into an export, so the empty output name is what stops
    // this call.
    writeFile(f.json(), "{}");
    const auto noOutput = runKestrel({"sequence", "export", f.json().string(), "-o", ""});
    EXPECT_EQ(noOutput.err.rfind("Error: Cannot create manifest file: open : no such file or directory\n", 0), 0u)
        << noOutput.err;
}

TEST(RunParameterAssemblyTest, MissingParametersAreReportedInOrderAndWrittenToTheIssuesFile) {
    // The blank workflow counts as missing just like an empty one, and -1 with no cycle marked as
    // given counts as missing too. The empty file name means that no file is read, so no read
    // error joins the list.
    auto [parameters, issues] =
        kestrel::cmd::sequencing::getRunParameters("", " ", "", "", -1, -1, -1, -1, GivenCycleOptions{}, false);
    EXPECT_EQ(parameters, nullptr);
    ASSERT_TRUE(issues.has_value());
    TempDir dir;
    const auto path = dir / "errors.json";
    kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_QUIET;
    // The helper both writes the issues to the path and returns the errors joined into one.
    const kestrel::errors::MaybeError error = kestrel::cmd::runcommon::handleIssues(&*issues, path.string());
    ASSERT_TRUE(error.has_value());
    const char* names[] = {
        "preparationWorkflow", "kitConfiguration", "chemistryVersion", "i1Cycles", "i2Cycles", "r1Cycles", "r2Cycles"};
    std::string expectedError;
    std::string expectedFile = "{\n\t\"Defaults\": null,\n\t\"Warnings\": null,\n\t\"Errors\": [\n";
    // One pass builds both expected texts. Errors in the returned message are joined by ": " and
    // show absent lines as [], while the file separates entries by commas and shows absent lines
    // as null.
    for (size_t i = 0; i < 7; ++i) {
        expectedError +=
            std::string(i == 0 ? "" : ": ") + "error on line(s) [], parameter " + names[i] + " is mandatory";
        expectedFile += std::string("\t\t{\n\t\t\t\"Type\": \"error\",\n\t\t\t\"Lines\": null,\n\t\t\t\"Message\": ") +
                        "\"parameter " + names[i] + " is mandatory\"\n\t\t}" + (i < 6 ? "," : "") + "\n";
    }
    expectedFile += "\t]\n}";
    EXPECT_EQ(error->message, expectedError);
    EXPECT_EQ(readFile(path), expectedFile);
}

TEST(RunParameterAssemblyTest, OptionsWinOverTheRunParametersFile) {
    TempDir dir;
    const auto file = dir / "params.json";
    // The lower-case key still fills PreparationWorkflow, so key case does not matter. The odd
    // values are deliberate: a leading blank, a zero and a negative count show what is taken from
    // the file unchanged.
    writeFile(file, R"({"preparationworkflow": " Brisken", "KitConfiguration": "300Cycles", "ChemistryVersion": " 2 ",
                       "Cycles": {"I1": 0, "I2": -3, "R1": 151, "R2": 151}, "AdvancedSettings": {"ShiftPmgBy": 4}})");
    // The flags tell a cycle option that was given from one that was not. Only r1 is marked, so 50
    // replaces the 151 of the file and the other three counts come from the file.
    GivenCycleOptions given;
    given.r1 = true;
    auto [parameters, issues] =
        kestrel::cmd::sequencing::getRunParameters(file.string(), "", "", "vantorpx ", -1, -1, 50, -1, given, true);
    ASSERT_FALSE(issues.has_value());
    // A text taken from the file keeps its blank, whereas the chemistry version given as an option
    // loses its trailing one.
    EXPECT_EQ(parameters->PreparationWorkflow, " Brisken");
    EXPECT_EQ(parameters->ChemistryVersion, "vantorpx");
    // Zero is a real value and does not count as missing. The -3 below passes as well, so a range
    // check is not part of this step.
    EXPECT_EQ(parameters->I1Cycles, 0);
    EXPECT_EQ(parameters->I2Cycles, -3);
    EXPECT_EQ(parameters->R1Cycles, 50);
    EXPECT_EQ(parameters->ShiftPMGBy, 4);
    // The file has no key for the targeted reads, so this value is filled in during assembly.
    EXPECT_EQ(parameters->TargetedReads, "High");
    EXPECT_TRUE(parameters->LowDiversity);
}

TEST(RunParameterAssemblyTest, UnreadableOrAbsentFileValues) {
    TempDir dir;
    // Broken syntax and a wrong type are read errors. A lone null is valid JSON that supplies
    // nothing, so the mandatory checks run and begin with the workflow. In the last row only I1 is
    // null, which makes it the first parameter missing.
    struct Case {
        const char* content;
        const char* firstError;
    } cases[] = {
        {"{broken", "Error reading run parameters file : "},
        {R"({"Cycles": {"I1": "x"}})", "Error reading run parameters file : json: cannot unmarshal"},
        {"null", "parameter preparationWorkflow is mandatory"},
        {R"({"PreparationWorkflow": "Brisken", "KitConfiguration": "300Cycles", "ChemistryVersion": "Vantor",
            "Cycles": {"I1": null, "I2": 1, "R1": 1, "R2": 1}})",
         "parameter i1Cycles is mandatory"},
    };
    for (const auto& c : cases) {
        const auto file = dir / "params.json";
        writeFile(file, c.content);
        auto [parameters, issues] = kestrel::cmd::sequencing::getRunParameters(file.string(), "", "", "", -1, -1, -1,
                                                                               -1, GivenCycleOptions{}, false);
        ASSERT_TRUE(issues.has_value()) << c.content;
        // Only the first error is compared, so a row relies on the fixed order of the checks: the
        // texts first, then the cycles.
        const std::string message = issues->GetErrors().front().Message;
        EXPECT_EQ(message.rfind(c.firstError, 0), 0u) << message;
    }
    auto [none, missing] = kestrel::cmd::sequencing::getRunParameters((dir / "absent.json").string(), "", "", "", -1,
                                                                      -1, -1, -1, GivenCycleOptions{}, false);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->Defaults.has_value());
    // A file that cannot be opened ends the assembly at once. Otherwise the seven missing
    // parameters would be listed as well.
    EXPECT_EQ(missing->GetErrors().size(), 1u);
}

TEST(RunParameterAssemblyTest, ChemistryVersionsAreStandardized) {
    using kestrel::cmd::sequencing::standardizeChemistryVersion;
    // The short form 2 is recognised only without blanks around it, as the last line shows, while
    // the name vantor is matched regardless of blanks and case. The result for vantorpx keeps the
    // spelling it was given.
    EXPECT_EQ(standardizeChemistryVersion("2"), "Vantor");
    EXPECT_EQ(standardizeChemistryVersion(" vantor "), "Vantor");
    EXPECT_EQ(standardizeChemistryVersion("vantorpx"), "vantorpx");
    EXPECT_EQ(standardizeChemistryVersion(" 2 "), "2");
}

// Runs last in this file: the repeated options keep their lists for the process.
TEST(SequenceCommandTest, RepeatedOptionsAccumulateAcrossCalls) {
    CommandFixture f;
    writeFile(f.csv(), MANIFEST);
    // The word is a key and a value split at the comma, and it lands in the run values of the
    // manifest.
    ASSERT_EQ(runKestrel(f.importWords({"-r", "First,1"})).result, 0);
    // The long name feeds the same list as -r. This call passes only Second, so finding First in
    // its manifest shows that the list grew and was not replaced.
    ASSERT_EQ(runKestrel(f.importWords({"--runValues", "Second,2"})).result, 0);
    const std::string json = readFile(f.json());
    EXPECT_NE(json.find("\"First\": \"1\""), std::string::npos);
    EXPECT_NE(json.find("\"Second\": \"2\""), std::string::npos);
}

// A cycle option once given stays given, with its value, for later calls.
TEST(SequenceCommandTest, CycleOptionsKeepTheirGivenStateAcrossCalls) {
    CommandFixture f;
    writeFile(f.csv(), MANIFEST);
    ASSERT_EQ(runKestrel(f.importWords({"--i1Cycles", "12"})).result, 0);
    std::vector<std::string> words = f.importWords();
    // The option has to be found before it is erased, since stepping past the end of the vector
    // would be undefined.
    const auto i1 = std::find(words.begin(), words.end(), "-i");
    ASSERT_NE(i1, words.end());
    // Removes the option together with its value, so the words no longer mention the I1 cycles at
    // all.
    words.erase(i1, i1 + 2);
    // The run succeeds with the 12 of the previous call. Had the given state been reset, i1Cycles
    // would be reported as mandatory.
    const auto run = runKestrel(words);
    EXPECT_EQ(run.result, 0) << run.err;
}

} // namespace
