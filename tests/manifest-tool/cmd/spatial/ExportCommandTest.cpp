/*
 * Runs the spatial export command on small JSON manifests written to a temporary directory and
 * checks the CSV, the file mode and the error texts. One case feeds the export back into import to
 * record that the two formats do not match. Log level and output path persist between calls, so
 * the cases name them or, in the last test, leave them out to show the persistence.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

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

// The beginning of the usage text that follows an error on err. The option list after it is left
// out of the comparison.
const std::string USAGE_START = "Usage:\n  kestrel spatial export [file name] [flags]\n";

// Each test gets a fresh directory, and the two path methods only build names in it, so a file
// exists only after a test or the command has written it.
class ExportCommandTest : public testing::Test {
protected:
    std::string json() const { return (dir / "RunManifest.json").string(); }
    std::string csv() const { return (dir / "Exported.csv").string(); }

    // The level and output are given every time: both persist between calls.
    quillon::test::KestrelRun exportTo(const std::string& input, const std::string& output) const {
        return runKestrel({"spatial", "export", input, "--output", output, "--logLevel", "debug"});
    }

    TempDir dir;
};

TEST_F(ExportCommandTest, WritesTheSectionedCsv) {
    writeFile(json(), R"({"Wells": [{"WellLocation": "A1", "WellLabel": "L", "CellType": ["HELA", "PC3"],)"
                      R"( "CellDiameter": 20, "CustomMetadata": {"donor": "abc"}}],)"
                      R"( "RunValues": {"ExternalId": "xyz"}})");
    // The old file is far longer than the export, so any leftover x would show that it was not
    // truncated.
    writeFile(csv(), std::string(3000, 'x'));
    const auto run = exportTo(json(), csv());
    EXPECT_EQ(run.result, 0) << run.err;
    EXPECT_EQ(run.out, "output file created: " + csv() + "\n");
    EXPECT_EQ(run.err, "");
    // Cell types are joined with a plus, the diameter 20 is written as 2.0e+01, and the metadata
    // key donor becomes a column header with its value below. Rows are padded to six cells.
    EXPECT_EQ(readFile(csv()), "[RunValues],,,,,\n"
                               "KeyName,Value,,,,\n"
                               "ExternalId,xyz,,,,\n"
                               "[Samples],,,,,\n"
                               "WellLocation,WellLabel,CellType,CellDiameter,donor,\n"
                               "A1,L,HELA+PC3,2.0e+01,abc,\n");
    struct stat info {};
    ASSERT_EQ(::stat(csv().c_str(), &info), 0);
    // The mask can be read only by setting it, so it is set to 0 for a moment and put back by the
    // next call. With a mask of 077, for example, the expected mode is 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask);

    // The import does not read "[Samples]" as a wells section: the exported
    // well rows come back as run value rows.
    const std::string imported = (dir / "Imported.json").string();
    const auto back = runKestrel({"spatial", "import", csv(), "--output", imported, "--errorFile",
                                  (dir / "errors.json").string(), "--logLevel", "quiet", "--runParamsFile", "",
                                  "--kittype", "cytoprofiling", "--panelJsonFile", "", "--wells", "1"});
    // The import writes its error file although it fails, and the reason is looked up there
    // because the quiet level keeps it off out.
    EXPECT_EQ(back.result, -1);
    EXPECT_NE(readFile(dir / "errors.json").find("RunValues KeyName ([Samples]) is not valid"), std::string::npos)
        << readFile(dir / "errors.json");
}

TEST_F(ExportCommandTest, Failures) {
    // The content is valid JSON, so only the extension can be the cause of the refusal.
    writeFile(dir / "Manifest.csv", "{}");
    writeFile(dir / "Syntax.json", "{\n  \"Wells\": [\n    {\"WellLocation\" \"A1\"}\n  ]\n}");
    writeFile(json(), "{}");
    const struct {
        const char* name;
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {"not a JSON file name",
         {"spatial", "export", (dir / "Manifest.csv").string(), "-o", csv()},
         "error reading input file: error on line(s) [], Invalid file type (.csv). The file type must be JSON."},
        {"syntax error on line 3",
         {"spatial", "export", (dir / "Syntax.json").string(), "-o", csv()},
         "error reading input file: error on line(s) [3], syntax error in json file, at line (3), char (21), cause: "
         "invalid character '\"' after object key"},
        {"missing input",
         {"spatial", "export", (dir / "None.json").string(), "-o", csv()},
         "error reading input file: error on line(s) [], Error reading file: " + (dir / "None.json").string() +
             ", error open " + (dir / "None.json").string() + ": no such file or directory"},
        {"no output name",
         {"spatial", "export", json(), "--output", ""},
         "Cannot create manifest file: open : no such file or directory"},
        {"output over the input",
         {"spatial", "export", json(), "--output", " " + json() + " "},
         "input and output file can't be the same"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = c.words;
        // At debug the error is also printed on out, so each message is looked for in both
        // streams.
        words.insert(words.end(), {"--logLevel", "debug"});
        const auto run = runKestrel(words);
        EXPECT_EQ(run.result, -1);
        EXPECT_NE(run.out.find(c.message + "\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.err.rfind("Error: " + c.message + "\n" + USAGE_START, 0), 0u) << run.err;
    }
    // The first three rows name this path as output but fail while reading the input, before the
    // output is created.
    EXPECT_FALSE(std::filesystem::exists(csv()));
    // The row that named the input as output, padded with blanks, must leave the input as it was.
    EXPECT_EQ(readFile(json()), "{}");

    const auto noFile = runKestrel({"spatial", "export"});
    EXPECT_EQ(noFile.result, -1);
    EXPECT_EQ(noFile.err.rfind("Error: accepts 1 arg(s), received 0\n" + USAGE_START, 0), 0u) << noFile.err;
}

TEST_F(ExportCommandTest, LevelAndOutputPersist) {
    writeFile(json(), R"({"Wells": [], "RunValues": {}})");
    ASSERT_EQ(exportTo(json(), csv()).result, 0);
    // The file is removed before each further export, so finding it again proves that the call
    // wrote it.
    std::filesystem::remove(csv());
    // Neither given: the quiet level and the output path of this call carry on.
    ASSERT_EQ(runKestrel({"spatial", "export", json(), "-l", "quiet", "-o", csv()}).result, 0);
    std::filesystem::remove(csv());
    // Silence on out shows that quiet was kept, and the file at the old path shows that the output
    // name was kept.
    const auto run = runKestrel({"spa", "export", json()});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, "");
    // Without wells both section headers are still written. There is no metadata key to name the
    // fifth column, so it stays empty and the row keeps its six cells.
    EXPECT_EQ(readFile(csv()), "[RunValues],,,,,\nKeyName,Value,,,,\n[Samples],,,,,\n"
                               "WellLocation,WellLabel,CellType,CellDiameter,,\n");
    // Puts the level back to debug for whatever runs next in this process.
    runKestrel({"spatial", "export", json(), "-l", "debug", "-o", csv()});
}

} // namespace
