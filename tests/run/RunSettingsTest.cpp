/*
 * Checks how RunSettings narrows a generated run to the tiles and batches the command line asks
 * for, which errors it raises when nothing is left or a tool is absent, and how it loads its
 * manifests. Tests go through the fixture: SetUp generates the run, settings() reads its records
 * once and builds new options, a new workspace and a new RunSettings on each call, and failure()
 * turns an exception on that path into its message. A test that edits the run must do so before
 * the first settings() or failure() call, because the records are cached from then on.
 */
#include "run/RunSettings.h"

#include "app/OptionsParser.h"
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_manifest.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/haldenfiles/spacer_manifest.h"
#include "run/FilesystemManager.h"
#include "tests/run/workspace_fixtures.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <regex>

using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// Adds an OPS batch D01 (a DISS batch with one cell-assigned target site).
constexpr const char* ADD_OPS_BATCH = R"(
p = run / 'RunParameters.json'
d = json.loads(p.read_text())
d['Batches'].append({'Name': 'D01', 'Type': 'DirectInSampleSequencingBatch', 'Cycles': 20})
p.write_text(json.dumps(d))
p = run / 'Panel.json'
d = json.loads(p.read_text())
d['DISSPrimerTubes'] = [{'BatchName': 'D01', 'AssayType': 'SpecializedTargeted', 'FastqMask': 'Y20',
                         'DISSTargets': [{'TargetSiteName': 'SITE1', 'TargetMask': 'Y20', 'CellAssignment': True}]}]
p.write_text(json.dumps(d))
)";

// Run records of a generated run with two wells of two tiles.
class RunSettingsTest : public ::testing::Test {
protected:
    // Declared first because run and output are built from it while the members are initialised in
    // order.
    TempDir root;
    fs::path run = root / "run";
    fs::path output = root / "out";
    ScopedEnvironment environment;
    // Null until readRecords() has run; settings() takes the null as the sign that the records are
    // still to be read.
    std::shared_ptr<const lumora::SpatialRunParameters> runParameters;
    std::shared_ptr<const lumora::Panel> panel;

    void SetUp() override {
        environment.set("TMPDIR", root.path().string());
        makeSampleRun(run, {"--wells", "2", "--tiles-per-well", "2"});
    }

    void readRecords() {
        runParameters = std::make_shared<const lumora::SpatialRunParameters>(run);
        panel = std::make_shared<const lumora::Panel>(run, runParameters);
    }

    // Puts -o and the output directory in front of the words and the run directory behind them, so
    // {"-w", "a2"} is parsed as -o, output, -w, a2, run.
    std::shared_ptr<RunSettings> settings(std::vector<std::string> words) {
        if (!runParameters) {
            readRecords();
        }
        words.insert(words.begin(), {"-o", output.string()});
        words.push_back(run.string());
        auto options = parseOptions(words);
        auto workspace = std::make_shared<FilesystemManager>(options);
        return std::make_shared<RunSettings>(panel, runParameters, options, workspace);
    }

    // Parsing and workspace creation happen inside the try block too, so callers compare the exact
    // message to know which step failed. Without an exception the test is marked as failed and the
    // empty result spoils the comparison as well.
    std::string failure(const std::vector<std::string>& words) {
        try {
            settings(words);
        } catch (const std::exception& error) {
            return error.what();
        }
        ADD_FAILURE() << "expected a failure";
        return "";
    }
};

} // namespace

TEST_F(RunSettingsTest, WithoutFiltersEverythingIsKept) {
    const auto s = settings({});
    EXPECT_EQ(s->tiles, (Names{"L1R02C02S1", "L1R02C03S1", "L1R02C06S1", "L1R02C07S1"}));
    EXPECT_EQ(s->barcodingBatches, (Names{"B01"}));
    EXPECT_EQ(s->imagingBatches, (Names{"I01"}));
    EXPECT_EQ(s->allBatches, (Names{"B01", "I01"}));
    EXPECT_TRUE(s->opsBatches.empty());
    EXPECT_FALSE(s->hasOpsBatches);
    EXPECT_EQ(s->cellprofilerExecutable, fs::path("cellprofiler"));
    EXPECT_TRUE(std::regex_match(s->analysisId, std::regex("qln\\.[0-9a-f]{32}"))) << s->analysisId;
    // The same input gives another id each time, so the id cannot serve to recognise equal
    // settings.
    EXPECT_NE(settings({})->analysisId, s->analysisId);
    EXPECT_EQ(settings({"-c", "/opt/cp/bin/cellprofiler"})->cellprofilerExecutable,
              fs::path("/opt/cp/bin/cellprofiler"));
}

TEST_F(RunSettingsTest, TileWellAndBatchFilters) {
    struct Case {
        std::vector<std::string> words;
        Names tiles;
        Names barcoding;
        Names imaging;
    };
    // A tile filter is a regular expression, a well name matches in either case, and tile and well
    // filters must both hold: .*C0[37]S1 finds C03 and C07, and A2 leaves C07. The unknown batch
    // zz does no harm as long as another name matches.
    const std::vector<Case> cases = {
        {{"-t", "L1R02C0[23]S1"}, {"L1R02C02S1", "L1R02C03S1"}, {"B01"}, {"I01"}},
        {{"-w", "a2"}, {"L1R02C06S1", "L1R02C07S1"}, {"B01"}, {"I01"}},
        {{"-t", ".*C0[37]S1", "-w", "A2"}, {"L1R02C07S1"}, {"B01"}, {"I01"}},
        {{"-b", "i01,zz"}, {"L1R02C02S1", "L1R02C03S1", "L1R02C06S1", "L1R02C07S1"}, {}, {"I01"}},
    };
    for (const auto& c : cases) {
        const auto s = settings(c.words);
        EXPECT_EQ(s->tiles, c.tiles) << ::testing::PrintToString(c.words);
        EXPECT_EQ(s->barcodingBatches, c.barcoding) << ::testing::PrintToString(c.words);
        EXPECT_EQ(s->imagingBatches, c.imaging) << ::testing::PrintToString(c.words);
    }
}

TEST_F(RunSettingsTest, FiltersThatLeaveNothing) {
    // L1R02C0 begins every tile name yet keeps none, so a pattern has to match the whole name. In
    // the third row each filter alone would keep tiles, but C02 does not lie in A2. Batch names
    // are reported in upper case and sorted, so X9,b7 becomes B7, X9.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-t", "L1R02C0"}, "0 tiles remaining after applying tile filter L1R02C0"},
        {{"-w", "B5"}, "0 tiles remaining after applying tile and well filters"},
        {{"-t", "L1R02C02S1", "-w", "A2"}, "0 tiles remaining after applying tile and well filters"},
        {{"-b", "X9,b7"}, "No batches match the filter {\"B7\", \"X9\"}"},
    };
    for (const auto& [words, message] : cases) {
        EXPECT_EQ(failure(words), message);
    }
}

TEST_F(RunSettingsTest, OpsBatchesNeedTheirTools) {
    // Has to come before the first failure() call, which reads and caches the records.
    editRun(run, ADD_OPS_BATCH);
    const std::string present = "/bin/true";
    const std::string missing = (root / "no-such-tool").string();
    // Each call supplies one tool more than the call before, which shows the order of the checks.
    // They stop at the first tool missing: the second call lacks samtools and bowtie, and samtools
    // alone is reported.
    EXPECT_EQ(failure({"--plinth", missing}),
              "For run with OPS batch(es) plinth must exist in the PATH or be specified with --plinth");
    EXPECT_EQ(failure({"--plinth", present, "--samtools", missing, "--bowtie", missing}),
              "For run with OPS batch(es) samtools must exist in the PATH or be specified with --samtools");
    EXPECT_EQ(failure({"--plinth", present, "--samtools", present, "--bowtie", missing}),
              "For run with OPS batch(es) bowtie must exist in the PATH or be specified with --bowtie");
    EXPECT_EQ(failure({"--plinth", present, "--samtools", present, "--bowtie", present, "--bowtie-build", missing}),
              "For run with OPS batch(es) bowtie-build must exist in the PATH or be specified with --bowtie-build");

    const auto s = settings({"--plinth", present});
    EXPECT_TRUE(s->hasOpsBatches);
    EXPECT_EQ(s->opsBatches, (Names{"D01"}));
    // D01 is listed in opsBatches instead; allBatches joins the barcoding and imaging batches.
    EXPECT_EQ(s->allBatches, (Names{"B01", "I01"}));

    // Only the OPS batch: the other lists are empty, and that is no failure.
    const auto onlyOps = settings({"--plinth", present, "-b", "d01"});
    EXPECT_TRUE(onlyOps->barcodingBatches.empty());
    EXPECT_TRUE(onlyOps->allBatches.empty());
    EXPECT_EQ(onlyOps->opsBatches, (Names{"D01"}));

    // Without the OPS batch no tool is checked and no assignment manifest is read.
    const auto withoutOps = settings({"--plinth", missing, "-b", "B01"});
    EXPECT_FALSE(withoutOps->hasOpsBatches);
    // Has to return quietly although no output directory was prepared.
    withoutOps->loadTCAManifest();
    EXPECT_EQ(withoutOps->spacerManifest, nullptr);
}

TEST_F(RunSettingsTest, LoadsTheRunManifestFromTheOutput) {
    const auto s = settings({});
    // Old output is cleared before the directory is made, and the config files are in place before
    // the manifest is loaded.
    s->filesystem->removeExistingOutput();
    s->filesystem->initOutputDirectory();
    s->filesystem->downloadConfigFiles();
    s->filesystem->copyConfigFilesToOutputDir();
    s->loadRunManifest();
    ASSERT_NE(s->runManifest, nullptr);
    EXPECT_EQ(s->runManifest->location2Label.at("A2"), "Sample_A2");
}

TEST_F(RunSettingsTest, FailedAssignmentManifestConversionEndsTheRun) {
    editRun(run, ADD_OPS_BATCH);
    // Written before the copy step, which brings it to the output path that the message names.
    writeFile(run / "TargetCellAssignmentManifest.csv", "not a manifest\n");
    const auto s = settings({"--plinth", "/bin/true"});
    s->filesystem->removeExistingOutput();
    s->filesystem->initOutputDirectory();
    s->filesystem->copyConfigFilesToOutputDir();
    try {
        s->loadTCAManifest();
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Unknown failure occurred while parsing CSV target cell assignment manifest " +
                      (output / "TargetCellAssignmentManifest.csv").string());
    }
    EXPECT_EQ(s->spacerManifest, nullptr);
}
