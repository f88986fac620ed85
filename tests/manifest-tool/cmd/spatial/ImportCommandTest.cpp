/*
 * Drives the spatial import command inside the test process and compares its result code, both
 * output streams, the JSON manifest and the issues file with exact expectations. Each test writes
 * its inputs into a temporary directory owned by ImportFixture, builds the command line with
 * words() and passes it to runKestrel. Option values outlive a call, so words() restates them,
 * while the persistence tests leave some out on purpose. The order of runs inside a test therefore
 * matters, and a test that leaves unusual values behind has to reset them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/manifest-tool/kestrel_test_support.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::readFile;
using quillon::test::runKestrel;
using quillon::test::TempDir;
using quillon::test::writeFile;

// The issues file is tab-indented; expectations are written with four blanks
// per level for legibility and converted here.
std::string tabs(const std::string& text) {
    // Works line by line and changes only leading blanks, so runs of blanks inside a message
    // survive. Eight leading blanks become two tabs; six would become one tab followed by two
    // blanks.
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The last line may lack a newline. Its end is then the text size, no newline is appended
        // below, and pos moves past the end, which stops the loop. The result ends in a newline
        // exactly when the input does.
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(pos, end - pos);
        size_t blanks = 0;
        while (blanks < line.size() && line[blanks] == ' ') {
            ++blanks;
        }
        // Integer division rounds down to whole levels, so blanks / 4 * 4 is the number of blanks
        // replaced and any remainder stays in front of the text.
        out += std::string(blanks / 4, '\t') + line.substr(blanks / 4 * 4);
        if (end < text.size()) {
            out += '\n';
        }
        pos = end + 1;
    }
    return out;
}

// Gives a case its own directory and derives the paths from it, so a check that a file does not
// exist cannot be upset by the output of another fixture.
struct ImportFixture {
    TempDir dir;
    std::filesystem::path csv() const { return dir / "RunManifest.csv"; }
    std::filesystem::path json() const { return dir / "RunManifest.json"; }
    std::filesystem::path issues() const { return dir / "Logs_RunManifestErrors.json"; }

    // Every option is given, so that values left by earlier calls in this
    // process do not leak into the case.
    std::vector<std::string> words(const std::string& kit, int wells, const std::string& panel = "",
                                   const std::string& runParams = "") const {
        // Tests append further options to this list to override one of its values: when an option
        // occurs twice, the later one counts. Empty strings for the run parameters and the panel
        // are passed on purpose, since they clear a path kept from an earlier call. The wells
        // value gives way to a layout read from a run parameters file.
        return {"spatial",
                "import",
                csv().string(),
                "--output",
                json().string(),
                "--errorFile",
                issues().string(),
                "--logLevel",
                "quiet",
                "--runParamsFile",
                runParams,
                "--kittype",
                kit,
                "--panelJsonFile",
                panel,
                "--wells",
                std::to_string(wells),
                "--file=true",
                "--verbose=false"};
    }
};

// One row of the conversion table: the input text and kit on one side, everything the command must
// leave behind on the other.
struct ImportCase {
    const char* name;
    const char* kit;
    int wells;
    std::string csv;
    // Zero for success, including success with warnings, and -1 for failure. A failing row must
    // also print a line starting with "Error: ".
    int result;
    std::string json;   // empty: no manifest written
    // Independent of the result: a row with warnings expects both a manifest and an issues file.
    std::string issues; // empty: no issues file written
};

const std::vector<ImportCase>& importCases() {
    // The rows pair near neighbours. A diameter of 350 is a number outside 15 to 300 and gives a
    // warning, while abc and NaN are errors. Tags "a + b" splits at the plus and is trimmed to a
    // and b; the trailing plus in "a + b+" leaves an empty tag, which is an error. Wells that the
    // layout has but the file lacks are filled in with the location as label, as A2 is in the
    // second row. The table is built once and handed out by reference.
    static const std::vector<ImportCase> cases = {
        {"valid", "cytoprofiling", 2,
         "[Wells]\nWellLocation,WellLabel,CellType,CellDiameter\nA1,L1,HeLa,\nA2,L2,,20\n"
         "[RunValues]\nKeyName,Value\nExternalId,ext-1\n",
         0,
         R"~({
    "Wells": [
        {
            "WellLocation": "A1",
            "WellLabel": "L1",
            "CellType": [
                "HELA"
            ],
            "CellDiameter": null,
            "CustomMetadata": {}
        },
        {
            "WellLocation": "A2",
            "WellLabel": "L2",
            "CellType": null,
            "CellDiameter": 20,
            "CustomMetadata": {}
        }
    ],
    "RunValues": {
        "ExternalId": "ext-1"
    }
})~",
         ""},
        {"warnings and kit defaults", "antibodyscreen", 2,
         "[Wells]\r\nWellLocation,WellLabel,CellType,CellDiameter,Note\r\nA1,L1,HeLa,350,a<b&c>d\r\n"
         "[RunValues]\r\nKeyName,Value\r\nRun,one\r\nRun,two\r\n",
         0,
         R"~({
    "Wells": [
        {
            "WellLocation": "A1",
            "WellLabel": "L1",
            "CellType": [
                "HELA"
            ],
            "CellDiameter": 350,
            "CustomProtein1": "Custom_Protein_1",
            "CustomProtein2": "Custom_Protein_2",
            "CustomMetadata": {
                "note": "a\u003cb\u0026c\u003ed"
            }
        },
        {
            "WellLocation": "A2",
            "WellLabel": "A2",
            "CellType": null,
            "CellDiameter": null,
            "CustomProtein1": "Custom_Protein_1",
            "CustomProtein2": "Custom_Protein_2",
            "CustomMetadata": {}
        }
    ],
    "RunValues": {
        "Run": "two"
    }
})~",
         tabs(R"~({
    "Defaults": [],
    "Warnings": [
        {
            "Type": "warning",
            "Lines": [
                3
            ],
            "Message": "Defined CellType (HeLa) and CellDiameter (350) both present for well location (A1). Cell diameter will be ignored and cell type will be used for segmentation."
        },
        {
            "Type": "warning",
            "Lines": [],
            "Message": "The number of wells (1) specified in the spatial run manifest is fewer than the number of wells specified in the well layout (2)"
        },
        {
            "Type": "warning",
            "Lines": [
                7
            ],
            "Message": "RunValues Key (Run) appears multiple times with different values. The last value associated with the key will be used."
        },
        {
            "Type": "warning",
            "Lines": null,
            "Message": "The cell diameter (350) for well (A1) should be between 15 and 300."
        }
    ],
    "Errors": []
})~")},
        {"conversion errors", "cytoprofiling", 2,
         "# comment\n[Wells]\nWellLocation,WellLabel,CellDiameter,Bad Header\nA1,L1,abc,x\nA3,L3,,y\nA1,Other,,z\n", -1,
         "", tabs(R"~({
    "Defaults": [],
    "Warnings": [],
    "Errors": [
        {
            "Type": "error",
            "Lines": [
                3
            ],
            "Message": "The header (bad header) is not valid. Valid headers are: WellLocation, WellLabel, CellDiameter, CellType or Custom [1-64 characters including alphanumeric, hyphens (-), and underscores (_)]."
        },
        {
            "Type": "error",
            "Lines": [
                4
            ],
            "Message": "The cell diameter (abc) is invalid. Cell Diameter should be between 15 and 300."
        },
        {
            "Type": "error",
            "Lines": null,
            "Message": "Well (A3) is invalid for 2-well well layout. Valid WellLocation values are A1 and A2 for 2-well well layout"
        },
        {
            "Type": "error",
            "Lines": [
                6
            ],
            "Message": "Wells WellLocation (A1) appears multiple times with different values."
        }
    ]
})~")},
        // Run value lines are looked up without regard to case, so the Tags
        // issue points at the TAGS row that comes first.
        {"validation errors", "cytoprofiling", 2,
         "[Wells]\nWellLocation,WellLabel,CellType,Donor\nA1,bad#label,HELA+,caf\xc3\xa9\n"
         "[RunValues]\nKeyName,Value\nExternalId,\nbad key,v\nTAGS,a+b\nTags,ok+bad tag\n",
         -1, "", tabs(R"~({
    "Defaults": [],
    "Warnings": [
        {
            "Type": "warning",
            "Lines": [],
            "Message": "The number of wells (1) specified in the spatial run manifest is fewer than the number of wells specified in the well layout (2)"
        },
        {
            "Type": "warning",
            "Lines": [
                8
            ],
            "Message": "RunValues key 'Tags' is case sensitive to be processed as tags. RunValues Key (TAGS) will be handled as an ordinary RunValue instead."
        }
    ],
    "Errors": [
        {
            "Type": "error",
            "Lines": null,
            "Message": "Well value (bad#label) is invalid. WellLabel value must alphabetical or numerical values"
        },
        {
            "Type": "error",
            "Lines": null,
            "Message": "Invalid CellType option () at well location (A1). Valid CellType options are HeLa, HEK293, HUVEC, PC3, Jurkat, HepG2, MCF7, HCT116, SHSY5Y, PBMC, or Other."
        },
        {
            "Type": "error",
            "Lines": [
                3
            ],
            "Message": "Custom metadata value (donor:café) is invalid. Custom metadata values must be composed of 0-255 ascii characters."
        },
        {
            "Type": "error",
            "Lines": [
                6
            ],
            "Message": "ExternalId () in RunValues is invalid. Valid ExternalId values must be 1–64 alphanumeric characters, hyphens (-), and underscores (_)."
        },
        {
            "Type": "error",
            "Lines": [
                8
            ],
            "Message": "RunValues Tags value contains a tag (bad tag) that is empty, too long or contains invalid characters. Individual tags must be composed of 1–64 alphanumeric characters, periods (.), hyphens (-), and underscores (_)."
        },
        {
            "Type": "error",
            "Lines": [
                7
            ],
            "Message": "RunValues KeyName (bad key) is not valid. Valid key names must be composed of 1–64 alphanumeric characters, hyphens (-), and underscores (_)."
        }
    ]
})~")},
        {"missing required header", "cytoprofiling", 1, "[Wells]\nWellLabel,CellType\nL1,HELA\n", -1, "", tabs(R"~({
    "Defaults": [],
    "Warnings": [],
    "Errors": [
        {
            "Type": "error",
            "Lines": [
                2
            ],
            "Message": "The header WellLocation is missing from the Wells section."
        }
    ]
})~")},
        {"duplicate header stops the parse", "cytoprofiling", 1, "[Wells]\nWellLocation,,wellLocation\nA1,x,y\n", -1,
         "", tabs(R"~({
    "Defaults": [],
    "Warnings": [],
    "Errors": [
        {
            "Type": "error",
            "Lines": null,
            "Message": "Duplicate header (wellLocation) detected. Duplicate headers are not allowed."
        }
    ]
})~")},
        {"not-a-number diameter is an error", "cytoprofiling", 1,
         "[Wells]\nWellLocation,WellLabel,CellDiameter\nA1,L1,NaN\n", -1, "", tabs(R"~({
    "Defaults": [],
    "Warnings": [],
    "Errors": [
        {
            "Type": "error",
            "Lines": [
                3
            ],
            "Message": "The cell diameter (NaN) is invalid. Cell Diameter should be between 15 and 300."
        }
    ]
})~")},
        {"only run values pre-fill the layout", "cytoprofiling", 1, "[RunValues]\nKeyName,Value\nTags,a + b\n", 0,
         R"~({
    "Wells": [
        {
            "WellLocation": "A1",
            "WellLabel": "A1",
            "CellType": null,
            "CellDiameter": null,
            "CustomMetadata": {}
        }
    ],
    "RunValues": {
        "Tags": [
            "a",
            "b"
        ]
    }
})~",
         ""},
        {"empty tag", "cytoprofiling", 1, "[RunValues]\nKeyName,Value\nTags,a + b+\n", -1, "", tabs(R"~({
    "Defaults": [],
    "Warnings": [],
    "Errors": [
        {
            "Type": "error",
            "Lines": [
                3
            ],
            "Message": "RunValues Tags value contains a tag () that is empty, too long or contains invalid characters. Individual tags must be composed of 1–64 alphanumeric characters, periods (.), hyphens (-), and underscores (_)."
        }
    ]
})~")},
    };
    return cases;
}

TEST(ImportCommandTest, ConvertsManifestsAndWritesIssues) {
    for (const ImportCase& c : importCases()) {
        // Adds the row's name to failure messages, which would otherwise all point at the same
        // lines of the loop.
        SCOPED_TRACE(c.name);
        // A new directory for each row; with a shared one, the manifest of a passing row would
        // break the absence checks of the next.
        ImportFixture fixture;
        writeFile(fixture.csv(), c.csv);
        const auto run = runKestrel(fixture.words(c.kit, c.wells));
        EXPECT_EQ(run.result, c.result) << run.err;
        EXPECT_EQ(run.out, "") << "the quiet level prints nothing";
        if (c.result != 0) {
            // rfind with position 0 can match only at the start of the string, so this is a prefix
            // test. The other prefix checks on run.err work the same way.
            EXPECT_EQ(run.err.rfind("Error: ", 0), 0u) << run.err;
        }
        // An empty expectation is a check in its own right: a run that fails must not leave a
        // manifest behind.
        if (c.json.empty()) {
            EXPECT_FALSE(std::filesystem::exists(fixture.json()));
        } else if (c.result == 0) {
            // Compares the whole text, so key order, the indentation of four blanks and the
            // missing final newline are all part of the expectation. The issues file differs in
            // being indented with tabs.
            EXPECT_EQ(readFile(fixture.json()), c.json);
        }
        if (c.issues.empty()) {
            EXPECT_FALSE(std::filesystem::exists(fixture.issues()));
        } else {
            // Stops the test here when the file is missing, before the read below; the remaining
            // rows are then not run.
            ASSERT_TRUE(std::filesystem::exists(fixture.issues()));
            EXPECT_EQ(readFile(fixture.issues()), c.issues);
        }
    }
}

TEST(ImportCommandTest, OverlongLineStopsWithAnErrorNamingTheLine) {
    ImportFixture fixture;
    // Together with the "A1," in front of it the cell makes a line of 3003 characters. That is
    // above the limit of 2048 but well below the 65535 bytes at which the reader itself gives up,
    // which the next test covers.
    const std::string cellText(3000, 'x');
    writeFile(fixture.csv(), "[Wells]\nWellLocation,WellLabel\nA1," + cellText + "\n");
    const auto run = runKestrel(fixture.words("cytoprofiling", 1));
    EXPECT_EQ(run.result, -1);
    // The message shows the row with blanks between its cells and 11 more blanks before the
    // closing bracket. The reported length of 3003 does not count these.
    const std::string padding(11, ' ');
    // The raw string is broken off so that the long cell can be spliced in. Converting the joined
    // text is harmless, because tabs() touches only blanks at the start of a line and both the
    // cell and the padding sit in the middle of one.
    const std::string expected = tabs(R"~({
    "Defaults": [],
    "Warnings": [],
    "Errors": [
        {
            "Type": "error",
            "Lines": [
                3
            ],
            "Message": "Line ([A1 )~" +
                                      cellText + padding + R"~(]) is too long (3003). The maximum line length is 2048."
        }
    ]
})~");
    EXPECT_EQ(readFile(fixture.issues()), expected);
}

TEST(ImportCommandTest, FileLineBeyondTheReaderBufferIsAnError) {
    ImportFixture fixture;
    // The 70000 characters exceed the reader's limit of 65535 bytes. Another row follows, so the
    // long line is not simply the end of the file.
    writeFile(fixture.csv(), "[Wells]\nWellLocation,WellLabel\nA1," + std::string(70000, 'x') + "\nB1,L\n");
    const auto run = runKestrel(fixture.words("cytoprofiling", 1));
    EXPECT_EQ(run.result, -1);
    const std::string issues = readFile(fixture.issues());
    // Only two fragments are compared; what the message says between them is left open. The long
    // line is the third of the file, hence the 3.
    EXPECT_NE(issues.find("\"Message\": \"proccessing manifest line 3 of "), std::string::npos) << issues;
    EXPECT_NE(issues.find("is longer than 65535 bytes"), std::string::npos) << issues;
    // The rows before the long line were readable, yet nothing of them may be written.
    EXPECT_FALSE(std::filesystem::exists(fixture.json()));
}

TEST(ImportCommandTest, UnreadableRunParametersAreAnIssue) {
    ImportFixture fixture;
    writeFile(fixture.csv(), "[Wells]\nWellLocation,WellLabel\nA1,L\n");
    // The bare x is not a JSON value, so decoding stops there, before any layout is known.
    writeFile(fixture.dir / "RunParameters.json", "{\"WellLayout\": x}");
    const auto run = runKestrel(fixture.words("cytoprofiling", 12, "", (fixture.dir / "RunParameters.json").string()));
    EXPECT_EQ(run.result, -1);
    // Defaults and Warnings are null here, whereas issues found in the manifest itself come with
    // empty lists. A reader of the issues file has to accept both forms.
    EXPECT_EQ(readFile(fixture.issues()), tabs(R"~({
    "Defaults": null,
    "Warnings": null,
    "Errors": [
        {
            "Type": "error",
            "Lines": null,
            "Message": "Error reading run parameters file : invalid character 'x' looking for beginning of value"
        }
    ]
})~"));
    // The same issue is repeated on standard error, where the missing line numbers appear as an
    // empty pair of brackets instead of null.
    EXPECT_NE(run.err.find("Error: error on line(s) [], Error reading run parameters file : invalid character"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(fixture.json()));
}

// The runs build on each other through the layout that the process keeps, so they cannot be
// reordered or split into separate tests without supplying that layout again.
TEST(ImportCommandTest, WellLayoutFromRunParametersPersists) {
    ImportFixture fixture;
    writeFile(fixture.csv(), "[Wells]\nWellLocation,WellLabel\nA1,L\n");
    const auto params = fixture.dir / "RunParameters.json";
    // The key is spelled in lower case and stands beside an unrelated one: neither the case nor
    // the extra key may keep the layout from being found.
    writeFile(params, "{\"welllayout\": \"OneWell\", \"Other\": [1, 2]}");
    // Asks for 48 wells against a file that says one. If the option won, a single well would be
    // too few and the warning about it would create an issues file.
    ASSERT_EQ(runKestrel(fixture.words("cytoprofiling", 48, "", params.string())).result, 0);
    EXPECT_FALSE(std::filesystem::exists(fixture.issues())) << "one well given for a one-well layout";

    // Neither --wells nor run parameters: the layout read last time is kept.
    const auto run = runKestrel({"spatial", "import", fixture.csv().string(), "--runParamsFile", "", "--output",
                                 fixture.json().string(), "--errorFile", fixture.issues().string()});
    EXPECT_EQ(run.result, 0) << run.err;
    // A2 would be filled in for any of the larger layouts, so its absence shows that the
    // single-well layout was used.
    EXPECT_EQ(readFile(fixture.json()).find("\"A2\""), std::string::npos);

    writeFile(params, "{\"WellLayout\": \"TwelveWellSquare\"}");
    ASSERT_EQ(runKestrel(fixture.words("cytoprofiling", 1, "", params.string())).result, 0);
    // The manifest names only A1, so F2 can come only from filling up the twelve-well layout,
    // which also shows that the new file replaced the kept layout.
    EXPECT_NE(readFile(fixture.json()).find("\"F2\""), std::string::npos);

    // A layout name the command does not know has to fail instead of falling back to --wells or to
    // the layout of the run before.
    writeFile(params, "{\"WellLayout\": \"NineWell\"}");
    const auto bad = runKestrel(fixture.words("cytoprofiling", 1, "", params.string()));
    EXPECT_EQ(bad.result, -1);
    EXPECT_NE(bad.err.find("Error: Unrecognized WellLayout value in RunParameters file: NineWell\n"),
              std::string::npos);
}

// These failures concern the command line or the files around the manifest. They go to standard
// error together with the usage text and must not create an issues file, although a path for one
// is given.
TEST(ImportCommandTest, CommandFailuresOutsideTheIssues) {
    ImportFixture fixture;
    writeFile(fixture.csv(), "[Wells]\nWellLocation,WellLabel\nA1,L\n");
    const struct {
        // Appended after the complete list from words(), so the value given here replaces the
        // valid one and each row differs from a working call in one option.
        std::vector<std::string> extra;
        // The text without the "Error: " in front, which the check below adds. The panel.json row
        // names a file that was not created and still expects the complaint about the kit, so the
        // kit check has to come before the file is opened.
        std::string message;
    } cases[] = {
        {{"--kittype", "antibody"}, "Invalid kit type: antibody"},
        {{"--wells", "24"}, "Well layout must be 48, 12, 2, or 1"},
        {{"--panelJsonFile", "panel.json"}, "TCA Manifest file only applies for Direct In Sample Sequencing kit type"},
        {{"--output", fixture.csv().string()}, "input and output file can't be the same"},
        {{"--kittype", "diss"}, "Panel json file is required for Direct In Sample Sequencing kit type"},
        {{"--output", ""}, "An error ocurred writing the file: open : no such file or directory"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = fixture.words("cytoprofiling", 1);
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        const auto run = runKestrel(words);
        EXPECT_EQ(run.result, -1) << c.message;
        // The message must be followed directly by the usage text. Ending the comparison after the
        // usage line leaves the list of flags free to change.
        EXPECT_EQ(run.err.rfind("Error: " + c.message + "\nUsage:\n  kestrel spatial import [file name] [flags]\n", 0),
                  0u)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(fixture.issues())) << c.message;
    }
}

TEST(ImportCommandTest, KitWordIsTrimmedAndCaseInsensitive) {
    ImportFixture fixture;
    writeFile(fixture.csv(), "[Wells]\nWellLocation,WellLabel\nA1,L\n");
    // This kit requires a panel file, as the failure table above shows, so a minimal one is
    // supplied; otherwise the run would fail for a reason unrelated to the kit word.
    writeFile(fixture.dir / "Panel.json", R"~({"IncludesCellAssignment": false})~");
    // Blanks on both sides and capitals: the word has to be trimmed and matched without regard to
    // case to reach the same kit as "diss".
    const auto run = runKestrel(fixture.words(" DISS ", 1, (fixture.dir / "Panel.json").string()));
    EXPECT_EQ(run.result, 0) << run.err;
}

// Adds a panel file for the kit that needs one. S1 and S2 are marked for cell assignment and S3 is
// not, a difference that the tests of target site names depend on.
struct DissFixture : ImportFixture {
    DissFixture() {
        // The base class is constructed first, so the directory already exists when the panel is
        // written into it.
        writeFile(panel(), R"~({
  "FileVersion": "2.2.0",
  "includesCellAssignment": true,
  "DISSPrimerTubes": [
    {"BatchName": "B1", "MinCycles": 20, "DISSTargets": [
      {"TargetSiteName": "S1", "CellAssignment": true},
      {"TargetSiteName": "S2", "CellAssignment": true},
      {"TargetSiteName": "S3", "CellAssignment": false}]}
  ]
})~");
    }
    std::filesystem::path panel() const { return dir / "Panel.json"; }
};

TEST(ImportCommandTest, DissWellsAreCheckedAndFilledFromThePanel) {
    DissFixture fixture;
    // An empty cell and the word none mean different things: empty asks for the panel's sites to
    // be filled in, none asks for no sites at all.
    writeFile(fixture.csv(), "[Wells]\nWellLocation,WellLabel,TargetSiteNames\nA1,L1,\nA2,L2,none\n");
    const auto run = runKestrel(fixture.words("diss", 2, fixture.panel().string()));
    ASSERT_EQ(run.result, 0) << run.err;
    // A1 receives S1 and S2 but not S3, which is not marked for cell assignment. For A2 the
    // TargetSiteNames key is left out entirely instead of being written as null or an empty list.
    EXPECT_EQ(readFile(fixture.json()), R"~({
    "Wells": [
        {
            "WellLocation": "A1",
            "WellLabel": "L1",
            "CellType": null,
            "CellDiameter": null,
            "TargetSiteNames": [
                "S1",
                "S2"
            ],
            "CustomMetadata": {}
        },
        {
            "WellLocation": "A2",
            "WellLabel": "L2",
            "CellType": null,
            "CellDiameter": null,
            "CustomMetadata": {}
        }
    ],
    "RunValues": {}
})~");

    // S1+S3 is split at the plus and each name is checked by itself. S1 passes; S3 exists in the
    // panel but is refused because it lacks cell assignment. The message names both the site and
    // the well.
    writeFile(fixture.csv(), "[Wells]\nWellLocation,WellLabel,TargetSiteNames\nA1,L1,S1+S3\nA2,L2,S2\n");
    const auto invalid = runKestrel(fixture.words("diss", 2, fixture.panel().string()));
    EXPECT_EQ(invalid.result, -1);
    EXPECT_EQ(
        invalid.err.rfind(
            "Error: Error validating DISS manifest: TargetSiteName 'S3' in well A1 is not valid for the panel\n", 0),
        0u)
        << invalid.err;
    // A failed check against the panel is reported on standard error alone, unlike errors found in
    // the manifest.
    EXPECT_FALSE(std::filesystem::exists(fixture.issues()));
}

TEST(ImportCommandTest, DissPanelThatCannotBeDecoded) {
    DissFixture fixture;
    writeFile(fixture.csv(), "[Wells]\nWellLocation,WellLabel\nA1,L1\n");
    // The first two rows hold valid JSON with a value of the wrong type, and their messages give
    // the path of the field and the expected type. The last is an empty file, which fails before
    // any field is seen.
    const struct {
        std::string panelText;
        std::string message;
    } cases[] = {
        {R"~({"DISSPrimerTubes": [{"MinCycles": "20"}]})~",
         "json: cannot unmarshal string into field DISSPrimerTube.DISSPrimerTubes.MinCycles of type int32"},
        {R"~({"IncludesCellAssignment": 1})~",
         "json: cannot unmarshal number into field Panel.IncludesCellAssignment of type bool"},
        {"", "unexpected end of JSON input"},
    };
    for (const auto& c : cases) {
        // Replaces the valid panel written by the fixture's constructor; the manifest stays the
        // same for all rows.
        writeFile(fixture.panel(), c.panelText);
        const auto run = runKestrel(fixture.words("diss", 1, fixture.panel().string()));
        EXPECT_EQ(run.result, -1);
        const std::string expected =
            "Error: Error reading panel json file '" + fixture.panel().string() + "': " + c.message + "\n";
        EXPECT_EQ(run.err.rfind(expected, 0), 0u) << run.err;
    }
}

TEST(ImportCommandTest, PanelOptionPersistsIntoALaterImport) {
    DissFixture fixture;
    writeFile(fixture.csv(), "[Wells]\nWellLocation,WellLabel\nA1,L1\n");
    // A successful run whose purpose is to leave its panel path behind as the kept option value.
    ASSERT_EQ(runKestrel(fixture.words("diss", 1, fixture.panel().string())).result, 0);
    // Changes the kit but does not mention the panel. The failure therefore comes from the path
    // kept by the call before, since no panel is allowed with this kit.
    const auto run = runKestrel({"spatial", "import", fixture.csv().string(), "--kittype", "cytoprofiling"});
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.err.rfind("Error: TCA Manifest file only applies for Direct In Sample Sequencing kit type\n", 0), 0u)
        << run.err;
    // Clears the kept panel path and output path so that they do not reach a later test in this
    // process. The result is ignored because an empty output path makes the call fail.
    runKestrel({"spatial", "import", fixture.csv().string(), "--panelJsonFile", "", "--output", ""});
}

TEST(ImportCommandTest, DebugLevelPrintsIssuesAndProgress) {
    ImportFixture fixture;
    writeFile(fixture.csv(), "[Wells]\nWellLocation,WellLabel\nA1,L\n");
    // Two wells against a manifest with one, which guarantees a warning and therefore an issues
    // file to report.
    std::vector<std::string> words = fixture.words("cytoprofiling", 2);
    // Overrides the quiet level already in the list, and in capitals, so the level name must be
    // accepted regardless of case.
    words.insert(words.end(), {"--logLevel", "DEBUG"});
    const auto run = runKestrel(words);
    EXPECT_EQ(run.result, 0);
    // The whole output is compared, which fixes the order: first the warnings, then the issues
    // file, the manifest and the closing line.
    EXPECT_EQ(run.out, "warnings processing file: \n \n"
                       "warning on line(s) [], The number of wells (1) specified in the spatial run manifest is fewer "
                       "than the number of wells specified in the well layout (2)\n"
                       "\n\n"
                       "warnings/error file created: " +
                           fixture.issues().string() +
                           "\n"
                           "output file created: " +
                           fixture.json().string() +
                           "\n"
                           "file successfully processed\n");

    // Appended after DEBUG, so this level wins in turn. At the error level the warning text and
    // the progress lines disappear, but the path of the issues file is still printed.
    words.insert(words.end(), {"--logLevel", "error", "--file=false"});
    // The first run wrote this file; without removing it the last check would find the old
    // manifest.
    std::filesystem::remove(fixture.json());
    const auto quietish = runKestrel(words);
    EXPECT_EQ(quietish.result, 0);
    EXPECT_EQ(quietish.out, "warnings/error file created: " + fixture.issues().string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(fixture.json())) << "--file=false writes no manifest";
}

} // namespace
