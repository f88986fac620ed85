/*
 * Drives RemoteAnalysis through whole transfers and compares the files on both sides: run data
 * staged from a remote into a local input directory, and staged output uploaded to a remote. In
 * most tests the remote is an rclone remote of type local, so it is just another directory in the
 * same temporary tree. The archive tests that need byte ranges use an S3 server instead, because
 * the local backend ignores them. Destroying a RemoteAnalysis clears its staged directories, so
 * several tests give it an inner scope and inspect the disk afterwards.
 */
#include "common/haldenfiles/bases_archive_manager.h"
#include "common/remote/remote_analysis.h"
#include "common/utils/errors.h"
#include "tests/support/s3_test_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace lumora;
using quillon::test::filesUnder;
using quillon::test::readFile;
using quillon::test::runPython;
using quillon::test::S3TestServer;
using quillon::test::ScopedEnvironment;
using quillon::test::sourceDir;
using quillon::test::TempDir;
using quillon::test::writeFile;

namespace fs = std::filesystem;

namespace {

// Also part of the environment variable name in the fixture that defines this remote, so it has to
// be a valid piece of such a name.
constexpr const char* LOCAL_REMOTE = "QLOCAL";

void makeSampleRun(const fs::path& directory, const std::vector<std::string>& options) {
    std::vector<std::string> args = {(sourceDir() / "tools/make_sample_run.py").string(), directory.string(),
                                     "--preset", "tiny"};
    args.insert(args.end(), options.begin(), options.end());
    // Dropping the first argv entry makes the script see its own path as argv[0], and the run name
    // '__main__' triggers its main guard.
    const auto result =
        runPython("import runpy, sys; sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')", args);
    // A failed ASSERT leaves only this helper, not the calling test, and it requires the function
    // to return void.
    ASSERT_EQ(result.exitStatus, 0) << result.output;
}

// The members of a tile in the run's archives, extracted as loose files the
// way the per-tile download lays them out.
void extractTileMembers(const fs::path& basesDirectory, const std::string& tile, const fs::path& destination) {
    // Python's zipfile reads the archives independently of the C++ code under test, so the result
    // can serve as the expected content. Members are chosen by the tile name appearing anywhere in
    // their path, and that path is kept below the destination.
    const std::string script = R"(
import pathlib, sys, zipfile
src, tile, dst = pathlib.Path(sys.argv[1]), sys.argv[2], pathlib.Path(sys.argv[3])
for archive in sorted(src.glob('*.zip')):
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            if info.is_dir() or tile not in info.filename:
                continue
            target = dst / info.filename
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(z.read(info))
)";
    const auto result = runPython(script, {basesDirectory.string(), tile, destination.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
}

// A zip holding only a central directory and end record, for members whose
// recorded places are chosen by the test.
void writeCentralDirectoryOnly(const fs::path& path, const std::string& member, uint64_t headerOffset, uint32_t size) {
    // The directory starts at byte 0 and holds one stored (uncompressed) entry of 46 bytes plus
    // the name, followed by a 22-byte end record. No member data exists, whatever offset and size
    // claim. The offset is packed as 32 bits, so a larger one makes Python raise and the assertion
    // below fail.
    const std::string script = R"(
import struct, sys
path, name, offset, size = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3]), int(sys.argv[4])
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 0, 0, 0, 33, 0, size, size, len(name), 0, 0, 0, 0, 0, offset) + name
end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 1, 1, len(central), 0, 0)
open(path, 'wb').write(central + end)
)";
    fs::create_directories(path.parent_path());
    const auto result = runPython(script, {path.string(), member, std::to_string(headerOffset), std::to_string(size)});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
}

// Remote and local sides share one temporary root, with the local directories under scratch.
// Members are built in order of declaration, so root must stay first and scratch must come before
// the paths derived from it.
class RemoteAnalysisTest : public ::testing::Test {
protected:
    TempDir root;
    // One try instead of rclone's default repeats keeps the tests that expect failures short.
    ScopedEnvironment environment{{{std::string("RCLONE_CONFIG_") + LOCAL_REMOTE + "_TYPE", std::string("local")},
                                   {"RCLONE_CONFIG", std::string("/dev/null")},
                                   {"RCLONE_RETRIES", std::string("1")},
                                   {"RCLONE_LOW_LEVEL_RETRIES", std::string("1")}}};
    // The space in the name makes each transfer from here also check that the path stays one word.
    fs::path remoteRun = root / "remote run";
    fs::path scratch = root / "scratch";
    fs::path localRun = scratch / "Input";
    fs::path localOutput = scratch / "Output";
    fs::path config = scratch / "Config";

    void SetUp() override {
        fs::create_directories(localRun);
        fs::create_directories(localOutput);
        fs::create_directories(config);
    }

    std::unique_ptr<RemoteAnalysis> make(const fs::path& remoteAnalysis, const fs::path& remoteOutput,
                                         const std::string& inputRemote, const std::string& outputRemote,
                                         bool errorOnInvalid = true) {
        return std::make_unique<RemoteAnalysis>(localRun, localOutput, config, remoteAnalysis, remoteOutput, scratch,
                                                inputRemote, outputRemote, true, 4, errorOnInvalid, false);
    }
};

} // namespace

TEST(TileFilterArgsTest, OneIncludePerTileThenExcludeAll) {
    // The closing exclude is there even without tiles, so an empty selection copies nothing rather
    // than everything.
    EXPECT_EQ(RemoteAnalysis::getTileFilterArgs({}), (TransferArgs{"--filter", "- *"}));
    EXPECT_EQ(RemoteAnalysis::getTileFilterArgs({"L1R02C02S1", "T 2"}),
              (TransferArgs{"--filter", "+ *L1R02C02S1*", "--filter", "+ *T 2*", "--filter", "- *"}));
}

TEST_F(RemoteAnalysisTest, ConfigurationDownloadsFromARemoteRun) {
    writeFile(remoteRun / "Panel.json", "panel");
    writeFile(remoteRun / "RunParameters.json", "params");
    writeFile(remoteRun / "RunManifest.json", "manifest");
    // The doubled trailing slash must not disturb the paths built from it.
    auto remote = make(remoteRun.string() + "//", "", LOCAL_REMOTE, "");

    remote->downloadRunParametersJSON();
    EXPECT_EQ(readFile(localRun / "RunParameters.json"), "params");
    // An empty argument asks for the default file in the run directory; the returned path is the
    // local copy in the config directory.
    EXPECT_EQ(remote->downloadPanelJSON(""), config / "Panel.json");
    EXPECT_EQ(readFile(config / "Panel.json"), "panel");

    // A missing default manifest only warns; the path names a file that is not there.
    EXPECT_EQ(remote->downloadRunManifestCSV(""), config / "RunManifest.csv");
    EXPECT_FALSE(fs::exists(config / "RunManifest.csv"));
    EXPECT_EQ(readFile(remote->downloadRunManifestJSON("")), "manifest");
    EXPECT_FALSE(fs::exists(remote->downloadSpacerManifestCSV("")));

    // Custom remote files must arrive.
    writeFile(root / "custom" / "tca.csv", "tca");
    EXPECT_EQ(readFile(remote->downloadSpacerManifestCSV(root / "custom" / "tca.csv")), "tca");
    // A path given by the caller must exist, unlike the default manifests above, whose absence is
    // tolerated.
    EXPECT_THROW(remote->downloadRunManifestJSON(root / "custom" / "missing.json"), std::runtime_error);
    fs::remove(remoteRun / "Panel.json");
    // The panel has no such tolerance: even the default one must be there.
    EXPECT_THROW(remote->downloadPanelJSON(""), std::runtime_error);
}

TEST_F(RemoteAnalysisTest, RunDataDirectoriesWithFiltersAndCleanUp) {
    writeFile(remoteRun / "BaseCalling/Filter/B01/T1.filter", "f1");
    writeFile(remoteRun / "BaseCalling/Filter/B01/T2.filter", "f2");
    writeFile(remoteRun / "BaseCalling/Filter/B01/T1.filterstatus", "s");
    writeFile(remoteRun / "Projection/WellA1/I01_T1_P.tif", "p");
    {
        auto remote = make(remoteRun, "", LOCAL_REMOTE, "");
        // This exclude has to come before the tile filters, because the first match wins and "+
        // *T1*" would otherwise admit T1.filterstatus. T1.filter passes it and is then included,
        // while T2.filter falls through to the final exclude.
        TransferArgs args = {"--filter", "- *.filterstatus*"};
        const TransferArgs tileFilter = RemoteAnalysis::getTileFilterArgs({"T1"});
        args.insert(args.end(), tileFilter.begin(), tileFilter.end());
        remote->downloadFilter(args);
        remote->downloadProjection(RemoteAnalysis::getTileFilterArgs({"T1"}));
        remote->downloadLocation({}); // missing on the remote: only a warning
        EXPECT_EQ(filesUnder(localRun),
                  (std::set<std::string>{"BaseCalling/Filter/B01/T1.filter", "Projection/WellA1/I01_T1_P.tif"}));
        writeFile(localOutput / "out.txt", "kept");
    }
    // The destructor removed the staged input and configuration, while the source on the remote
    // stays.
    EXPECT_FALSE(fs::exists(localRun));
    EXPECT_FALSE(fs::exists(config));
    EXPECT_TRUE(fs::exists(localOutput / "out.txt")); // the output is local here
    EXPECT_TRUE(fs::exists(remoteRun / "Projection/WellA1/I01_T1_P.tif"));
}

TEST_F(RemoteAnalysisTest, LocalRunWithRemoteOutputOnlyUploads) {
    writeFile(localRun / "RunParameters.json", "mine");
    writeFile(localOutput / "Logs/Quillon.log", "log");
    writeFile(localOutput / "RunStats.json", "{}");
    const fs::path remoteOutput = root / "remote out";
    {
        auto remote = make("", remoteOutput.string() + "/", "", LOCAL_REMOTE);
        // Without a remote run the download calls leave the local directory alone, so the file
        // still reads "mine" at the end.
        remote->downloadRunParametersJSON();
        remote->downloadFilter({});
        remote->uploadAllOutput();
        remote->uploadFile(localOutput / "Logs/Quillon.log", "Logs/");
    }
    EXPECT_EQ(filesUnder(remoteOutput), (std::set<std::string>{"Logs/Quillon.log", "RunStats.json"}));
    // The output was staged for a remote, so it is removed after the successful upload, in
    // contrast to the previous test.
    EXPECT_FALSE(fs::exists(localOutput));
    EXPECT_EQ(readFile(localRun / "RunParameters.json"), "mine"); // never the local run directory
}

TEST_F(RemoteAnalysisTest, FailedUploadKeepsTheStagedOutput) {
    writeFile(localOutput / "RunStats.json", "{}");
    {
        auto remote = make("", "somewhere", "", "NOSUCHREMOTE");
        try {
            remote->uploadAllOutput();
            FAIL() << "expected a failure";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            // rfind with position 0 tests for a prefix; the rest of the message tells the user
            // where the output was kept.
            EXPECT_EQ(message.rfind("Failed to copy " + localOutput.string() + "/ to somewhere/", 0), 0u) << message;
            EXPECT_NE(message.find("kept in " + localOutput.string()), std::string::npos) << message;
        }
        // After a failed upload the destructor must not delete the staged output, which would be
        // the only copy. The check after the scope confirms that it is still there.
        EXPECT_TRUE(remote->outputKept());
    }
    EXPECT_EQ(readFile(localOutput / "RunStats.json"), "{}");
}

TEST_F(RemoteAnalysisTest, InjectionProbesCreateNothing) {
    const std::string marker = (root / "X").string();
    writeFile(remoteRun / "BaseCalling/Filter/B01/T1.filter", "f1");
    // Each string would create the marker if a shell saw it. It is tried as a remote name, inside
    // a tile filter and as a tile name. The marker path is absolute, so the final check does not
    // depend on the working directory.
    for (const std::string& hostile : {";touch " + marker, "$(touch " + marker + ")", "`touch " + marker + "`"}) {
        auto remote = make(remoteRun, "", hostile, "");
        remote->downloadFilter(RemoteAnalysis::getTileFilterArgs({hostile}));
        auto local = make(remoteRun, "", LOCAL_REMOTE, "");
        local->downloadFilter(RemoteAnalysis::getTileFilterArgs({"T1" + hostile}));
        EXPECT_THROW(local->downloadPerTileBaseCalls({hostile}, {}), std::runtime_error); // no such directory
    }
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(RemoteAnalysisTest, PerTileUnarchivedLayoutCopiesSelectedTiles) {
    makeSampleRun(remoteRun, {"--base-form", "gz", "--wells", "2", "--tiles-per-well", "1"});
    auto remote = make(remoteRun, "", LOCAL_REMOTE, "");
    // The same call serves loose files and archives: here whole files are copied, while in the S3
    // test below single members are taken out of the zips.
    remote->downloadBaseCalls({"L1R02C02S1"}, RemoteAnalysis::getTileFilterArgs({"L1R02C02S1"}), true);
    const auto all = filesUnder(remoteRun / "BaseCalling/BaseCalls");
    std::set<std::string> expected;
    for (const auto& file : all) {
        if (file.find("L1R02C02S1") != std::string::npos) {
            expected.insert(file);
        }
    }
    ASSERT_FALSE(expected.empty());
    // Shows that the run holds other tiles too; otherwise a copy that ignored the filter would
    // also pass.
    EXPECT_LT(expected.size(), all.size());
    EXPECT_EQ(filesUnder(localRun / "BaseCalling/BaseCalls"), expected);
}

TEST_F(RemoteAnalysisTest, RangesIgnoredByTheBackendAreNeverUsed) {
    // The local backend answers a range request with the whole file: every
    // member download then has the wrong size and must be discarded.
    makeSampleRun(remoteRun, {"--base-form", "zip"});
    auto remote = make(remoteRun, "", LOCAL_REMOTE, "");
    // Discarding the members raises nothing, even though make sets errorOnInvalid to true by
    // default.
    remote->downloadPerTileBaseCalls({"L1R02C02S1"}, {});
    EXPECT_TRUE(filesUnder(localRun).empty());
    EXPECT_FALSE(fs::exists(scratch / RemoteAnalysis::PARTIAL_ZIP_DIR));
}

TEST_F(RemoteAnalysisTest, MemberOutsideItsArchiveIsRefused) {
    // The archive is only 46 + 31 + 22 = 99 bytes long, so a member recorded at offset 1000000
    // with 100 bytes lies far beyond its end.
    writeCentralDirectoryOnly(remoteRun / "BaseCalling/BaseCalls/B01_C001.zip", "B01_L1R02C02S1Z01_C001.bases.gz",
                              1000000, 100);
    auto strict = make(remoteRun, "", LOCAL_REMOTE, "", true);
    EXPECT_THROW(strict->downloadPerTileBaseCalls({"L1R02C02S1"}, {}), InvalidFileError);
    auto lenient = make(remoteRun, "", LOCAL_REMOTE, "", false);
    // With errorOnInvalid off, the same member is skipped and the call goes on, but nothing may be
    // left in the run directory.
    EXPECT_NO_THROW(lenient->downloadPerTileBaseCalls({"L1R02C02S1"}, {}));
    EXPECT_TRUE(filesUnder(localRun).empty());
}

TEST_F(RemoteAnalysisTest, UnexpectedMemberNameEndsTheRunEvenForOtherTiles) {
    // The name carries no tile, so the member cannot be passed over as belonging to a tile nobody
    // asked for; the call fails although L1R02C02S1 was requested.
    writeCentralDirectoryOnly(remoteRun / "BaseCalling/BaseCalls/B01_C001.zip", "odd.bases.gz", 0, 0);
    auto remote = make(remoteRun, "", LOCAL_REMOTE, "");
    try {
        remote->downloadPerTileBaseCalls({"L1R02C02S1"}, {});
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unknown bases file encountered in archive: odd.bases.gz");
    }
}

TEST_F(RemoteAnalysisTest, ListingFailureEndsTheRun) {
    // Nothing creates the remote run directory in this test, so listing its archives fails before
    // any download.
    auto remote = make(remoteRun, "", LOCAL_REMOTE, "");
    try {
        remote->downloadPerTileBaseCalls({"T1"}, {});
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), std::string("Failed to get file size(s) for ") + LOCAL_REMOTE + ":" +
                                                 remoteRun.string() + "/BaseCalling/BaseCalls/");
    }
}

// Archived base calls on an S3 server: only the selected tile's members arrive,
// byte for byte, both through a named remote and through an s3:// path.
class RemoteAnalysisS3Test : public RemoteAnalysisTest {
protected:
    // Built after the base fixture's members and destroyed before them, so the temporary tree and
    // the rclone settings outlast the server.
    S3TestServer server;
};

TEST_F(RemoteAnalysisS3Test, PerTileArchivedDownloadFetchesOnlySelectedMembers) {
    const fs::path run = root / "generated";
    // Large enough that each archive exceeds the 240 KiB tail.
    makeSampleRun(run, {"--base-form", "zip", "--wells", "2", "--tiles-per-well", "2", "--polonies", "40000"});
    // An archive no larger than the footer size would fit entirely in the tail that is read first,
    // and fetching members by range would go untested.
    ASSERT_GT(fs::file_size(run / "BaseCalling/BaseCalls/B01_C001.zip"), RemoteAnalysis::ARCHIVE_FOOTER_SIZE);
    server.createBucket("bucket");
    server.rclone({"copy", run.string(), std::string(S3TestServer::REMOTE_NAME) + ":bucket/run one"});
    const std::string tile = "L1R02C03S1";
    extractTileMembers(run / "BaseCalling/BaseCalls", tile, root / "expected");
    const auto expected = filesUnder(root / "expected");
    ASSERT_EQ(expected.size(), 14u); // 7 cycles x 2 Z planes

    for (const auto& [remoteDirectory, remoteName] : std::vector<std::pair<std::string, std::string>>{
             {"bucket/run one", S3TestServer::REMOTE_NAME}, {"s3://bucket/run one/", ""}}) {
        // The RemoteAnalysis of the previous pass removed this directory when it was destroyed, so
        // it is made again. Clearing it first ensures that files from one form of the path cannot
        // satisfy the check for the other.
        fs::remove_all(localRun);
        fs::create_directories(localRun);
        auto remote = make(remoteDirectory, "", remoteName, "");
        remote->downloadBaseCalls({tile}, RemoteAnalysis::getTileFilterArgs({tile}), true);
        const fs::path local = localRun / "BaseCalling/BaseCalls";
        EXPECT_EQ(filesUnder(local), expected) << remoteDirectory;
        for (const auto& file : expected) {
            // Matching names alone would not reveal a range that was off by some bytes, so the
            // contents are compared too.
            EXPECT_EQ(readFile(local / file), readFile(root / "expected" / file)) << file;
        }
        EXPECT_FALSE(fs::exists(scratch / RemoteAnalysis::PARTIAL_ZIP_DIR));
    }
}

TEST_F(RemoteAnalysisS3Test, WholeDirectoriesAndUploadThroughS3Paths) {
    server.createBucket("out");
    writeFile(localOutput / "Wells/WellA1/B01/T_barcodes.parquet", "pq");
    writeFile(localOutput / "RunStats.json", "{}");
    auto remote = make("", "s3://out/results", "", "");
    remote->uploadAllOutput();
    server.rclone({"copy", std::string(S3TestServer::REMOTE_NAME) + ":out/results", (root / "back").string()});
    // Must run while remote is still alive, because its destructor removes the staged output that
    // serves here as the expected list.
    EXPECT_EQ(filesUnder(root / "back"), filesUnder(localOutput));
}
