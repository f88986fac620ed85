/*
 * Runs FilesystemManager against real temporary directories and checks the files, flags, log lines
 * and error messages it leaves. Building a manager from command words already decides what is
 * remote and where each directory lies. The tests then call its steps in order: clear old output,
 * create the output tree, fetch configuration, copy it to the output, and after that convert
 * manifests, download run data, copy masks or upload. Each test has its own root and TMPDIR, so
 * whatever remains after a manager is destroyed can be seen. Remote cases use an rclone remote of
 * type local or a test S3 server.
 */
#include "run/FilesystemManager.h"

#include "app/OptionsParser.h"
#include "common/haldenfiles/bases_archive_manager.h"
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_manifest.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/remote/remote_analysis.h"
#include "tests/run/workspace_fixtures.h"
#include "tests/support/s3_test_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <set>

using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

// The name becomes part of an environment variable name in SetUp. rclone looks such variables up
// in upper case, so this has to stay upper case.
constexpr const char* LOCAL_REMOTE = "QLOCAL";

// Each test gets its own system temporary directory, so that what the
// workspace leaves behind can be seen, and a remote of type local defined
// only in the environment.
class WorkspaceTest : public ::testing::Test {
protected:
    // Declared first because the three paths below are initialised from it, in order of
    // declaration. It is also destroyed last, after the other members.
    TempDir root;
    fs::path systemTmp = root / "tmp";
    fs::path run = root / "run";
    fs::path output = root / "out";
    ScopedEnvironment environment;

    void SetUp() override {
        fs::create_directories(systemTmp);
        // Has to be set before a manager is built, because the manager places its tmpDirectory
        // under it. DecidesWhatIsRemote checks that the parent of that directory is systemTmp.
        environment.set("TMPDIR", systemTmp.string());
        environment.set(std::string("RCLONE_CONFIG_") + LOCAL_REMOTE + "_TYPE", std::string("local"));
        // An empty configuration file keeps remotes from the user's own rclone configuration out
        // of the tests, so a name such as NOSUCHREMOTE stays undefined on every machine.
        environment.set("RCLONE_CONFIG", std::string("/dev/null"));
        // One attempt is enough here: several tests expect a copy to fail, and rclone's default
        // retries would only make them slower.
        environment.set("RCLONE_RETRIES", std::string("1"));
        environment.set("RCLONE_LOW_LEVEL_RETRIES", std::string("1"));
    }

    std::shared_ptr<FilesystemManager> workspace(
        const std::vector<std::string>& words,
        size_t perTileDownloadLimit = FilesystemManager::DEFAULT_PER_TILE_DOWNLOAD_LIMIT) {
        // The manager's temporary directory lasts as long as this shared pointer. Tests that look
        // at what remains therefore hold it in an inner block or a loop body and check after that
        // scope ends.
        return std::make_shared<FilesystemManager>(parseOptions(words), perTileDownloadLimit);
    }

    // Stages configuration as the driver does, up to the run records.
    void stage(FilesystemManager& fsm) {
        // Clearing has to come first: Panel.json, RunParameters.json and the manifests are among
        // the files it deletes, so a later call would remove what the copy step has just placed.
        // The output tree has to exist before that copy, and the copy needs the downloads to be
        // finished.
        fsm.removeExistingOutput();
        fsm.initOutputDirectory();
        fsm.downloadConfigFiles();
        fsm.copyConfigFilesToOutputDir();
    }
};

// Returns the text of the exception so that a caller can compare all of it or just a part. When
// nothing is thrown, the failure is recorded without ending the test, and the empty string makes
// the caller's comparison fail as well. An exception not derived from std::exception passes
// through.
std::string expectMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    ADD_FAILURE() << "expected a failure";
    return "";
}

} // namespace

TEST_F(WorkspaceTest, DecidesWhatIsRemote) {
    struct Case {
        std::vector<std::string> words;
        bool inputRemote, segmentationRemote, outputRemote, panel, runManifest, tcaManifest;
        std::string remoteInput, remoteSegmentation, remoteOutput;
        std::string segmentation; // relative to the temporary directory when it starts with "tmp:"
    };
    const std::string r = run.string();
    const std::vector<Case> cases = {
        {{"-o", "/o", r}, false, false, false, false, false, false, "", "", "", r + "/CellSegmentation"},
        {{"-o", "/o", "s3://b/run//"},
         true,
         true,
         false,
         true,
         true,
         true,
         "s3://b/run",
         "s3://b/run/CellSegmentation",
         "",
         "tmp:Input/CellSegmentation"},
        {{"-o", "/o", "-p", "/p/Panel.json", "-S", "/seg", "gs://b/run"},
         true,
         false,
         false,
         false,
         true,
         true,
         "gs://b/run",
         "",
         "",
         "/seg"},
        {{"-o", "/o", "-i", "rem", "-p", "/local/looking.json", "-S", "/seg/", "runs/r1"},
         true,
         true,
         false,
         true,
         true,
         true,
         "runs/r1",
         "/seg",
         "",
         "tmp:Input/CellSegmentation"},
        {{"-o", "s3://out/x/", r},
         false,
         false,
         true,
         false,
         false,
         false,
         "",
         "",
         "s3://out/x",
         r + "/CellSegmentation"},
        {{"-o", "results", "-r", "rem", "-R", "gs://m/RunManifest.json", r},
         false,
         false,
         true,
         false,
         true,
         false,
         "",
         "",
         "results",
         r + "/CellSegmentation"},
        {{"-o", "/o", "-S", "gs://b/seg/", r},
         false,
         true,
         false,
         false,
         false,
         false,
         "",
         "gs://b/seg",
         "",
         "tmp:Input/CellSegmentation"},
    };
    for (const auto& c : cases) {
        const auto fsm = workspace(c.words);
        const std::string description = ::testing::PrintToString(c.words);
        EXPECT_EQ(fsm->inputIsRemote, c.inputRemote) << description;
        EXPECT_EQ(fsm->segmentationIsRemote, c.segmentationRemote) << description;
        EXPECT_EQ(fsm->outputIsRemote, c.outputRemote) << description;
        EXPECT_EQ(fsm->downloadPanel, c.panel) << description;
        EXPECT_EQ(fsm->downloadRunManifest, c.runManifest) << description;
        EXPECT_EQ(fsm->downloadTcaManifest, c.tcaManifest) << description;
        EXPECT_EQ(fsm->remoteInputDirectory.string(), c.remoteInput) << description;
        EXPECT_EQ(fsm->remoteSegmentationDirectory.string(), c.remoteSegmentation) << description;
        EXPECT_EQ(fsm->remoteOutputDirectory.string(), c.remoteOutput) << description;
        // One remote part is enough to need the remote helper. In the last row only the
        // segmentation is remote, and remoteAnalysis has to exist all the same.
        const bool anything =
            c.inputRemote || c.segmentationRemote || c.outputRemote || c.panel || c.runManifest || c.tcaManifest;
        EXPECT_EQ(fsm->remoteAnalysis != nullptr, anything) << description;
        // The name of the temporary directory is not known until the manager exists, so the table
        // marks such paths with a prefix of four characters. "tmp:Input/CellSegmentation" becomes
        // tmpDirectory / "Input/CellSegmentation".
        const std::string expectedSegmentation = c.segmentation.rfind("tmp:", 0) == 0
                                                     ? (fsm->tmpDirectory / c.segmentation.substr(4)).string()
                                                     : c.segmentation;
        EXPECT_EQ(fsm->segmentationDirectory.string(), expectedSegmentation) << description;
        EXPECT_EQ(fsm->inputDirectory, c.inputRemote ? fsm->tmpDirectory / "Input" : fs::path(r)) << description;
        // words[1] is taken as the value of -o, so each row has to start with -o and its
        // directory.
        EXPECT_EQ(fsm->outputDirectory, c.outputRemote ? fsm->tmpDirectory / "Output" : fs::path(c.words[1]))
            << description;
        // The configuration directory is set only when at least one configuration file is
        // downloaded. The last row fetches masks alone and leaves it empty.
        EXPECT_EQ(fsm->configDirectory.empty(), !(c.panel || c.runManifest || c.tcaManifest)) << description;
        EXPECT_EQ(fsm->logFile, fsm->outputDirectory / "Logs/Quillon.log");
        EXPECT_EQ(fsm->bowtieBuildLogDirectory, fsm->outputDirectory / "Logs/bowtie-build");
        EXPECT_EQ(fsm->tmpDirectory.parent_path(), systemTmp);
        EXPECT_EQ(fsm->tmpDirectory.filename().string().rfind("quillon_", 0), 0u);
    }
    // Each manager went out of scope at the end of its loop pass, so its temporary directory must
    // be gone by now.
    EXPECT_TRUE(fs::is_empty(systemTmp));
}

// The extension is compared without regard to case, so manifest.CSV counts as CSV. With no -M the
// target cell assignment flag starts as true; it is a first assumption that staging can still
// change, as RemoteRunWithoutManifestCsvFallsBackToJson shows.
TEST_F(WorkspaceTest, CustomManifestExtensionDecidesItsForm) {
    EXPECT_FALSE(workspace({"-o", "/o", "-R", "/m/manifest.json", run.string()})->runManifestIsCsv);
    EXPECT_TRUE(workspace({"-o", "/o", "-R", "/m/manifest.CSV", run.string()})->runManifestIsCsv);
    EXPECT_FALSE(workspace({"-o", "/o", "-M", "/m/tca.json", run.string()})->tcaManifestIsCsv);
    EXPECT_TRUE(workspace({"-o", "/o", run.string()})->tcaManifestIsCsv);
}

TEST_F(WorkspaceTest, RemovesExactlyTheEarlierOutputs) {
    // Entries with a slash stand for output directories that are emptied, the others for single
    // files at the top level. Both forms of each manifest are listed, because an earlier run may
    // have left the form that the new run does not write.
    const std::vector<std::string> removed = {"Logs/Quillon.log",
                                              "Wells/WellA1/x",
                                              "visualization/v",
                                              "CellSegmentation/WellA1/T_Cell.tif",
                                              "multiqc_data/d",
                                              "Panel.json",
                                              "RunParameters.json",
                                              "RunManifest.json",
                                              "RunManifest.csv",
                                              "TargetCellAssignmentManifest.json",
                                              "TargetCellAssignmentManifest.csv",
                                              "RunStats.json",
                                              "RawCellStats.csv",
                                              "RawCellStats.parquet",
                                              "AverageNormTileStats.csv",
                                              "AverageNormWellStats.csv",
                                              "Versions.json",
                                              "TargetCounts.json",
                                              "AntibodyScreenKitReport.csv",
                                              "multiqc_report.html"};
    for (const auto& file : removed) {
        writeFile(output / file, "old");
    }
    writeFile(output / "notes.txt", "mine");
    // This has the name of an output but lies in a directory that is not an output, so it has to
    // survive: the place counts, not just the file name.
    writeFile(output / "Other/RunStats.json", "mine");
    fs::create_directories(run);
    workspace({"-o", output.string(), run.string()})->removeExistingOutput();
    EXPECT_EQ(filesUnder(output), (std::set<std::string>{"notes.txt", "Other/RunStats.json"}));
    // An output directory that does not exist yet is the normal first run, and clearing it has to
    // do nothing instead of failing.
    EXPECT_NO_THROW(workspace({"-o", (root / "absent").string(), run.string()})->removeExistingOutput());
}

// What a run killed before its commits leaves: hidden temporary files beside
// the outputs. Only names of exactly that form go.
TEST_F(WorkspaceTest, RemovesTheTemporaryFilesOfAnEndedRunAndNothingElse) {
    // The form is a dot, a name, a dot, digits, a dash, digits and .tmp, with nothing after it. In
    // ".RawCellStats.parquet.4242-13.tmp" the name is RawCellStats.parquet. "..4242-0.tmp" has no
    // name between its dots and stays, while ".notes.txt.1-0.tmp" goes although notes.txt is no
    // output: the form decides, not a list of known names.
    const std::vector<std::pair<std::string, bool>> cases = {
        {".RunStats.json.4242-0.tmp", true},
        {".RawCellStats.parquet.4242-13.tmp", true},
        {".RunManifest.json.77-2.tmp", true},
        {".notes.txt.1-0.tmp", true},
        {"RunStats.json.4242-0.tmp", false},
        {".RunStats.json.4242-0.tmp.bak", false},
        {".RunStats.json.4242.tmp", false},
        {".RunStats.json.4242-x.tmp", false},
        {".RunStats.json.4242-0.tmp~", false},
        {"..4242-0.tmp", false},
        {".hidden", false},
        {"notes.tmp", false},
    };
    fs::create_directories(run);
    std::set<std::string> kept;
    for (const auto& [name, removed] : cases) {
        writeFile(output / name, "partial");
        if (!removed) {
            kept.insert(name);
        }
    }
    // Of the right name but not a file the program stages.
    fs::create_directories(output / ".Wells.4242-1.tmp" / "inside");
    writeFile(output / ".Wells.4242-1.tmp" / "inside" / "table", "mine");
    kept.insert(".Wells.4242-1.tmp/inside/table");
    // The link points to a regular file, so a type check that follows links, as
    // fs::is_regular_file does, would take it for a staged file and delete it.
    fs::create_symlink(output / "notes.tmp", output / ".link.4242-3.tmp");
    // Below another directory: not where a run stages its outputs.
    writeFile(output / "Other" / ".RunStats.json.4242-0.tmp", "mine");
    kept.insert("Other/.RunStats.json.4242-0.tmp");
    workspace({"-o", output.string(), run.string()})->removeExistingOutput();
    EXPECT_EQ(filesUnder(output), kept);
    // The link is checked by itself because it is not in `kept`: the comparison above can hold
    // only if filesUnder leaves links out.
    EXPECT_TRUE(fs::is_symlink(output / ".link.4242-3.tmp"));
}

// A local run directory that is missing or a file fails as a run without
// run parameters does, and an output path that cannot be a directory is
// refused, before anything is created.
TEST_F(WorkspaceTest, UnusableRunAndOutputDirectoriesFailBeforeAnythingIsCreated) {
    writeFile(root / "file", "not a directory");
    const std::string noRunParameters = "Run parameters file not found. Expected location: ";
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // The first three rows have an unusable run directory, the last two an unusable output path:
    // once a file itself, once a path below a file. The word "sample" is a placeholder that the
    // loop replaces with the path of a complete run, so that only the output can be at fault in
    // those rows.
    const std::vector<Case> cases = {
        {{run.string()}, noRunParameters + (run / "RunParameters.json").string()},
        {{(root / "file").string()}, noRunParameters + (root / "file" / "RunParameters.json").string()},
        {{"-o", output.string(), (root / "file").string()},
         noRunParameters + (root / "file" / "RunParameters.json").string()},
        {{"-o", (root / "file").string(), "sample"},
         "Output directory " + (root / "file").string() + " is not a directory"},
        {{"-o", (root / "file" / "out").string(), "sample"},
         "Output directory " + (root / "file" / "out").string() + " is not a directory"},
    };
    makeSampleRun(root / "sample");
    // Directories as well as files: nothing may be created.
    const auto everything = [&] {
        std::set<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
            paths.insert(entry.path().string());
        }
        return paths;
    };
    // Taken after the sample run is made, so that any later difference comes from the managers.
    const auto before = everything();
    for (const auto& c : cases) {
        std::vector<std::string> words = c.words;
        if (words.back() == "sample") {
            words.back() = (root / "sample").string();
        }
        SCOPED_TRACE(words.back());
        const auto fsm = workspace(words);
        EXPECT_EQ(expectMessage([&] { fsm->removeExistingOutput(); }), c.message);
    }
    // The managers are gone here, so this also covers root/tmp: a temporary directory left by a
    // refused run would show up as an extra path.
    EXPECT_EQ(everything(), before);
    EXPECT_FALSE(fs::exists(run));
    EXPECT_EQ(quillon::test::readFile(root / "file"), "not a directory");
}

TEST_F(WorkspaceTest, RefusesToClearTheRunsOwnInputs) {
    makeSampleRun(run);
    // A second name for the same directory. Comparing path text would miss it, so the check has to
    // see through links, whichever of the two arguments uses the alias.
    fs::create_symlink(run, root / "alias");
    fs::create_directories(output);
    writeFile(output / "Panel.json", "custom panel");
    const auto before = filesUnder(run);
    // The last two rows use an output directory that differs from the run but contains an input
    // which clearing would delete: a custom Panel.json, and a CellSegmentation directory directly
    // under root, which is the output there.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-o", run.string(), run.string()}, "is the run directory"},
        {{"-o", (root / "alias").string(), run.string()}, "is the run directory"},
        {{"-o", run.string() + "/", (root / "alias").string()}, "is the run directory"},
        {{"-o", output.string(), "-p", (output / "Panel.json").string(), run.string()}, "holds the run input"},
        {{"-o", run.parent_path().string(), "-S", (root / "CellSegmentation").string(), run.string()},
         "holds the run input"},
    };
    fs::create_directories(root / "CellSegmentation");
    for (const auto& [words, expected] : cases) {
        const auto fsm = workspace(words);
        const std::string message = expectMessage([&] { fsm->removeExistingOutput(); });
        EXPECT_NE(message.find(expected), std::string::npos) << message;
    }
    // The refusal has to come before the first deletion. A check made halfway through would give
    // the same message but leave the run or the custom panel damaged.
    EXPECT_EQ(filesUnder(run), before);
    EXPECT_EQ(quillon::test::readFile(output / "Panel.json"), "custom panel");
    EXPECT_TRUE(fs::exists(root / "CellSegmentation"));
}

TEST_F(WorkspaceTest, OutputTreeAndOpsLogDirectories) {
    for (const bool visualizationOnly : {false, true}) {
        const fs::path out = root / (visualizationOnly ? "viz" : "full");
        std::vector<std::string> words = {"-o", out.string(), run.string()};
        if (visualizationOnly) {
            // -O takes no value, so it can stand in front without shifting the meaning of the
            // words after it. In this mode the Wells directory is not created, while Logs and
            // CellSegmentation are.
            words.insert(words.begin(), "-O");
        }
        const auto fsm = workspace(words);
        fsm->initOutputDirectory();
        EXPECT_TRUE(fs::is_directory(out / "Logs"));
        EXPECT_TRUE(fs::is_directory(out / "CellSegmentation"));
        EXPECT_EQ(fs::is_directory(out / "Wells"), !visualizationOnly);
        // These directories come from a separate call, to be made after initOutputDirectory, and
        // are the same in both modes. The run directory is not created in this test, so neither
        // call may depend on it.
        fsm->createOpsLogDirectories();
        for (const char* name : {"Logs/bowtie", "Logs/bowtie-build", "Logs/plinth"}) {
            EXPECT_TRUE(fs::is_directory(out / name)) << name;
        }
    }
}

TEST_F(WorkspaceTest, CopiesConfigurationAndSettlesManifestForms) {
    makeSampleRun(run);
    // The sample run already has RunManifest.json, so both forms are present now. The CSV has to
    // win, and the JSON must not be copied, or the output would hold two manifests that can
    // disagree.
    writeFile(run / "RunManifest.csv", "csv");
    {
        const auto fsm = workspace({"-o", output.string(), run.string()});
        LogCapture log;
        stage(*fsm);
        EXPECT_TRUE(fsm->runManifestIsCsv);
        EXPECT_TRUE(logged(
            log, "[debug]: Missing both TargetCellAssignmentManifest.csv and TargetCellAssignmentManifest.json"));
        EXPECT_EQ(filesUnder(output), (std::set<std::string>{"Panel.json", "RunParameters.json", "RunManifest.csv"}));
    }
    fs::remove(run / "RunManifest.csv");
    writeFile(root / "custom/manifest.json", "{\"Wells\": []}");
    writeFile(root / "custom/tca.csv", "tca");
    {
        // Custom files keep their form but not their name: custom/manifest.json arrives as
        // RunManifest.json and custom/tca.csv as TargetCellAssignmentManifest.csv, the names that
        // later steps read.
        const auto fsm = workspace({"-o", output.string(), "-R", (root / "custom/manifest.json").string(), "-M",
                                    (root / "custom/tca.csv").string(), run.string()});
        stage(*fsm);
        EXPECT_FALSE(fsm->runManifestIsCsv);
        EXPECT_TRUE(fsm->tcaManifestIsCsv);
        EXPECT_EQ(quillon::test::readFile(output / "RunManifest.json"), "{\"Wells\": []}");
        EXPECT_EQ(quillon::test::readFile(output / "TargetCellAssignmentManifest.csv"), "tca");
    }
}

TEST_F(WorkspaceTest, MissingConfigurationMessages) {
    makeSampleRun(run);
    const std::string out = output.string();
    struct Case {
        // Called after the sample run has been rebuilt, so it can delete a file without affecting
        // the next case.
        std::function<void()> breakRun;
        std::vector<std::string> extraWords;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[&] { fs::remove(run / "RunParameters.json"); },
         {},
         "Run parameters file not found. Expected location: " + (run / "RunParameters.json").string()},
        {[&] { fs::remove(run / "Panel.json"); },
         {},
         "Panel file not found. Expected location: " + (run / "Panel.json").string()},
        {[] {},
         {"-p", (root / "none.json").string()},
         "Panel file not found. Expected location: " + (root / "none.json").string()},
        {[&] { fs::remove(run / "RunManifest.json"); },
         {},
         "Unless a custom manifest is specified, input directory must contain RunManifest.csv or RunManifest.json"},
        {[] {},
         {"-R", (root / "none.csv").string()},
         "Run manifest file not found. Expected location: " + (root / "none.csv").string()},
    };
    for (const auto& c : cases) {
        // Each case starts again from a whole run and no output, since an earlier case may have
        // deleted a file that this one needs. The damage is done last, and the run directory goes
        // at the end of the words, after the options.
        fs::remove_all(run);
        fs::remove_all(output);
        makeSampleRun(run);
        c.breakRun();
        std::vector<std::string> words = {"-o", out};
        words.insert(words.end(), c.extraWords.begin(), c.extraWords.end());
        words.push_back(run.string());
        const auto fsm = workspace(words);
        EXPECT_EQ(expectMessage([&] { stage(*fsm); }), c.message);
    }
    // A missing custom target cell assignment manifest is left to the OPS set-up.
    fs::remove_all(output);
    // The run can be used again without a rebuild because the last case broke nothing in it: its
    // fault was the -R path. Unlike a missing -p or -R file, a missing -M file gives a debug
    // message and staging goes on.
    const auto fsm = workspace({"-o", out, "-M", (root / "none.json").string(), run.string()});
    LogCapture log;
    EXPECT_NO_THROW(stage(*fsm));
    EXPECT_TRUE(logged(log, "[debug]: Target cell assignment manifest file not found. Expected location: " +
                                (root / "none.json").string()));
}

TEST_F(WorkspaceTest, FailedManifestConversionsCarryTheirMessages) {
    makeSampleRun(run);
    // With the JSON gone, the CSV is the only manifest, so staging marks the run manifest as CSV
    // and the export really converts.
    fs::remove(run / "RunManifest.json");
    writeFile(run / "RunManifest.csv", "[Settings]\n");
    writeFile(run / "TargetCellAssignmentManifest.csv", "x\n");
    // A well layout the manifest tool does not know fails the conversion
    // before any issue is collected.
    editRun(run, "p = run / 'RunParameters.json'\nd = json.loads(p.read_text())\nd['WellLayout'] = 'NoSuchLayout'\n"
                 "p.write_text(json.dumps(d))\n");
    const auto fsm = workspace({"-o", output.string(), run.string()});
    stage(*fsm);
    // Read from the output because that is where staging puts the configuration; the exports below
    // use the same copies.
    auto runParameters = std::make_shared<lumora::SpatialRunParameters>(output);
    auto panel = std::make_shared<const lumora::Panel>(output, runParameters);
    const fs::path csv = output / "RunManifest.csv";
    const fs::path runParametersFile = output / "RunParameters.json";
    const fs::path panelFile = output / "Panel.json";
    LogCapture log;
    // No issues file exists at this point, so all the export can report is that the conversion
    // failed, along with the path of the CSV.
    EXPECT_EQ(expectMessage([&] { fsm->exportRunManifestCsvToJson(panel, runParametersFile, panelFile); }),
              "Unknown failure occurred while parsing CSV run manifest " + csv.string());
    EXPECT_TRUE(logged(log, "[info]: Parsing run manifest CSV " + csv.string()));

    // When an issues file is there its errors are logged and named.
    const fs::path issues = output / "Logs/RunManifestErrors.json";
    // Planted by hand. The conversion still fails because of the layout and writes no issues of
    // its own, so the export finds this file, logs each error message and names the file in the
    // exception.
    writeFile(
        issues,
        R"({"Defaults": [], "Warnings": [], "Errors": [{"Type": "error", "Lines": [3], "Message": "Bad well B9"}]})");
    EXPECT_EQ(expectMessage([&] { fsm->exportRunManifestCsvToJson(panel, runParametersFile, panelFile); }),
              "Run manifest parser exited with nonzero return code -1, See details in " + issues.string());
    EXPECT_TRUE(logged(log, "[error]: Run manifest error: Bad well B9"));
    // An issues file that cannot be parsed must still end in an exception, so the failed
    // conversion is not passed over. The type and text are left open here.
    writeFile(issues, "not json");
    EXPECT_THROW(fsm->exportRunManifestCsvToJson(panel, runParametersFile, panelFile), std::exception);

    const fs::path tcaCsv = output / "TargetCellAssignmentManifest.csv";
    EXPECT_EQ(expectMessage([&] { fsm->exportTcaManifestCsvToJson(panelFile); }),
              "Unknown failure occurred while parsing CSV target cell assignment manifest " + tcaCsv.string());
    EXPECT_TRUE(logged(log, "[info]: Parsing target cell assignment manifest CSV " + tcaCsv.string()));
    // Holds just the Errors key and a message, which shows that the export can do without
    // Defaults, Warnings, Type and Lines.
    writeFile(output / "Logs/TargetCellAssignmentManifestErrors.json", R"({"Errors": [{"Message": "No spacer"}]})");
    EXPECT_EQ(expectMessage([&] { fsm->exportTcaManifestCsvToJson(panelFile); }),
              "Target cell assignment manifest parser exited with nonzero return code -1, See details in " +
                  (output / "Logs/TargetCellAssignmentManifestErrors.json").string());
    EXPECT_TRUE(logged(log, "[error]: Target cell assignment manifest error: No spacer"));
}

TEST_F(WorkspaceTest, JsonManifestsAreNeverConverted) {
    makeSampleRun(run);
    const auto fsm = workspace({"-o", output.string(), run.string()});
    stage(*fsm);
    auto runParameters = std::make_shared<lumora::SpatialRunParameters>(output);
    auto panel = std::make_shared<const lumora::Panel>(output, runParameters);
    // Set by hand because the flag starts as true without -M. Left so, the second export would try
    // to convert a CSV.
    fsm->tcaManifestIsCsv = false;
    LogCapture log;
    EXPECT_NO_THROW(fsm->exportRunManifestCsvToJson(panel, output / "RunParameters.json", output / "Panel.json"));
    EXPECT_NO_THROW(fsm->exportTcaManifestCsvToJson(output / "Panel.json"));
    // Each conversion logs a line starting with "Parsing" before it runs, so the absence of that
    // word shows that both exports returned early.
    EXPECT_FALSE(logged(log, "Parsing"));
}

TEST_F(WorkspaceTest, SegmentationCopiesSkipTilesThatFail) {
    makeSampleRun(run, {"--wells", "2"});
    const auto fsm = workspace({"-o", output.string(), run.string()});
    stage(*fsm);
    auto runParameters = std::make_shared<const lumora::SpatialRunParameters>(output);
    // Removed after staging, so that the copy meets a tile whose cell mask exists but whose
    // nuclear mask does not.
    fs::remove(run / "CellSegmentation/WellA2/L1R02C06S1_Nuclear.tif");
    LogCapture log;
    // The two failing tiles come first: an unknown name, then the incomplete tile. The good tile
    // can appear in the output only if the loop goes on after each failure.
    fsm->copySegmentationToOutputDir({"NOTATILE", "L1R02C06S1", "L1R02C02S1"}, runParameters);
    // The cell mask of the incomplete tile stays in the output, so a tile reported as failed can
    // still leave one file behind.
    EXPECT_EQ(filesUnder(output / "CellSegmentation"),
              (std::set<std::string>{"WellA1/L1R02C02S1_Cell.tif", "WellA1/L1R02C02S1_Nuclear.tif",
                                     "WellA2/L1R02C06S1_Cell.tif"}));
    EXPECT_TRUE(logged(log, "[debug]: Unable to copy segmentation files to output for tile NOTATILE. "));
    EXPECT_TRUE(logged(log, "[debug]: Unable to copy segmentation files to output for tile L1R02C06S1. "));
}

TEST_F(WorkspaceTest, ArchiveIndexNeedsTheBaseCallsDirectory) {
    makeSampleRun(run, {"--base-form", "zip"});
    const auto fsm = workspace({"-o", output.string(), run.string()});
    // Called without staging, since the index needs nothing but the base call archives of the run
    // directory.
    fsm->statBaseCallsArchives();
    ASSERT_NE(fsm->basesArchiveManager, nullptr);
    EXPECT_FALSE(fsm->basesArchiveManager->empty());
    fs::remove_all(run / "BaseCalling/BaseCalls");
    // The second call on the same manager has to look at the directory again and not answer from
    // the index it built before.
    EXPECT_EQ(expectMessage([&] { fsm->statBaseCallsArchives(); }),
              "BaseCalls directory missing " + (run / "BaseCalling/BaseCalls").string());
}

TEST_F(WorkspaceTest, RemoteRunWithoutManifestCsvFallsBackToJson) {
    makeSampleRun(run);
    // The remote is of type local, so the absolute path of the run means the same directory on the
    // remote as on disk. Downloads take the remote route without a server.
    const auto fsm = workspace({"-o", output.string(), "-i", LOCAL_REMOTE, run.string()});
    LogCapture log;
    stage(*fsm);
    EXPECT_FALSE(fsm->runManifestIsCsv);
    // The flag turns false although the run has no JSON form either, which is why the output below
    // holds no target cell assignment manifest. That absence is tolerated, as it is for a local
    // run.
    EXPECT_FALSE(fsm->tcaManifestIsCsv);
    EXPECT_TRUE(logged(log, "[warning]: Failed to download RunManifest.csv. Attempting to download RunManifest.json"));
    EXPECT_TRUE(logged(log, "[debug]: Failed to download TargetCellAssignmentManifest.csv. Attempting to download "
                            "TargetCellAssignmentManifest.json"));
    EXPECT_EQ(filesUnder(output), (std::set<std::string>{"Panel.json", "RunParameters.json", "RunManifest.json"}));
    EXPECT_EQ(quillon::test::readFile(output / "Panel.json"), quillon::test::readFile(run / "Panel.json"));

    const auto custom = workspace(
        {"-o", (root / "o2").string(), "-i", LOCAL_REMOTE, "-R", (run / "Missing.csv").string(), run.string()});
    // A custom remote file is copied directly: its failure ends the run.
    EXPECT_EQ(expectMessage([&] {
                  // Only the start of the message is compared, up to the destination: rfind with
                  // position 0 returns 0 just when the text begins with the prefix.
                  custom->downloadConfigFiles();
              }).rfind("Failed to copy " + (run / "Missing.csv").string() + " to ", 0),
              0u);
}

TEST_F(WorkspaceTest, PerTileModeDependsOnPatternAndTileCount) {
    makeSampleRun(run, {"--base-form", "gz", "--wells", "2", "--tiles-per-well", "2"});
    // A file of a requested tile in a directory that is downloaded. It must stay behind in both
    // modes, so it shows that the file type is filtered as well as the tile.
    writeFile(run / "CellSegmentation/WellA1/L1R02C02S1_cell_stats.csv", "x");
    const std::vector<std::string> tiles = {"L1R02C02S1", "L1R02C03S1"};
    struct Case {
        size_t limit;
        bool patternGiven;
        bool perTile;
    };
    // Per-tile download needs both a tile pattern and a tile count within the limit. Two tiles
    // with limit 2 qualify, two with limit 1 do not, and without a pattern the whole run is
    // fetched even though 2 is well below 32.
    for (const auto& c : std::vector<Case>{{2, true, true}, {1, true, false}, {32, false, false}}) {
        const auto fsm = workspace({"-o", output.string(), "-i", LOCAL_REMOTE, run.string()}, c.limit);
        fsm->downloadRemoteRun(tiles, c.patternGiven);
        const auto downloaded = filesUnder(fsm->inputDirectory);
        bool otherTiles = false;
        for (const auto& file : downloaded) {
            // This tile belongs to the second well and was not asked for, so finding it means that
            // the whole run was downloaded.
            otherTiles = otherTiles || file.find("L1R02C06S1") != std::string::npos;
            EXPECT_EQ(file.find("cell_stats"), std::string::npos) << file;
        }
        EXPECT_EQ(otherTiles, !c.perTile) << c.limit;
        EXPECT_TRUE(downloaded.count("BaseCalling/BaseCalls/L1R02C03S1Z01/B01_L1R02C03S1Z01_C001.bases.gz"));
        EXPECT_TRUE(downloaded.count("CellSegmentation/WellA1/L1R02C02S1_Cell.tif"));
        EXPECT_TRUE(downloaded.count("Projection/WellA1/I01_L1R02C02S1_PROT_01.tif"));
    }
}

TEST_F(WorkspaceTest, RemoteSegmentationOfALocalRunIsDownloaded) {
    S3TestServer server;
    makeSampleRun(run, {"--wells", "2"});
    server.createBucket("masks");
    server.rclone({"copy", (run / "CellSegmentation").string(), std::string(S3TestServer::REMOTE_NAME) + ":masks/set"});
    // Removed once they are in the bucket, so that the masks found later can only have come from
    // the download.
    fs::remove_all(run / "CellSegmentation");
    const auto fsm = workspace({"-o", output.string(), "-S", "s3://masks/set/", run.string()});
    ASSERT_TRUE(fsm->segmentationIsRemote);
    fsm->downloadRemoteRun({"L1R02C02S1"}, true);
    // The bucket also holds the masks of the second well. They are missing here because a pattern
    // was given and just one tile was requested.
    EXPECT_EQ(filesUnder(fsm->segmentationDirectory),
              (std::set<std::string>{"WellA1/L1R02C02S1_Cell.tif", "WellA1/L1R02C02S1_Nuclear.tif"}));
    // The run directory itself is local: nothing else is staged.
    EXPECT_EQ(filesUnder(fsm->tmpDirectory / "Input").size(), 2u);
}

TEST_F(WorkspaceTest, RemoteInAndOutLeavesNothingBehind) {
    makeSampleRun(run, {"--base-form", "zip"});
    // The space checks that the path reaches rclone as one argument.
    const fs::path remoteOut = root / "remote out";
    {
        const auto fsm = workspace({"-o", remoteOut.string(), "-r", LOCAL_REMOTE, "-i", LOCAL_REMOTE, run.string()});
        stage(*fsm);
        fsm->downloadRemoteRun({"L1R02C02S1"}, false);
        auto runParameters = std::make_shared<const lumora::SpatialRunParameters>(fsm->outputDirectory);
        fsm->copySegmentationToOutputDir({"L1R02C02S1"}, runParameters);
        fsm->statBaseCallsArchives();
        EXPECT_FALSE(fsm->basesArchiveManager->empty());
        // No logger writes to this file in the test, so it gets a line by hand to give
        // uploadLogFile something to send.
        writeFile(fsm->logFile, "log line\n");
        fsm->uploadRemoteOutput();
        fsm->uploadLogFile();
    }
    // Base calls and other inputs were downloaded too, but they lie under Input and must not reach
    // the remote output. The log file arrives through its own upload call.
    EXPECT_EQ(filesUnder(remoteOut),
              (std::set<std::string>{"Panel.json", "RunParameters.json", "RunManifest.json", "Logs/Quillon.log",
                                     "CellSegmentation/WellA1/L1R02C02S1_Cell.tif",
                                     "CellSegmentation/WellA1/L1R02C02S1_Nuclear.tif"}));
    // The block has ended and the manager is gone. After a successful upload its staged input and
    // output are both deleted.
    EXPECT_TRUE(fs::is_empty(systemTmp));
}

TEST_F(WorkspaceTest, FailedUploadKeepsTheStagedOutput) {
    makeSampleRun(run);
    fs::path kept;
    {
        const auto fsm = workspace({"-o", "out", "-r", "NOSUCHREMOTE", run.string()});
        stage(*fsm);
        // Saved because the manager, and outputDirectory with it, is gone when the files are
        // checked after the block.
        kept = fsm->outputDirectory;
        const std::string message = expectMessage([&] { fsm->uploadRemoteOutput(); });
        EXPECT_NE(message.find("kept in " + kept.string()), std::string::npos) << message;
    }
    // This is the exception to the usual clean-up: after a failed upload the staged output may be
    // the only copy of the results, so the destructor leaves it and the message tells the user
    // where it is.
    EXPECT_EQ(filesUnder(kept), (std::set<std::string>{"Panel.json", "RunParameters.json", "RunManifest.json"}));
    // The three files are those listed above, so no other staged file has survived.
    EXPECT_EQ(filesUnder(systemTmp).size(), 3u); // only the kept output
}

TEST_F(WorkspaceTest, RemoteRunThroughS3Paths) {
    S3TestServer server;
    makeSampleRun(run);
    server.createBucket("runs");
    server.rclone({"copy", run.string(), std::string(S3TestServer::REMOTE_NAME) + ":runs/r 1"});
    const auto fsm = workspace({"-o", output.string(), "s3://runs/r 1/"});
    stage(*fsm);
    fsm->downloadRemoteRun({"L1R02C02S1"}, true);
    EXPECT_EQ(quillon::test::readFile(output / "RunParameters.json"),
              quillon::test::readFile(run / "RunParameters.json"));
    std::set<std::string> expected;
    for (const auto& file : filesUnder(run)) {
        // Leaves out the truth files, which are not downloaded, and for now all JSON files. The
        // run has a single tile, so the per-tile download is expected to bring every other file.
        if (file.rfind("truth/", 0) != 0 && file.find(".json") == std::string::npos) {
            expected.insert(file);
        }
    }
    // Put back because the loop dropped it along with the other JSON files. It is the one JSON
    // file expected in inputDirectory.
    expected.insert("RunParameters.json");
    EXPECT_EQ(filesUnder(fsm->inputDirectory), expected);
}

TEST_F(WorkspaceTest, InjectionProbesFailCleanly) {
    makeSampleRun(run);
    const std::string marker = (root / "X").string();
    // Each string would create the marker file if a shell interpreted it: the first by ending a
    // command, the second by substitution, the third by closing a single quote before its
    // backticks.
    for (const std::string& hostile : {";touch " + marker, "$(touch " + marker + ")", "x' `touch " + marker + "` '"}) {
        // As a remote name the string makes the configuration download fail, and that has to
        // surface as an exception.
        const auto remoteName = workspace({"-o", output.string(), "-i", hostile, run.string()});
        EXPECT_THROW(remoteName->downloadConfigFiles(), std::runtime_error);
        const auto remoteTile = workspace({"-o", output.string(), "-i", LOCAL_REMOTE, run.string()});
        EXPECT_NO_THROW(remoteTile->downloadRemoteRun({hostile}, true)); // tolerant downloads only warn
        // Checked after both uses, as a remote name and as a tile name, so the marker shows
        // whether either one was interpreted by a shell.
        EXPECT_FALSE(fs::exists(marker)) << hostile;
    }
}

// Needs no workspace: the function is static and builds the words from its arguments, so the paths
// under /o do not have to exist.
TEST(RunManifestImportWordsTest, KitWordAndPanelOnlyForDiss) {
    using lumora::Panel;
    const std::vector<std::string> common = {"spatial",
                                             "import",
                                             "/o/RunManifest.csv",
                                             "--output",
                                             "/o/RunManifest.json",
                                             "--errorFile",
                                             "/o/Logs/RunManifestErrors.json",
                                             "--logLevel",
                                             "quiet",
                                             "--runParamsFile",
                                             "/o/RunParameters.json",
                                             "--kittype"};
    // An unknown kit falls back to the cytoprofiling word. Only diss adds the panel file, at the
    // very end, and since whole vectors are compared, the order of the words counts too.
    for (const auto& [kitType, word] :
         std::vector<std::pair<int, std::string>>{{Panel::KitTypeCytoprofiling, "cytoprofiling"},
                                                  {Panel::KitTypeAntibodyScreening, "antibodyscreen"},
                                                  {Panel::KitTypeDirectInSampleSequencing, "diss"},
                                                  {Panel::Unknown, "cytoprofiling"}}) {
        std::vector<std::string> expected = common;
        expected.push_back(word);
        if (word == "diss") {
            expected.insert(expected.end(), {"--panelJsonFile", "/o/Panel.json"});
        }
        EXPECT_EQ(FilesystemManager::runManifestImportWords(kitType, "/o/RunManifest.csv", "/o/RunManifest.json",
                                                            "/o/Logs/RunManifestErrors.json", "/o/RunParameters.json",
                                                            "/o/Panel.json"),
                  expected);
    }
}

TEST_F(WorkspaceTest, ConvertsACsvRunManifest) {
    makeSampleRun(run, {"--wells", "2"});
    fs::remove(run / "RunManifest.json");
    writeFile(run / "RunManifest.csv", "[Wells]\nWellLocation,WellLabel\nA1,First\nA2,Second\n");
    const auto fsm = workspace({"-o", output.string(), run.string()});
    stage(*fsm);
    auto runParameters = std::make_shared<lumora::SpatialRunParameters>(output);
    auto panel = std::make_shared<const lumora::Panel>(output, runParameters);
    fsm->exportRunManifestCsvToJson(panel, output / "RunParameters.json", output / "Panel.json");
    // Read back through the manifest class, which shows that the converted file can be loaded and
    // not just that it was written.
    const lumora::SpatialRunManifest manifest(output / "RunManifest.json");
    EXPECT_EQ(manifest.location2Label.at("A2"), "Second");

    // A well the layout does not have is an error issue: logged, and the run ends.
    writeFile(output / "RunManifest.csv", "[Wells]\nWellLocation,WellLabel\nA1,First\nZ9,Bad\n");
    // Left by the first conversion. Without this removal the last check could not tell whether the
    // failed conversion had written a manifest.
    fs::remove(output / "RunManifest.json");
    LogCapture log;
    const fs::path issues = output / "Logs/RunManifestErrors.json";
    // Here the import itself reports the bad well and writes the issues file, unlike the planted
    // one in FailedManifestConversionsCarryTheirMessages.
    EXPECT_EQ(expectMessage([&] {
                  fsm->exportRunManifestCsvToJson(panel, output / "RunParameters.json", output / "Panel.json");
              }),
              "Run manifest parser exited with nonzero return code -1, See details in " + issues.string());
    // Only the fixed start of the line is checked, because the rest is the wording of the manifest
    // tool.
    EXPECT_TRUE(logged(log, "[error]: Run manifest error: ")) << log.text();
    EXPECT_FALSE(fs::exists(output / "RunManifest.json"));
}
